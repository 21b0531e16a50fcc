// Id lookups over the state's note and collection arrays. With tens of
// thousands of notes a linear search per keystroke adds up, so a Map is kept
// beside each array. Anyone may replace `state.notes.value` wholesale (sync,
// import); the index notices the new array and rebuilds on the next lookup.
import { state } from '../base/state';
import { stampFieldTimes } from './lib/fieldTimes';
import type { Collection, Note } from '../base/lib/records';

let notesArray: readonly Note[] | null = null;

/**
 * The latest note-array changes, each with the notes it took out and put in.
 * Counts and the list read them to update for the few notes that changed
 * instead of walking the whole library on each keystroke; whoever finds no
 * unbroken chain from the array it last saw recomputes from scratch.
 */
interface NotesStep {
  from: readonly Note[];
  to: readonly Note[];
  removed: readonly Note[];
  added: readonly Note[];
}
const STEPS_KEPT = 8;
const steps: NotesStep[] = [];

function record(from: readonly Note[], to: readonly Note[], removed: readonly Note[], added: readonly Note[]): void {
  steps.push({ from, to, removed, added });
  if (steps.length > STEPS_KEPT) steps.shift();
}

export interface NotesDelta {
  /** In the order of the changes: each removed note left before the next added one came. */
  steps: readonly { removed: readonly Note[]; added: readonly Note[] }[];
}

/** The net change of a delta: notes gone since `from`, notes new in `to`. */
export function netChange(delta: NotesDelta): { removed: Note[]; added: Note[] } {
  const added = new Set<Note>();
  const removed: Note[] = [];
  for (const s of delta.steps) {
    for (const r of s.removed) if (!added.delete(r)) removed.push(r);
    for (const a of s.added) added.add(a);
  }
  return { removed, added: [...added] };
}

/**
 * The changes that turned the array `from` into `to`, when every one of them
 * went through this module; null when the chain is broken (a wholesale
 * replacement, or more changes than are kept).
 */
export function notesDelta(from: readonly Note[], to: readonly Note[]): NotesDelta | null {
  if (from === to) return { steps: [] };
  let at = -1;
  for (let i = steps.length - 1; i >= 0; i--) {
    if (steps[i]!.from === from) {
      at = i;
      break;
    }
  }
  if (at < 0) return null;
  const out: NotesStep[] = [];
  let cur = from;
  for (let i = at; i < steps.length; i++) {
    const s = steps[i]!;
    if (s.from !== cur) return null;
    out.push(s);
    cur = s.to;
    if (cur === to) return { steps: out };
  }
  return null;
}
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
  record(arr, copy, prev && at >= 0 ? [prev] : [], [next]);
  state.notes.value = copy;
}

/** Puts a new note at the front of the list. */
export function prependNote(note: Note): void {
  const index = noteIndex();
  const arr = state.notes.peek();
  const copy = [note, ...arr];
  index.set(note.id, note);
  notesArray = copy;
  record(arr, copy, [], [note]);
  state.notes.value = copy;
}

/** Removes notes by id; returns the removed ones. */
export function removeNotes(ids: readonly string[]): Note[] {
  if (!ids.length) return [];
  const drop = new Set(ids);
  const removed: Note[] = [];
  const kept: Note[] = [];
  const arr = state.notes.peek();
  for (const n of arr) (drop.has(n.id) ? removed : kept).push(n);
  if (!removed.length) return removed;
  const index = noteIndex();
  for (const n of removed) index.delete(n.id);
  notesArray = kept;
  record(arr, kept, removed, []);
  state.notes.value = kept;
  return removed;
}

/** Applies many replacements in one array copy (bulk actions). */
export function replaceNotes(changed: readonly Note[]): void {
  if (!changed.length) return;
  const index = noteIndex();
  for (const n of changed) stampFieldTimes(index.get(n.id), n);
  const next = new Map(changed.map((n) => [n.id, n]));
  const before = state.notes.peek();
  const removed: Note[] = [];
  const added: Note[] = [];
  const arr = before.map((n) => {
    const r = next.get(n.id);
    if (!r) return n;
    removed.push(n);
    added.push(r);
    return r;
  });
  for (const n of changed) index.set(n.id, n);
  notesArray = arr;
  record(before, arr, removed, added);
  state.notes.value = arr;
}
