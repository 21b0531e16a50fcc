// Id lookups over the state's note and collection arrays. With tens of
// thousands of notes a linear search per keystroke adds up, so a Map is kept
// beside each array. Anyone may replace `state.notes.value` wholesale (sync,
// import); the index notices the new array and rebuilds on the next lookup.
import { state } from '../app/state';
import { stampFieldTimes } from './lib/fieldTimes';
import type { Collection, Note } from './lib/records';

let notesArray: readonly Note[] | null = null;
let notesById = new Map<string, Note>();
let colArray: readonly Collection[] | null = null;
let colById = new Map<string, Collection>();

function noteIndex(): Map<string, Note> {
  const arr = state.notes.peek();
  if (arr !== notesArray) {
    notesById = new Map();
    for (const n of arr) notesById.set(n.id, n);
    notesArray = arr;
  }
  return notesById;
}

function collectionIndex(): Map<string, Collection> {
  const arr = state.collections.peek();
  if (arr !== colArray) {
    colById = new Map();
    for (const c of arr) colById.set(c.id, c);
    colArray = arr;
  }
  return colById;
}

export function noteById(id: string): Note | undefined {
  return noteIndex().get(id);
}

export function collectionById(id: string): Collection | undefined {
  return collectionIndex().get(id);
}

/** Replaces the whole note list (start-up load, bulk changes). */
export function setNotes(notes: Note[]): void {
  state.notes.value = notes;
}

export function setCollections(list: Collection[]): void {
  state.collections.value = list;
}

/** Puts a changed note in place of the one with its id: one copied array, one slot changed. */
export function replaceNote(next: Note): void {
  const index = noteIndex();
  const prev = index.get(next.id);
  stampFieldTimes(prev, next);
  const arr = state.notes.peek();
  const copy = arr.slice();
  const at = prev ? arr.indexOf(prev) : -1;
  if (at >= 0) copy[at] = next;
  else copy.unshift(next);
  index.set(next.id, next);
  notesArray = copy;
  state.notes.value = copy;
}

/** Puts a new note at the front of the list. */
export function prependNote(note: Note): void {
  const index = noteIndex();
  const copy = [note, ...state.notes.peek()];
  index.set(note.id, note);
  notesArray = copy;
  state.notes.value = copy;
}

/** Removes notes by id; returns the removed ones. */
export function removeNotes(ids: readonly string[]): Note[] {
  if (!ids.length) return [];
  const drop = new Set(ids);
  const removed: Note[] = [];
  const kept: Note[] = [];
  for (const n of state.notes.peek()) (drop.has(n.id) ? removed : kept).push(n);
  if (!removed.length) return removed;
  const index = noteIndex();
  for (const n of removed) index.delete(n.id);
  notesArray = kept;
  state.notes.value = kept;
  return removed;
}

/** Applies many replacements in one array copy (bulk actions). */
export function replaceNotes(changed: readonly Note[]): void {
  if (!changed.length) return;
  const index = noteIndex();
  for (const n of changed) stampFieldTimes(index.get(n.id), n);
  const next = new Map(changed.map((n) => [n.id, n]));
  const arr = state.notes.peek().map((n) => next.get(n.id) ?? n);
  for (const n of changed) index.set(n.id, n);
  notesArray = arr;
  state.notes.value = arr;
}
