// The local database of the active profile: four object stores keyed by id,
// the start-up load into the application state, and the note write scheduler.
//
// The in-memory state is authoritative while the page runs; the database is
// its persistent copy. Writes never undo memory: a failed write raises the
// save-error banner and "Retry" rewrites everything.
import { state } from '../app/state';
import { emit } from '../app/bus';
import { appNow, deviceNow } from '../app/clock';
import { t } from '../app/i18n';
import { notify, reportWriteError } from '../app/notices';
import { prefs, readJsonPref, writeJsonPref } from '../app/prefs';
import { loadAppearance } from '../app/appearance';
import { plainCopy } from './lib/plain';
import { INBOX_ID, type Collection, type Note, type Tombstone } from './lib/records';
import { assignDatabase, chooseDatabaseName, normalizeRegistry, type ProfileRegistry } from './lib/dbname';
import {
  checkCollectionRecord,
  checkNoteRecord,
  completeCollection,
  completeNote,
  mergeRecord,
  RecordError,
} from './lib/validate';
import { findCycleBreaks } from './lib/cycles';
import { PURGE_DAYS, trashExpired } from './lib/trash';
import { collectionById, noteById, setCollections, setNotes } from './noteIndex';

export const DB_VERSION = 2;
export const STORES = ['notes', 'collections', 'tombstones', 'files'] as const;
export type StoreName = (typeof STORES)[number];

/** Quiet period after the last edit before a note is written. */
export const SAVE_DELAY_MS = 300;

/** The stored name of the no-folder folder in early versions. */
const OLD_INBOX_NAME = 'Вхідні';

// ---------------------------------------------------------------------------
// Profile registry and the database name

const REGISTRY_KEY = 'tavlet.profiles';

export function readProfileRegistry(): ProfileRegistry {
  return normalizeRegistry(readJsonPref<unknown>(REGISTRY_KEY, null));
}

let chosenName: string | null = null;

/** The database of this page, chosen once from the registry; it never changes while the page lives. */
export function databaseName(): string {
  if (chosenName === null) chosenName = chooseDatabaseName(readProfileRegistry());
  return chosenName;
}

/**
 * Gives a profile that is becoming active its database name and records it in
 * the registry (the first profile adopts the device's first database). The
 * page keeps its current database; the caller reloads to switch.
 */
export function claimProfileDatabase(profileId: string): string {
  const { registry, name } = assignDatabase(readProfileRegistry(), profileId);
  writeJsonPref(REGISTRY_KEY, registry);
  return name;
}

// ---------------------------------------------------------------------------
// Opening and the basic operations

let opening: Promise<IDBDatabase> | null = null;

/** Opens the chosen database once; every caller gets the same handle. */
export function openDatabase(): Promise<IDBDatabase> {
  if (!opening) {
    opening = new Promise<IDBDatabase>((resolve, reject) => {
      let req: IDBOpenDBRequest;
      try {
        req = indexedDB.open(databaseName(), DB_VERSION);
      } catch (err) {
        reject(err);
        return;
      }
      req.onupgradeneeded = () => {
        const db = req.result;
        for (const name of STORES) if (!db.objectStoreNames.contains(name)) db.createObjectStore(name, { keyPath: 'id' });
      };
      req.onsuccess = () => {
        const db = req.result;
        // Another page upgrading or deleting the database: let it, and fail our later writes loudly.
        db.onversionchange = () => db.close();
        resolve(db);
      };
      req.onerror = () => reject(req.error ?? new Error('the database could not be opened'));
      req.onblocked = () => reject(new Error('the database is held open by another page of an older version'));
    });
  }
  return opening;
}

function requestResult<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function transactionDone(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('transaction failed'));
    tx.onabort = () => reject(tx.error ?? new Error('transaction aborted'));
  });
}

export async function getAll<T = unknown>(store: StoreName): Promise<T[]> {
  const db = await openDatabase();
  return requestResult(db.transaction(store, 'readonly').objectStore(store).getAll() as IDBRequest<T[]>);
}

export async function get<T = unknown>(store: StoreName, id: string): Promise<T | undefined> {
  const db = await openDatabase();
  return requestResult(db.transaction(store, 'readonly').objectStore(store).get(id) as IDBRequest<T | undefined>);
}

// After a failed start-up read the state does not hold the real data; writing
// it (or anything derived from it) could replace stored notes with nothing.
let blocked = false;

export function writesBlocked(): boolean {
  return blocked;
}

function blockedError(): Error {
  return new Error(t('Нотатки не вдалося прочитати з пристрою, тому зміни не зберігаються. Перезавантажте застосунок.'));
}

/** Runs one read-write transaction over the given stores; resolves on commit. */
async function writeTransaction(stores: StoreName[], work: (tx: IDBTransaction) => void): Promise<void> {
  if (blocked) throw blockedError();
  const db = await openDatabase();
  if (blocked) throw blockedError();
  const tx = db.transaction(stores, 'readwrite');
  const done = transactionDone(tx);
  try {
    work(tx);
  } catch (err) {
    try {
      tx.abort();
    } catch {
      /* already finished */
    }
    done.catch(() => undefined);
    throw err;
  }
  await done;
}

/** Writes deep copies of all records in one transaction. An empty list does nothing. */
export async function putMany(store: StoreName, records: readonly object[]): Promise<void> {
  if (!records.length) return;
  // Copy before the first await: the record is written as it was at this moment.
  const copies = records.map((r) => plainCopy(r));
  await writeTransaction([store], (tx) => {
    const os = tx.objectStore(store);
    for (const r of copies) os.put(r);
  });
}

/** Deletes by id in one transaction. An empty list does nothing. */
export async function deleteMany(store: StoreName, ids: readonly string[]): Promise<void> {
  if (!ids.length) return;
  const list = ids.slice();
  await writeTransaction([store], (tx) => {
    const os = tx.objectStore(store);
    for (const id of list) os.delete(id);
  });
}

/**
 * Deletes records for ever together with their tombstones, in one transaction,
 * so that a crash can never leave a deletion that sync does not know about.
 */
export async function deleteWithTombstones(kind: Tombstone['kind'], ids: readonly string[]): Promise<void> {
  if (!ids.length) return;
  const store: StoreName = kind === 'note' ? 'notes' : 'collections';
  // The app clock, like `updated`: sync sends tombstones newer than its last
  // upload and weighs them against records' `updated`, both on that clock.
  const at = appNow();
  const list = ids.slice();
  await writeTransaction([store, 'tombstones'], (tx) => {
    const os = tx.objectStore(store);
    const ts = tx.objectStore('tombstones');
    for (const id of list) {
      os.delete(id);
      ts.put({ id, kind, at } satisfies Tombstone);
    }
  });
}

/** Writes one tombstone stamped with the app clock; a failure goes to the banner. */
export async function writeTombstone(id: string, kind: Tombstone['kind']): Promise<void> {
  await background(putMany('tombstones', [{ id, kind, at: appNow() } satisfies Tombstone]));
}

/** Awaits a background write; a failure is shown in the banner and never thrown. */
export async function background(write: Promise<unknown>): Promise<void> {
  try {
    await write;
  } catch (err) {
    // While blocked the load-failure banner already tells the user; nothing was written.
    if (!blocked) reportWriteError(err);
    else console.error('write skipped', err);
  }
}

// ---------------------------------------------------------------------------
// Hooks registered by other parts

type TextStateRefresher = (note: Note) => string | void | undefined;
let refreshTextState: TextStateRefresher | null = null;

/**
 * Sync registers the function that rewrites a note's `ystate` from its text
 * just before the note is written. It may return the new state or set it on
 * the note itself.
 */
export function setTextStateRefresher(fn: TextStateRefresher | null): void {
  refreshTextState = fn;
}

type SyncGuard = () => boolean;
let syncGuard: SyncGuard | null = null;

/**
 * Sync registers a check that says whether trashed notes may be deleted for
 * ever now: true when no sync connection is configured, or when a sync run has
 * succeeded since this page started and the last success is at most 5 minutes
 * old. Until a connection has caught up, a note restored on another device may
 * still be on its way here; deleting it now would delete it everywhere.
 */
export function setSyncGuard(fn: SyncGuard | null): void {
  syncGuard = fn;
}

export function trashDeletionAllowed(): boolean {
  if (!syncGuard) return true;
  try {
    return syncGuard() === true;
  } catch (err) {
    console.error('sync guard failed', err);
    return false;
  }
}

// ---------------------------------------------------------------------------
// The note write scheduler

interface Pending {
  note: Note;
  timer: ReturnType<typeof setTimeout> | null;
}

const pending = new Map<string, Pending>();

function saveNow(id: string): Promise<void> {
  const entry = pending.get(id);
  if (!entry) return Promise.resolve();
  pending.delete(id);
  if (entry.timer !== null) clearTimeout(entry.timer);
  if (blocked) return Promise.resolve();
  // The state may hold a newer object for this id than the one scheduled.
  const note = noteById(id) ?? entry.note;
  if (refreshTextState) {
    try {
      const y = refreshTextState(note);
      if (typeof y === 'string') note.ystate = y;
    } catch (err) {
      console.error('text state refresh failed', err);
    }
  }
  let write: Promise<void>;
  try {
    write = putMany('notes', [note]);
  } catch (err) {
    write = Promise.reject(err);
  }
  return background(write);
}

/** Schedules a note's save: now when `immediate`, else 300 ms after the last call for it. */
export function scheduleSave(note: Note, immediate = false): Promise<void> {
  const prev = pending.get(note.id);
  if (prev?.timer != null) clearTimeout(prev.timer);
  const entry: Pending = { note, timer: null };
  pending.set(note.id, entry);
  if (immediate) return saveNow(note.id);
  entry.timer = setTimeout(() => void saveNow(note.id), SAVE_DELAY_MS);
  return Promise.resolve();
}

/** Drops a note's pending save (the note is being deleted). */
export function cancelSave(id: string): void {
  const entry = pending.get(id);
  if (!entry) return;
  if (entry.timer !== null) clearTimeout(entry.timer);
  pending.delete(id);
}

export function hasPendingSaves(): boolean {
  return pending.size > 0;
}

/** Saves every pending note at once. Resolves when the writes have finished (failures go to the banner). */
export async function flushSaves(): Promise<void> {
  const ids = [...pending.keys()];
  await Promise.all(ids.map((id) => saveNow(id)));
}

// ---------------------------------------------------------------------------
// Collections, bulk upsert, save everything

/** Stamps, writes and announces collection changes; every collection write goes through here. */
export async function saveCollections(list: readonly Collection[]): Promise<void> {
  if (!list.length) return;
  const now = appNow();
  for (const c of list) c.updated = now;
  let write: Promise<void>;
  try {
    write = putMany('collections', list);
  } catch (err) {
    write = Promise.reject(err);
  }
  emit('collection:changed');
  await background(write);
}

/** Clears the parent of the newest folder of every parent cycle, in memory and on disk. */
async function breakFolderCycles(): Promise<void> {
  const cols = state.collections.peek();
  const ids = findCycleBreaks(cols);
  if (!ids.length) return;
  const drop = new Set(ids);
  const fixed: Collection[] = [];
  const next = cols.map((c) => {
    if (!drop.has(c.id)) return c;
    const copy = { ...c, parentId: null };
    fixed.push(copy);
    return copy;
  });
  setCollections(next);
  await saveCollections(fixed);
}

/**
 * Inserts or overwrites notes and collections from an import or a backup.
 * Every record is checked first (known fields of the right types only); one
 * malformed record rejects the whole call with a RecordError and changes
 * nothing. Fields that an incoming record lacks keep their stored values.
 * No change events: callers that need sync to notice ask for it.
 */
export async function upsertRecords(notes: readonly unknown[], collections: readonly unknown[]): Promise<void> {
  if (!Array.isArray(notes) || !Array.isArray(collections)) throw new RecordError('notes and collections must be lists');
  const checkedNotes = notes.map((n, i) => checkNoteRecord(n, i));
  const checkedCols = collections.map((c, i) => checkCollectionRecord(c, i));
  const now = appNow();
  // Completing new records can fail too (a new folder without a name); do all of it before touching the state.
  const colsOut = new Map<string, Collection>();
  checkedCols.forEach((rec, i) => {
    const base = colsOut.get(rec.id) ?? collectionById(rec.id);
    colsOut.set(rec.id, base ? mergeRecord(base, rec) : completeCollection(rec, now, i));
  });
  const notesOut = new Map<string, Note>();
  for (const rec of checkedNotes) {
    const base = notesOut.get(rec.id) ?? noteById(rec.id);
    const merged = base ? mergeRecord(base, rec) : completeNote(rec, now);
    if (!merged.meta || typeof merged.meta !== 'object') merged.meta = {};
    notesOut.set(rec.id, merged);
  }
  if (blocked) throw blockedError();

  if (colsOut.size) {
    const seen = new Set<string>();
    const next = state.collections.peek().map((c) => {
      const upd = colsOut.get(c.id);
      if (!upd) return c;
      seen.add(c.id);
      return upd;
    });
    for (const [id, c] of colsOut) if (!seen.has(id)) next.push(c);
    setCollections(next);
  }
  if (notesOut.size) {
    const seen = new Set<string>();
    const next = state.notes.peek().map((n) => {
      const upd = notesOut.get(n.id);
      if (!upd) return n;
      seen.add(n.id);
      cancelSave(n.id);
      return upd;
    });
    for (const [id, n] of notesOut) if (!seen.has(id)) next.push(n);
    setNotes(next);
  }
  try {
    await putMany('collections', [...colsOut.values()]);
    await putMany('notes', [...notesOut.values()]);
  } catch (err) {
    reportWriteError(err);
    throw err;
  }
  await breakFolderCycles();
}

/** Rewrites every note and then every collection ("Retry" of the save-error banner). */
export async function saveEverything(): Promise<void> {
  if (blocked) return;
  for (const id of [...pending.keys()]) cancelSave(id);
  try {
    await putMany('notes', state.notes.peek());
    await putMany('collections', state.collections.peek());
    notify(t('Збережено'));
  } catch (err) {
    reportWriteError(err);
  }
}

// ---------------------------------------------------------------------------
// Start-up load

let loading: Promise<void> | null = null;
let purgeDeferred = false;

/** True while the 30-day purge of the trash still waits for sync to catch up. */
export function startupPurgeDeferred(): boolean {
  return purgeDeferred;
}

export function markStartupPurgeDone(): void {
  purgeDeferred = false;
}

function normalizeLoadedNote(raw: Note): Note {
  const meta = raw.meta;
  if (meta === undefined || meta === null || typeof meta !== 'object' || Array.isArray(meta)) raw.meta = {};
  return raw;
}

function guarded(step: string, fn: () => void): void {
  try {
    fn();
  } catch (err) {
    console.error(`start-up: ${step} failed`, err);
  }
}

function readPreferences(): void {
  guarded('sort', () => (state.sort.value = prefs.sort()));
  guarded('groupSub', () => (state.groupSub.value = prefs.groupSub()));
  guarded('pinnedTags', () => (state.pinnedTags.value = prefs.pinnedTags()));
  guarded('typewriter', () => (state.typewriter.value = prefs.typewriter()));
  guarded('remindUi', () => {
    const r = prefs.remindUi();
    state.remindChip.value = r.chip;
    state.remindCountdown.value = r.countdown;
  });
  guarded('profile', () => (state.profile.value = prefs.profile(readProfileRegistry().active)));
  guarded('appearance', () => loadAppearance());
}

async function loadSteps(): Promise<void> {
  let notes: Note[];
  let cols: Collection[];
  try {
    [notes, cols] = await Promise.all([getAll<Note>('notes'), getAll<Collection>('collections')]);
  } catch (err) {
    // Running on an empty state here would let the next save, sync or
    // automatic copy replace the real notes with nothing: write nothing.
    console.error('start-up: the local database could not be read', err);
    blocked = true;
    state.loadFailed.value = true;
    return;
  }
  mark('quelvo:read-done');
  notes = notes.map(normalizeLoadedNote);

  const writes: Promise<void>[] = [];
  if (trashDeletionAllowed()) {
    const expired = trashExpired(notes, PURGE_DAYS, deviceNow());
    if (expired.length) {
      const drop = new Set(expired);
      notes = notes.filter((n) => !drop.has(n.id));
      writes.push(background(deleteWithTombstones('note', expired)));
    }
  } else {
    purgeDeferred = true;
  }
  setNotes(notes);
  setCollections(cols);

  const inbox = cols.find((c) => c.id === INBOX_ID);
  if (!inbox) {
    const at = deviceNow();
    const created: Collection = { id: INBOX_ID, name: t('Без теки'), parentId: null, created: at, updated: at };
    setCollections([...state.collections.peek(), created]);
    writes.push(background(putMany('collections', [created])));
  } else if (inbox.name === OLD_INBOX_NAME) {
    const renamed: Collection = { ...inbox, name: t('Без теки') };
    setCollections(state.collections.peek().map((c) => (c === inbox ? renamed : c)));
    writes.push(saveCollections([renamed]));
  }
  writes.push(breakFolderCycles());
  // The writes run on; start-up does not wait for the disk.
  void Promise.all(writes);
}

/** Performance marks let a profiler or benchmark see how long the load took. */
function mark(name: string): void {
  try {
    if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(name);
  } catch {
    /* marks are optional */
  }
}

/**
 * The start-up load: notes and collections into the state, old trash purged,
 * the no-folder folder ensured, preferences and appearance applied; then
 * `app:ready` is raised and `ready` set, whatever failed on the way. The one
 * exception: when the database could not be read, `ready` is set (the frame
 * shows the reload banner) but `app:ready` is not raised.
 */
export function loadAll(): Promise<void> {
  if (!loading) {
    loading = (async () => {
      mark('quelvo:load-start');
      try {
        await loadSteps();
      } catch (err) {
        reportWriteError(err);
      }
      readPreferences();
      mark('quelvo:loaded');
      // After a failed read the modules are not started: sync, automatic
      // copies and the diary would otherwise work from an empty state and
      // could carry that emptiness over the real data.
      if (!blocked) emit('app:ready');
      state.ready.value = true;
      mark('quelvo:ready');
    })();
  }
  return loading;
}
