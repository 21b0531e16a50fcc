// The write-ahead journal: records whose database write has not committed
// yet, kept in synchronous storage so that a page torn down mid-write, or a
// write refused by a full disk, loses nothing. Each page writes its own entry
// (pages of one profile never overwrite each other's), and the next start
// reads every entry of its database and replays it.
import type { Collection, Note, Tombstone } from '../../base/lib/records';

export const JOURNAL_VERSION = 1;

export interface JournalData {
  notes: Note[];
  collections: Collection[];
  deletions: Tombstone[];
}

export function emptyJournal(): JournalData {
  return { notes: [], collections: [], deletions: [] };
}

export function journalPrefix(dbName: string): string {
  return `tavlet.journal:${dbName}:`;
}

/**
 * The journal copy of a note. The text state is left out: it can be several
 * times the size of the text, and the text state is rebuilt from the text on
 * the next save.
 */
export function journalNote(note: Note): Note {
  const copy = { ...note } as Partial<Note>;
  delete copy.ystate;
  return copy as Note;
}

export function encodeJournal(data: JournalData): string {
  return JSON.stringify({ v: JOURNAL_VERSION, ...data });
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function validNote(v: unknown): v is Note {
  return isRecord(v) && typeof v.id === 'string' && v.id !== '' && typeof v.updated === 'number' && typeof v.text === 'string';
}

function validCollection(v: unknown): v is Collection {
  return isRecord(v) && typeof v.id === 'string' && v.id !== '' && typeof v.name === 'string';
}

function validDeletion(v: unknown): v is Tombstone {
  return isRecord(v) && typeof v.id === 'string' && (v.kind === 'note' || v.kind === 'collection') && typeof v.at === 'number';
}

/** Reads one stored entry; anything unreadable is skipped record by record, never thrown. */
export function decodeJournal(raw: string | null): JournalData {
  const out = emptyJournal();
  if (!raw) return out;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return out;
  }
  if (!isRecord(parsed) || parsed.v !== JOURNAL_VERSION) return out;
  if (Array.isArray(parsed.notes)) out.notes = parsed.notes.filter(validNote);
  if (Array.isArray(parsed.collections)) out.collections = parsed.collections.filter(validCollection);
  if (Array.isArray(parsed.deletions)) out.deletions = parsed.deletions.filter(validDeletion);
  return out;
}

function newerOf<T extends { id: string; updated?: number; created?: number }>(list: T[]): Map<string, T> {
  const out = new Map<string, T>();
  const stamp = (r: T) => r.updated ?? r.created ?? 0;
  for (const r of list) {
    const prev = out.get(r.id);
    if (!prev || stamp(r) > stamp(prev)) out.set(r.id, r);
  }
  return out;
}

/** Several entries (pages) into one: per id the newest record, every deletion. */
export function combineJournals(list: JournalData[]): JournalData {
  const notes = newerOf(list.flatMap((j) => j.notes));
  const collections = newerOf(list.flatMap((j) => j.collections));
  const deletions = new Map<string, Tombstone>();
  for (const d of list.flatMap((j) => j.deletions)) deletions.set(`${d.kind}:${d.id}`, d);
  return { notes: [...notes.values()], collections: [...collections.values()], deletions: [...deletions.values()] };
}

export interface ReplayPlan {
  /** Notes that replace (or add to) what was loaded. */
  notes: Note[];
  collections: Collection[];
  /** Deletions for ever to finish: removed from memory, deleted with a tombstone. */
  deletions: Tombstone[];
}

/**
 * What the journal changes in a freshly loaded state. A journaled record wins
 * only when it is newer than the loaded one; a note or folder that has a
 * tombstone is never brought back. A note keeps its loaded text state when the
 * journal has none, so the next save records the journaled text as an edit of
 * it.
 */
export function planReplay(
  journal: JournalData,
  loadedNotes: ReadonlyMap<string, Note>,
  loadedCollections: ReadonlyMap<string, Collection>,
  tombstoned: ReadonlySet<string>,
): ReplayPlan {
  const deleted = new Set(journal.deletions.map((d) => `${d.kind}:${d.id}`));
  const notes: Note[] = [];
  for (const j of journal.notes) {
    if (tombstoned.has(`note:${j.id}`) || deleted.has(`note:${j.id}`)) continue;
    const loaded = loadedNotes.get(j.id);
    if (loaded && loaded.updated >= j.updated) continue;
    const next = { ...j };
    if (next.ystate === undefined && loaded?.ystate !== undefined) next.ystate = loaded.ystate;
    if (!next.meta || typeof next.meta !== 'object') next.meta = {};
    notes.push(next);
  }
  const collections: Collection[] = [];
  for (const j of journal.collections) {
    if (tombstoned.has(`collection:${j.id}`) || deleted.has(`collection:${j.id}`)) continue;
    const loaded = loadedCollections.get(j.id);
    const stamp = (c: Collection) => c.updated ?? c.created ?? 0;
    if (loaded && stamp(loaded) >= stamp(j)) continue;
    collections.push(j);
  }
  return { notes, collections, deletions: journal.deletions.slice() };
}
