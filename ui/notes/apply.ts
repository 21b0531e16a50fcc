// The one writer of notes and folders in memory. Every change, whoever makes
// it (an edit here, a sync answer, an import, the journal at start-up, another
// page of the profile), is described as a `Change` and handed to `apply`,
// which puts it into the state and then tells the observers: persistence
// (database and journal), the events on the bus, and sync's outgoing marks.
// A caller never persists or announces a change itself, so no write path can
// forget one of them, and a new observer sees every change.
import { emit } from '../base/bus';
import { appNow } from '../base/clock';
import type { Collection, Note, Tombstone } from '../base/lib/records';
import { indexWrites } from './noteIndex';

/**
 * Where a change comes from; observers decide by it what to do:
 * - `local`: made on this page (by the user, a command, a repair at start-up);
 *   persisted, announced, and marked for sync;
 * - `sync`: merged from a server answer; written at once, and the sync run
 *   waits for the write;
 * - `import`: records from a file or backup; written at once, a failure throws;
 * - `replay`: the start-up load with the journal's unsaved records; those are
 *   written again;
 * - `load`: the start-up load; nothing to write;
 * - `page`: another page of the profile stored it; nothing to write;
 * - `stored`: a write found a newer stored version and memory follows it.
 */
export type Origin = 'local' | 'sync' | 'import' | 'replay' | 'load' | 'page' | 'stored';

/** What a local change of notes does: it names the event raised for each note. */
export type NoteAction = 'create' | 'edit' | 'move' | 'trash' | 'restore';

export interface Change {
  origin: Origin;
  action?: NoteAction;
  /**
   * Notes put in place of those with their ids (a new id goes to the front).
   * With `allNotes`, the notes of that list that changed.
   */
  notes?: readonly Note[];
  /** Ids of notes gone for ever. */
  removedNotes?: readonly string[];
  /** The whole new note list (start-up, a sync merge, an import). */
  allNotes?: readonly Note[];
  /** Collections put in place of those with their ids (a new id goes to the end). */
  collections?: readonly Collection[];
  removedCollections?: readonly string[];
  allCollections?: readonly Collection[];
  /** Tombstones a sync answer brought, stored with its records. */
  tombstones?: readonly Tombstone[];
  /** A single edit is written after the quiet period instead of at once (typing). */
  saveLater?: boolean;
}

export type ChangeObserver = (change: Change) => Promise<void> | void;

// Persistence comes first: it must have the change (and the journal) before
// anything an event listener does can follow it.
const persistence: ChangeObserver[] = [];
const observers: ChangeObserver[] = [raiseEvents];

/**
 * The page's database registers how changes are persisted; `apply` returns
 * what that returns, so a caller that must know (a sync run, an import) can
 * wait for it.
 */
export function setPersistence(fn: ChangeObserver | null): void {
  persistence.length = 0;
  if (fn) persistence.push(fn);
}

/** Changes that must reach the database; the others were stored already or came from it. */
const STORED_ORIGINS: ReadonlySet<Origin> = new Set(['local', 'sync', 'import', 'replay']);

/** Observes every applied change after persistence; returns the undo. */
export function observeChanges(fn: ChangeObserver): () => void {
  observers.push(fn);
  return () => {
    const i = observers.indexOf(fn);
    if (i >= 0) observers.splice(i, 1);
  };
}

const NOTE_EVENTS: Partial<Record<NoteAction, string>> = {
  create: 'note:created',
  edit: 'note:updated',
  trash: 'note:trashed',
  restore: 'note:restored',
};

/**
 * The bus events of a change. A local change raises one event per note (a
 * move raises none) and `collection:changed` for changed folders; what another
 * page or a write's check brought is `notes:outside`, what sync merged is
 * `sync:merged`. Listeners run after the state holds the change.
 */
function raiseEvents(c: Change): void {
  const notes = c.notes ?? [];
  const removed = c.removedNotes ?? [];
  switch (c.origin) {
    case 'local': {
      for (const id of removed) emit('note:deleted', { id });
      const event = c.action ? NOTE_EVENTS[c.action] : undefined;
      if (event) for (const n of notes) emit(event, n);
      if (c.collections?.length) emit('collection:changed');
      return;
    }
    case 'page':
    case 'stored':
      if (notes.length || removed.length) emit('notes:outside', { notes: notes.map((n) => n.id), deleted: [...removed] });
      return;
    case 'sync':
      if (notes.length || removed.length) emit('sync:merged', { notes: notes.map((n) => n.id), deleted: [...removed] });
      return;
    default:
      return;
  }
}

function putCollections(list: readonly Collection[], changed: readonly Collection[]): Collection[] {
  const byId = new Map(changed.map((c) => [c.id, c]));
  const seen = new Set<string>();
  const next = list.map((c) => {
    const r = byId.get(c.id);
    if (!r) return c;
    seen.add(c.id);
    return r;
  });
  for (const c of changed) {
    if (seen.has(c.id)) continue;
    seen.add(c.id);
    next.push(c);
  }
  return next;
}

function putInState(change: Change): void {
  const w = indexWrites;
  if (change.allCollections) w.setCollections(change.allCollections.slice());
  else {
    let cols: readonly Collection[] | null = null;
    if (change.removedCollections?.length) {
      const drop = new Set(change.removedCollections);
      cols = w.collections().filter((c) => !drop.has(c.id));
    }
    if (change.collections?.length) cols = putCollections(cols ?? w.collections(), change.collections);
    if (cols) w.setCollections(cols as Collection[]);
  }
  if (change.allNotes) {
    w.setNotes(change.allNotes.slice());
    return;
  }
  if (change.removedNotes?.length) w.removeNotes(change.removedNotes);
  const notes = change.notes ?? [];
  if (!notes.length) return;
  if (change.action === 'create') for (const n of notes) w.prependNote(n);
  else if (notes.length === 1) w.replaceNote(notes[0]!);
  else w.replaceNotes(notes);
}

/**
 * Applies a change: the state first, then persistence, then the observers.
 * Notes given are new objects that replace the old ones (the state never
 * changes a note in place); local folder changes are stamped with the app
 * clock here, before anyone sees them. Resolves when persistence has done
 * what the origin asks for (a local write's failure goes to the banner).
 */
export function apply(change: Change): Promise<void> {
  if (change.origin === 'local' && change.collections?.length) {
    const now = appNow();
    for (const c of change.collections) c.updated = now;
  }
  putInState(change);
  let persisted: Promise<void> =
    persistence.length || !STORED_ORIGINS.has(change.origin) ? Promise.resolve() : Promise.reject(new Error('no database is open to store the change'));
  for (const fn of persistence) {
    try {
      persisted = Promise.resolve(fn(change));
    } catch (err) {
      persisted = Promise.reject(err);
    }
  }
  for (const fn of observers.slice()) {
    try {
      void fn(change);
    } catch (err) {
      console.error('a change observer failed', err);
    }
  }
  return persisted;
}
