// The local database of the active profile: four object stores keyed by id,
// the start-up load into the application state, and the note write scheduler.
//
// The in-memory state is authoritative while the page runs; the database is
// its persistent copy. Writes never undo memory: a failed write raises the
// save-error banner and "Retry" rewrites everything.
//
// A write that has not committed is not safe: the page can be torn down while
// the transaction runs, or the disk can be full. Until a record's write has
// committed it is kept in the journal (synchronous storage) whenever the page
// may go away or a write fails, and the next start replays the journal.
//
// Several pages of one profile share the database. Every note write checks,
// inside its own transaction, whether another page stored a newer version or a
// tombstone since this page last saw the record, and merges or gives way
// instead of overwriting; the pages tell each other about their writes.
import { computed, signal, type ReadonlySignal } from '@preact/signals';
import { state } from '../base/state';
import { emit } from '../base/bus';
import { appNow, deviceNow } from '../base/clock';
import { t } from '../base/i18n';
import { notify, reportWriteError } from '../base/notices';
import { prefs, readJsonPref, writeJsonPref } from '../base/prefs';
import { loadAppearance } from '../base/appearance';
import { definePoint, firstOr } from '../base/points';
import { plainCopy } from './lib/plain';
import { mergeNote, sameValue, type MetaMerger, type TextMerger } from './lib/recordMerge';
import {
  combineJournals,
  decodeJournal,
  encodeJournal,
  journalNote,
  journalPrefix,
  planReplay,
  type JournalData,
  type ReplayPlan,
} from './lib/journal';
import { INBOX, type Collection, type Note, type Tombstone } from '../base/lib/records';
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
import { collectionById, noteById } from './noteIndex';
import { apply, setPersistence, type Change } from './apply';
import { takeLiveText } from './liveText';

export const DB_VERSION = 2;
export const STORES = ['notes', 'collections', 'tombstones', 'files'] as const;
export type StoreName = (typeof STORES)[number];

/** Quiet period after the last edit before a note is written. */
export const SAVE_DELAY_MS = 300;
/** Longest a note's first unwritten change waits while typing goes on. */
export const SAVE_MAX_WAIT_MS = 2_000;

/** The stored name of the no-folder folder in early versions. */
const OLD_INBOX_NAME = 'Вхідні';

// ---------------------------------------------------------------------------
// Profile registry and the database name

const REGISTRY_KEY = 'tavlet.profiles';

export function readProfileRegistry(): ProfileRegistry {
  return normalizeRegistry(readJsonPref<unknown>(REGISTRY_KEY, null));
}

// ---------------------------------------------------------------------------
// Hooks registered by other parts

/**
 * Rewrite a note's `ystate` from its text just before the note is written
 * (sync contributes one). Each may return the new state or set it on the note
 * itself; they run in the order they were contributed.
 */
/**
 * Merges two pages' edits of one text character by character (the sync
 * code's text states provide it); without one, the newer text wins whole.
 */
export const textMerge = definePoint<TextMerger, TextMerger | undefined>('text merge', firstOr<TextMerger | undefined>(undefined));

/**
 * Merges one module's `meta` entry that two pages both changed (the diary's
 * event-aware merge is one); without one, the newer record's entry wins whole.
 */
export const metaMerge = definePoint<{ key: string; merge: MetaMerger }>('meta merge');

function metaMergers(): ReadonlyMap<string, MetaMerger> {
  return new Map(metaMerge.peek().map((m) => [m.key, m.merge]));
}

export const textStateRefreshers = definePoint<(note: Note) => string | void | undefined>('text state refreshers');

/**
 * Checks that say whether trashed notes may be deleted for ever now; all must
 * allow it, and one that fails counts as a refusal. Sync contributes one that
 * waits until a configured connection has caught up: until then a note
 * restored on another device may still be on its way here, and deleting it now
 * would delete it everywhere.
 */
export const trashPurgeGuards = definePoint<() => boolean>('trash purge guards');

/**
 * Work that turns edits held elsewhere into store updates before a flush
 * writes (the note lock encrypts what was typed in an unlocked note). A
 * flush waits for whatever promises they return, then writes.
 */
export const beforeFlush = definePoint<() => Promise<unknown> | void>('before flush');

function prepareFlush(): Promise<unknown> | null {
  const waits: Promise<unknown>[] = [];
  for (const prepare of beforeFlush.peek()) {
    try {
      const out = prepare();
      if (out) waits.push(out.catch((err) => console.error('preparing a flush failed', err)));
    } catch (err) {
      console.error('preparing a flush failed', err);
    }
  }
  return waits.length ? Promise.all(waits) : null;
}

export function trashDeletionAllowed(): boolean {
  return trashPurgeGuards.peek().every((guard) => {
    try {
      return guard() === true;
    } catch (err) {
      console.error('sync guard failed', err);
      return false;
    }
  });
}

export type SaveHealth = 'ok' | 'journaled' | 'memory';
export const RETRY_FIRST_MS = 2_000;
export const RETRY_MAX_MS = 30_000;
export const LOAD_RETRY_MS = 3_000;

/**
 * The database of one page, made once at start-up by the frame (and by each
 * test for its own page). It holds what this page has not stored yet, its
 * journal, its timers and its channel to the other pages of the profile.
 */
export function createNoteDatabase() {
  let chosenName: string | null = null;

  /** The database of this page, chosen once from the registry; it never changes while the page lives. */
  function databaseName(): string {
    if (chosenName === null) chosenName = chooseDatabaseName(readProfileRegistry());
    return chosenName;
  }

  /**
   * Gives a profile that is becoming active its database name and records it in
   * the registry (the first profile adopts the device's first database). The
   * page keeps its current database; the caller reloads to switch.
   */
  function claimProfileDatabase(profileId: string): string {
    const { registry, name } = assignDatabase(readProfileRegistry(), profileId);
    writeJsonPref(REGISTRY_KEY, registry);
    return name;
  }

  // ---------------------------------------------------------------------------
  // Opening and the basic operations

  let opening: Promise<IDBDatabase> | null = null;

  function createStores(db: IDBDatabase): void {
    for (const name of STORES) if (!db.objectStoreNames.contains(name)) db.createObjectStore(name, { keyPath: 'id' });
  }

  function openRequest(version: number | undefined): Promise<IDBDatabase> {
    return new Promise<IDBDatabase>((resolve, reject) => {
      let req: IDBOpenDBRequest;
      try {
        req = version === undefined ? indexedDB.open(databaseName()) : indexedDB.open(databaseName(), version);
      } catch (err) {
        reject(err);
        return;
      }
      req.onupgradeneeded = () => createStores(req.result);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error ?? new Error('the database could not be opened'));
      req.onblocked = () => reject(new Error('the database is held open by another page of an older version'));
    });
  }

  /**
   * Opens the chosen database once; every caller gets the same handle. When
   * another page upgrades or deletes the database, the handle is closed so as
   * not to block it, and the next operation opens it again.
   */
  function openDatabase(): Promise<IDBDatabase> {
    if (!opening) {
      const attempt: Promise<IDBDatabase> = (async () => {
        let db: IDBDatabase;
        try {
          db = await openRequest(DB_VERSION);
        } catch (err) {
          // A newer version of the application upgraded the database. Upgrades
          // only ever add stores, so it is still ours to use when all four of
          // our stores are there.
          if (!(err instanceof DOMException && err.name === 'VersionError')) throw err;
          db = await openRequest(undefined);
          if (!STORES.every((n) => db.objectStoreNames.contains(n))) {
            db.close();
            newerSchema();
            throw new Error(t('Базу нотаток оновила новіша версія застосунку. Перезавантажте сторінку.'));
          }
        }
        const forget = () => {
          if (opening === attempt) opening = null;
        };
        db.onversionchange = () => {
          db.close();
          forget();
        };
        db.onclose = forget;
        return db;
      })();
      attempt.catch(() => {
        if (opening === attempt) opening = null;
      });
      opening = attempt;
    }
    return opening;
  }

  // The database is at a version whose stores this code does not know: keep
  // what is unsaved in the journal and load the newer application, once.
  function newerSchema(): void {
    writeJournal();
    try {
      const key = 'tavlet.reloadedForSchema';
      const last = Number(sessionStorage.getItem(key) ?? 0);
      if (Date.now() - last < 60_000) return;
      sessionStorage.setItem(key, String(Date.now()));
      setTimeout(() => location.reload(), 0);
    } catch {
      /* no session storage, no reload: the banner stays */
    }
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

  async function getAll<T = unknown>(store: StoreName): Promise<T[]> {
    const db = await openDatabase();
    return requestResult(db.transaction(store, 'readonly').objectStore(store).getAll() as IDBRequest<T[]>);
  }

  async function get<T = unknown>(store: StoreName, id: string): Promise<T | undefined> {
    const db = await openDatabase();
    return requestResult(db.transaction(store, 'readonly').objectStore(store).get(id) as IDBRequest<T | undefined>);
  }

  // After a failed start-up read the state does not hold the real data; writing
  // it (or anything derived from it) could replace stored notes with nothing.
  let blocked = false;

  function writesBlocked(): boolean {
    return blocked;
  }

  function blockedError(): Error {
    return new Error(t('Нотатки не вдалося прочитати з пристрою, тому зміни не зберігаються. Перезавантажте застосунок.'));
  }

  /** Runs one read-write transaction over the given stores; resolves on commit. */
  async function writeTransaction(stores: StoreName[], work: (tx: IDBTransaction) => void): Promise<void> {
    if (blocked) throw blockedError();
    let db = await openDatabase();
    if (blocked) throw blockedError();
    let tx: IDBTransaction;
    try {
      tx = db.transaction(stores, 'readwrite');
    } catch (err) {
      // The handle was closed for another page's upgrade: open it again once.
      if (!(err instanceof DOMException && err.name === 'InvalidStateError')) throw err;
      if (opening) {
        const stale = await opening.catch(() => null);
        if (stale === db) opening = null;
      }
      db = await openDatabase();
      tx = db.transaction(stores, 'readwrite');
    }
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
  async function putMany(store: StoreName, records: readonly object[]): Promise<void> {
    if (!records.length) return;
    // Copy before the first await: the record is written as it was at this moment.
    const copies = records.map((r) => plainCopy(r));
    await writeTransaction([store], (tx) => {
      const os = tx.objectStore(store);
      for (const r of copies) os.put(r);
    });
    if (store === 'notes') {
      for (const r of records as Note[]) persisted.set(r.id, r);
      broadcast({ notes: copies as Note[] });
    } else if (store === 'collections') broadcast({ collections: copies as Collection[] });
  }

  /** Deletes by id in one transaction. An empty list does nothing. */
  async function deleteMany(store: StoreName, ids: readonly string[]): Promise<void> {
    if (!ids.length) return;
    const list = ids.slice();
    await writeTransaction([store], (tx) => {
      const os = tx.objectStore(store);
      for (const id of list) os.delete(id);
    });
    if (store === 'notes') for (const id of list) persisted.delete(id);
  }

  /**
   * Deletes records for ever together with their tombstones, in one transaction,
   * so that a crash can never leave a deletion that sync does not know about.
   */
  async function deleteWithTombstones(kind: Tombstone['kind'], ids: readonly string[]): Promise<void> {
    if (!ids.length) return;
    const store: StoreName = kind === 'note' ? 'notes' : 'collections';
    // The app clock, like `updated`: sync sends tombstones newer than its last
    // upload and weighs them against records' `updated`, both on that clock.
    const at = appNow();
    const list = ids.slice();
    if (blocked) throw blockedError();
    // Until the transaction commits the deletion is only in memory; a page torn
    // down now would bring the records back at the next start.
    for (const id of list) unsavedDeletes.set(`${kind}:${id}`, { id, kind, at });
    try {
      await writeTransaction([store, 'tombstones'], (tx) => {
        const os = tx.objectStore(store);
        const ts = tx.objectStore('tombstones');
        for (const id of list) {
          os.delete(id);
          ts.put({ id, kind, at } satisfies Tombstone);
        }
      });
    } catch (err) {
      if (!blocked) writeFailed();
      throw err;
    }
    for (const id of list) {
      unsavedDeletes.delete(`${kind}:${id}`);
      if (kind === 'note') persisted.delete(id);
    }
    broadcast({ deleted: list.map((id) => ({ id, kind, at })) });
    committed();
  }

  /** Writes one tombstone stamped with the app clock; a failure goes to the banner. */
  async function writeTombstone(id: string, kind: Tombstone['kind']): Promise<void> {
    await background(putMany('tombstones', [{ id, kind, at: appNow() } satisfies Tombstone]));
  }

  /** Awaits a background write; a failure is shown in the banner and never thrown. */
  async function background(write: Promise<unknown>): Promise<void> {
    try {
      await write;
    } catch (err) {
      // While blocked the load-failure banner already tells the user; nothing was written.
      if (!blocked) reportWriteError(err);
      else console.error('write skipped', err);
    }
  }

  // ---------------------------------------------------------------------------
  // Edits not yet in the state

  /**
   * The open editor converts its document lazily; everything that flushes or
   * journals first takes the editor's typing into the state, synchronously.
   */
  function runFlushHooks(): void {
    takeLiveText();
  }

  // ---------------------------------------------------------------------------
  // What is not stored yet, the journal, and the retry

  /**
   * Notes whose latest change has not committed: a save is pending, running or
   * failed. The journal holds their in-memory versions.
   */
  const unsavedNotes = new Set<string>();
  /** Collections whose write has not committed. */
  const unsavedCols = new Set<string>();
  /** Deletions for ever whose transaction has not committed, by `kind:id`. */
  const unsavedDeletes = new Map<string, Tombstone>();
  /** Note writes running per id. */
  const inFlight = new Map<string, number>();
  /**
   * The stored version of each note as this page last knew it: what it loaded,
   * wrote or heard another page write. A write compares the stored record with
   * it to see whether another page got there first.
   */
  const persisted = new Map<string, Note>();

  /** How safe unsaved changes are: written, kept in the journal, or only in memory. */
  const health = signal<SaveHealth>('ok');

  let failing = false;
  let journalStored = false;
  let journalOk = true;

  let retryDelay = RETRY_FIRST_MS;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;

  const pageId = Math.random().toString(36).slice(2, 10) + Date.now().toString(36);

  function journalKey(): string {
    return journalPrefix(databaseName()) + pageId;
  }

  /**
   * Where the journal goes: localStorage outlives the browser; the tab's
   * sessionStorage lives in the browser's memory, so it still survives a reload
   * when a full disk makes the browser drop what it could not write out.
   */
  function lastingStorage(): Storage | null {
    try {
      return typeof localStorage === 'undefined' ? null : localStorage;
    } catch {
      return null;
    }
  }

  function storages(): Storage[] {
    const out: Storage[] = [];
    for (const get of [() => localStorage, () => sessionStorage]) {
      try {
        const s = get();
        if (s) out.push(s);
      } catch {
        /* not available here */
      }
    }
    return out;
  }

  function journalContent(): JournalData {
    const notes: Note[] = [];
    for (const id of unsavedNotes) {
      const n = noteById(id);
      if (n) notes.push(journalNote(n));
    }
    const collections: Collection[] = [];
    for (const id of unsavedCols) {
      const c = collectionById(id);
      if (c) collections.push({ ...c });
    }
    return { notes, collections, deletions: [...unsavedDeletes.values()] };
  }

  /**
   * Writes this page's journal entry synchronously: every unsaved note,
   * collection and deletion as memory holds it now. Returns whether the entry
   * could be written (storage can be full or unavailable).
   */
  function writeJournal(): boolean {
    const data = journalContent();
    const empty = !data.notes.length && !data.collections.length && !data.deletions.length;
    const raw = empty ? '' : encodeJournal(data);
    // Only localStorage outlives the tab; what sits in sessionStorage alone is
    // not called safe.
    let lasting = false;
    for (const store of storages()) {
      try {
        if (empty) {
          if (journalStored) store.removeItem(journalKey());
        } else store.setItem(journalKey(), raw);
        if (store === lastingStorage()) lasting = true;
      } catch (err) {
        console.error('the journal could not be written', err);
      }
    }
    journalStored = !empty;
    journalOk = empty || lasting;
    updateHealth();
    return journalOk;
  }

  function updateHealth(): void {
    const next: SaveHealth = !failing ? 'ok' : journalOk ? 'journaled' : 'memory';
    if (health.peek() !== next) health.value = next;
  }

  function nothingUnsaved(): boolean {
    return !unsavedNotes.size && !unsavedCols.size && !unsavedDeletes.size;
  }

  /** A tracked write failed: keep everything unsaved in the journal and try again later. */
  function writeFailed(): void {
    failing = true;
    writeJournal();
    scheduleRetry();
  }

  /** A tracked write committed: shrink the journal and end a failure spell once all is stored. */
  function committed(): void {
    if (failing && nothingUnsaved()) {
      failing = false;
      retryDelay = RETRY_FIRST_MS;
      if (retryTimer !== null) clearTimeout(retryTimer);
      retryTimer = null;
      state.error.value = '';
      notify(t('Збережено'));
    }
    if (journalStored || failing) writeJournal();
    else updateHealth();
  }

  function scheduleRetry(): void {
    if (retryTimer !== null) return;
    retryTimer = setTimeout(() => {
      retryTimer = null;
      void retryUnsaved();
    }, retryDelay);
    retryDelay = Math.min(retryDelay * 2, RETRY_MAX_MS);
  }

  /**
   * Writes everything that is still unsaved. Runs on the retry timer; a page
   * may also call it when it has reason to think that space came back.
   */
  async function retryUnsaved(): Promise<void> {
    if (blocked || !failing || nothingUnsaved()) return;
    const writes: Promise<unknown>[] = [];
    const notes: Note[] = [];
    for (const id of unsavedNotes) {
      const n = noteById(id);
      if (!n) {
        unsavedNotes.delete(id);
        continue;
      }
      cancelTimer(id);
      notes.push(n);
    }
    writes.push(saveNotes(notes));
    const cols = [...unsavedCols].map((id) => collectionById(id)).filter((c): c is Collection => !!c);
    writes.push(writeCollections(cols));
    const dels = [...unsavedDeletes.values()];
    for (const kind of ['note', 'collection'] as const) {
      const ids = dels.filter((d) => d.kind === kind).map((d) => d.id);
      if (ids.length) writes.push(deleteWithTombstones(kind, ids));
    }
    const results = await Promise.allSettled(writes);
    const failed = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    if (failed) console.error('retry failed', failed.reason);
  }

  // ---------------------------------------------------------------------------
  // Pages of one profile tell each other what they wrote

  interface PageMessage {
    notes?: Note[];
    collections?: Collection[];
    deleted?: Tombstone[];
  }

  let channel: BroadcastChannel | null = null;

  function openChannel(): void {
    if (channel || typeof BroadcastChannel === 'undefined') return;
    try {
      channel = new BroadcastChannel(`tavlet.db:${databaseName()}`);
    } catch {
      return;
    }
    // A test process must be able to exit with the channel open.
    (channel as unknown as { unref?: () => void }).unref?.();
    channel.onmessage = (e: MessageEvent) => receiveFromPage(e.data as PageMessage);
  }

  function broadcast(msg: PageMessage): void {
    if (!channel) return;
    try {
      channel.postMessage(msg);
    } catch (err) {
      console.error('telling the other pages failed', err);
    }
  }

  /**
   * Forgets a note that is gone for ever (deleted by another page): no save of it
   * is left pending. Returns whether this page still shows it, so the caller
   * takes it out of the state.
   */
  function forgetNote(id: string): boolean {
    cancelTimer(id);
    pending.delete(id);
    unsavedNotes.delete(id);
    persisted.delete(id);
    return !!noteById(id);
  }

  /** Closes the tabs of notes that left the state. */
  function closeGone(ids: readonly string[]): void {
    if (!ids.length) return;
    const gone = new Set(ids);
    const tabs = state.tabs.peek();
    if (tabs.some((x) => gone.has(x))) state.tabs.value = tabs.filter((x) => !gone.has(x));
    const sel = state.selectedId.peek();
    if (sel && gone.has(sel)) state.selectedId.value = null;
  }

  /**
   * A note that another page stored. Without unsaved changes here, the stored
   * version simply replaces ours; with them, both are merged field by field so
   * that neither page's edit is lost (the next save writes the merge).
   */
  function adoptNote(incoming: Note, base: Note | undefined, current: Note | undefined): Note | null {
    let next: Note;
    if (!current) next = incoming;
    else if (!unsavedNotes.has(incoming.id) || current === base) next = incoming;
    else next = mergeNote(base, current, incoming, textMerge.peek(), metaMergers());
    if (current && sameValue(current, next)) return null;
    return next;
  }

  function receiveFromPage(msg: PageMessage): void {
    if (!msg || typeof msg !== 'object' || blocked || !state.ready.peek()) return;
    const adopted = new Map<string, Note>();
    const gone: string[] = [];
    const goneHere: string[] = [];
    const goneCols: string[] = [];
    for (const d of Array.isArray(msg.deleted) ? msg.deleted : []) {
      if (d?.kind === 'note' && typeof d.id === 'string') {
        if (forgetNote(d.id)) goneHere.push(d.id);
        gone.push(d.id);
      } else if (d?.kind === 'collection' && typeof d.id === 'string') {
        unsavedCols.delete(d.id);
        if (collectionById(d.id)) goneCols.push(d.id);
      }
    }
    const dropped = new Set(goneHere);
    for (const n of Array.isArray(msg.notes) ? msg.notes : []) {
      if (!n || typeof n.id !== 'string' || typeof n.updated !== 'number') continue;
      if (unsavedDeletes.has(`note:${n.id}`)) continue;
      const base = persisted.get(n.id);
      persisted.set(n.id, n);
      const current = adopted.get(n.id) ?? (dropped.has(n.id) ? undefined : noteById(n.id));
      const next = adoptNote(n, base, current);
      if (next) adopted.set(n.id, next);
    }
    const cols = Array.isArray(msg.collections) ? msg.collections : [];
    const takeCols = new Map<string, Collection>();
    const removedCols = new Set(goneCols);
    for (const c of cols) {
      if (!c || typeof c.id !== 'string') continue;
      const cur = takeCols.get(c.id) ?? (removedCols.has(c.id) ? undefined : collectionById(c.id));
      if (cur && unsavedCols.has(c.id) && colStamp(cur) > colStamp(c)) continue;
      if (cur && sameValue(cur, c)) continue;
      takeCols.set(c.id, c);
    }
    if (!adopted.size && !gone.length && !takeCols.size && !goneCols.length) return;
    void apply({
      origin: 'page',
      notes: [...adopted.values()],
      removedNotes: gone,
      collections: [...takeCols.values()],
      removedCollections: goneCols,
    });
    closeGone(goneHere);
  }

  /**
   * A request's handler that, when it throws (a full disk can refuse a put at
   * once), aborts the transaction and hands the error to `keep`: the caller
   * hears the request's error, not the abort.
   */
  function aborting(tx: IDBTransaction, keep: (err: unknown) => void, fn: () => void): () => void {
    return () => {
      try {
        fn();
      } catch (err) {
        keep(err);
        try {
          tx.abort();
        } catch {
          /* already finished */
        }
      }
    };
  }

  /** When a record stamped `stamp` is written over its tombstone; by default never. */
  interface TombstoneRule {
    /** A record stamped after its deletion outlives it. */
    laterThanTombstones?: boolean;
    /**
     * The record was made on this device after the deletion, so the same
     * millisecond still counts as after (a restore right after a delete).
     */
    sameMillisecondIsLater?: boolean;
  }

  function outlives(stamp: number, dead: Tombstone, rule: TombstoneRule): boolean {
    if (!rule.laterThanTombstones) return false;
    return stamp > dead.at || (rule.sameMillisecondIsLater === true && stamp === dead.at);
  }

  function colStamp(c: Collection): number {
    return c.updated ?? c.created ?? 0;
  }

  // ---------------------------------------------------------------------------
  // Guarded writes

  interface NoteWrite {
    note: Note;
    copy: Note;
    base: Note | undefined;
  }

  function withoutTextState(n: Note): Note {
    const copy = { ...n } as Partial<Note>;
    delete copy.ystate;
    return copy as Note;
  }

  /**
   * Writes notes, each checked inside the transaction against what is stored:
   * a note with a tombstone is not written (and leaves this page), and a note
   * that another page stored since this page last saw it is merged with that
   * version, or that version is taken over when it already holds everything.
   * Memory follows what was stored. Fails with the transaction's error.
   * With `laterThanTombstones` (a merged sync answer), a note changed after its
   * deletion is written: an edit made elsewhere after a delete outlives it.
   */
  async function saveNotes(list: readonly Note[], opts: TombstoneRule = {}): Promise<void> {
    if (!list.length) return;
    if (blocked) throw blockedError();
    const items: NoteWrite[] = list.map((note) => ({ note, copy: plainCopy(note), base: persisted.get(note.id) }));
    for (const { note } of items) {
      unsavedNotes.add(note.id);
      inFlight.set(note.id, (inFlight.get(note.id) ?? 0) + 1);
    }
    const stored: { item: NoteWrite; result: Note; wrote: boolean }[] = [];
    const gone: string[] = [];
    let failure: unknown = null;
    let thrown: unknown = null;
    const guard = (tx: IDBTransaction, fn: () => void) => aborting(tx, (err) => (thrown ??= err), fn);
    try {
      await writeTransaction(['notes', 'tombstones'], (tx) => {
        const os = tx.objectStore('notes');
        const ts = tx.objectStore('tombstones');
        for (const item of items) {
          const id = item.note.id;
          const tomb = ts.get(id);
          const cur = os.get(id);
          cur.onsuccess = guard(tx, () => {
            const dead = tomb.result as Tombstone | undefined;
            if (dead && !outlives(item.note.updated, dead, opts)) {
              gone.push(id);
              return;
            }
            const there = cur.result as Note | undefined;
            if (!there || (item.base && there.updated === item.base.updated)) {
              os.put(item.copy);
              stored.push({ item, result: item.note, wrote: true });
              return;
            }
            // Merged with what this page holds now, which may be ahead of the
            // version this write started with: the text states only ever move
            // forward, so the merge must too.
            const latest = noteById(id) ?? item.note;
            const merged = mergeNote(item.base, latest, there, textMerge.peek(), metaMergers());
            // A text merged from both pages is in memory at once, before the
            // next key press or message is handled, so nothing typed next can
            // start from a text that lacks the other page's characters.
            if (merged.text !== latest.text && merged.text !== there.text) void apply({ origin: 'stored', notes: [merged] });
            if (sameValue(withoutTextState(merged), withoutTextState(there))) {
              stored.push({ item, result: there, wrote: false });
              return;
            }
            os.put(plainCopy(merged));
            stored.push({ item, result: merged, wrote: true });
          });
        }
      });
    } catch (err) {
      failure = thrown ?? err;
    }
    for (const { note } of items) {
      const left = (inFlight.get(note.id) ?? 1) - 1;
      if (left > 0) inFlight.set(note.id, left);
      else inFlight.delete(note.id);
    }
    if (failure) {
      writeFailed();
      throw failure;
    }
    const taken = new Map<string, Note>();
    for (const { item, result } of stored) {
      const id = item.note.id;
      persisted.set(id, result);
      if (result !== item.note) {
        const current = taken.get(id) ?? noteById(id);
        if (current) {
          const next = current === item.note ? result : mergeNote(item.note, current, result, textMerge.peek(), metaMergers());
          if (!sameValue(current, next)) taken.set(id, next);
        }
      }
      if (!pending.has(id) && !inFlight.has(id)) unsavedNotes.delete(id);
    }
    const goneHere = gone.filter((id) => forgetNote(id));
    const written = stored.filter((s) => s.wrote).map((s) => (s.result === s.item.note ? s.item.copy : s.result));
    if (written.length) broadcast({ notes: written });
    if (taken.size || gone.length) {
      void apply({ origin: 'stored', notes: [...taken.values()].filter((n) => !goneHere.includes(n.id)), removedNotes: gone });
      closeGone(goneHere);
    }
    committed();
  }

  /**
   * Writes collections as they are, unless the stored one is newer (another page
   * changed it): then memory takes the stored one. A collection with a
   * tombstone is not written.
   */
  async function writeCollections(list: readonly Collection[], opts: TombstoneRule = {}): Promise<void> {
    if (!list.length) return;
    if (blocked) throw blockedError();
    const items = list.map((c) => ({ col: c, copy: plainCopy(c) }));
    for (const { col } of items) unsavedCols.add(col.id);
    const adopted: Collection[] = [];
    const gone: string[] = [];
    const written: Collection[] = [];
    let thrown: unknown = null;
    try {
      await writeTransaction(['collections', 'tombstones'], (tx) => {
        const os = tx.objectStore('collections');
        const ts = tx.objectStore('tombstones');
        for (const { col, copy } of items) {
          const tomb = ts.get(col.id);
          const cur = os.get(col.id);
          cur.onsuccess = aborting(tx, (err) => (thrown ??= err), () => putCollection());
          const putCollection = () => {
            const there = cur.result as Collection | undefined;
            const dead = tomb.result as Tombstone | undefined;
            if (dead && !there && !outlives(colStamp(col), dead, opts)) {
              gone.push(col.id);
              return;
            }
            if (there && colStamp(there) > colStamp(col)) {
              adopted.push(there);
              return;
            }
            os.put(copy);
            written.push(copy);
          };
        }
      });
    } catch (err) {
      writeFailed();
      throw thrown ?? err;
    }
    for (const { col } of items) if (collectionById(col.id) === col || !collectionById(col.id)) unsavedCols.delete(col.id);
    if (adopted.length || gone.length) {
      for (const c of adopted) unsavedCols.delete(c.id);
      for (const id of gone) unsavedCols.delete(id);
      const drop = new Set(gone);
      void apply({
        origin: 'stored',
        collections: adopted.filter((c) => !drop.has(c.id) && collectionById(c.id)),
        removedCollections: gone,
      });
    }
    if (written.length) broadcast({ collections: written });
    committed();
  }

  // ---------------------------------------------------------------------------
  // The note write scheduler

  interface Pending {
    note: Note;
    timer: ReturnType<typeof setTimeout> | null;
    /** the editor's text is taken; the write follows in its own task */
    due?: boolean;
    /** when the first change not yet written was scheduled */
    since: number;
  }

  const pending = new Map<string, Pending>();

  function cancelTimer(id: string): void {
    const entry = pending.get(id);
    if (!entry) return;
    if (entry.timer !== null) clearTimeout(entry.timer);
    pending.delete(id);
  }

  function saveNow(id: string): Promise<void> {
    // the editor's typing since its last hand-over is written with this save
    takeLiveText(id);
    const entry = pending.get(id);
    if (!entry) return Promise.resolve();
    pending.delete(id);
    if (entry.timer !== null) clearTimeout(entry.timer);
    if (blocked) return Promise.resolve();
    // The state may hold a newer object for this id than the one scheduled.
    const note = noteById(id) ?? entry.note;
    for (const refresh of textStateRefreshers.peek()) {
      try {
        const y = refresh(note);
        if (typeof y === 'string') note.ystate = y;
      } catch (err) {
        console.error('text state refresh failed', err);
      }
    }
    let write: Promise<void>;
    try {
      write = saveNotes([note]);
    } catch (err) {
      write = Promise.reject(err);
    }
    return background(write);
  }

  /**
   * Schedules a note's save: now when `immediate`, else 300 ms after the last
   * call for it, and no later than that after its first unwritten change has
   * waited two seconds.
   */
  function scheduleSave(note: Note, immediate = false): Promise<void> {
    const prev = pending.get(note.id);
    if (!immediate && prev?.due) {
      // a write about to run is not put off by the next key: with a pause
      // just past the delay after every word it would otherwise never run
      prev.note = note;
      return Promise.resolve();
    }
    const since = prev?.since ?? Date.now();
    if (!immediate && prev?.timer != null && Date.now() - since >= SAVE_MAX_WAIT_MS) {
      // Typing without a pause long enough for the delay is written all the
      // same, every few seconds: a crash then loses seconds, never a minute.
      prev.note = note;
      return Promise.resolve();
    }
    if (prev?.timer != null) clearTimeout(prev.timer);
    const entry: Pending = { note, timer: null, since };
    pending.set(note.id, entry);
    if (!blocked) unsavedNotes.add(note.id);
    if (immediate) return saveNow(note.id);
    entry.timer = setTimeout(() => takeThenSave(note.id), SAVE_DELAY_MS);
    return Promise.resolve();
  }

  // A save after a pause in typing runs as two tasks, the editor's conversion
  // of its document and then the text state and the write, so that a key
  // pressed meanwhile is handled between them instead of after both.
  function takeThenSave(id: string): void {
    takeLiveText(id);
    const entry = pending.get(id);
    if (!entry) return;
    if (entry.timer !== null) clearTimeout(entry.timer);
    entry.due = true;
    entry.timer = setTimeout(() => void saveNow(id), 0);
  }

  /** Drops a note's pending save (the note is being deleted). */
  function cancelSave(id: string): void {
    cancelTimer(id);
    unsavedNotes.delete(id);
  }

  function hasPendingSaves(): boolean {
    return pending.size > 0;
  }

  /** Saves every pending note at once. Resolves when the writes have finished (failures go to the banner). */
  async function flushSaves(): Promise<void> {
    runFlushHooks();
    const prepared = prepareFlush();
    if (prepared) await prepared;
    const ids = [...pending.keys()];
    await Promise.all(ids.map((id) => saveNow(id)));
  }

  /**
   * The page may be about to go away (hidden, closed, navigated from): hand
   * every edit to the store, journal whatever has not committed, synchronously,
   * and then start the writes. A teardown may abort those writes; the journal
   * brings them back at the next start.
   */
  function saveBeforeLeaving(): void {
    runFlushHooks();
    if (!blocked && (unsavedNotes.size || unsavedCols.size || unsavedDeletes.size || journalStored)) writeJournal();
    flushSaves().catch((err) => console.error('flush before leaving failed', err));
  }

  // ---------------------------------------------------------------------------
  // Collections, bulk upsert, save everything

  // ---------------------------------------------------------------------------
  // Persistence of applied changes

  function started(write: () => Promise<void>): Promise<void> {
    try {
      return write();
    } catch (err) {
      return Promise.reject(err);
    }
  }

  /**
   * A change made on this page: a single note edit goes through the save
   * scheduler (typing waits for the quiet period), many notes go in one checked
   * transaction, deletions for ever go with their tombstones. Failures go to
   * the banner; the journal keeps what did not commit.
   */
  function persistLocal(c: Change): Promise<void> {
    const writes: Promise<void>[] = [];
    const removed = c.removedNotes ?? [];
    if (removed.length) {
      for (const id of removed) cancelSave(id);
      writes.push(background(deleteWithTombstones('note', removed)));
    }
    const notes = c.notes ?? [];
    if (notes.length === 1) writes.push(scheduleSave(notes[0]!, !c.saveLater));
    else if (notes.length > 1) {
      for (const n of notes) cancelSave(n.id);
      // One write for all: a select-all over thousands of notes stays one transaction.
      writes.push(background(started(() => saveNotes(notes))));
    }
    if (c.collections?.length) writes.push(background(started(() => writeCollections(c.collections!))));
    if (c.removedCollections?.length) writes.push(background(deleteWithTombstones('collection', c.removedCollections)));
    return Promise.all(writes).then(() => undefined);
  }

  /**
   * A merged sync answer is written in order, each record checked against what
   * another page may have stored meanwhile (their edits are merged in, never
   * overwritten); a failure fails the run and, since the run's `pulled` has not
   * moved, the same changes come again.
   */
  async function persistSync(c: Change): Promise<void> {
    await saveNotes(c.notes ?? [], { laterThanTombstones: true });
    await writeCollections(c.collections ?? [], { laterThanTombstones: true });
    await deleteMany('notes', c.removedNotes ?? []);
    await deleteMany('collections', c.removedCollections ?? []);
    await putMany('tombstones', c.tombstones ?? []);
  }

  /**
   * Imported records are new to this device; folders go first so no note is
   * stored without its folder. A record stamped after its deletion (a note
   * restored from a backup) outlives the deletion, as it does in a sync answer;
   * so does one stamped in the deletion's millisecond, as the import came later.
   */
  async function persistImport(c: Change): Promise<void> {
    const rule = { laterThanTombstones: true, sameMillisecondIsLater: true };
    await writeCollections(c.collections ?? [], rule);
    await saveNotes(c.notes ?? [], rule);
  }

  /** The journal's records are this page's to write again; the rest of the load is stored already. */
  function persistReplay(c: Change): Promise<void> {
    const writes: Promise<void>[] = [];
    for (const n of c.notes ?? []) writes.push(scheduleSave(n, true));
    writes.push(background(started(() => writeCollections(c.collections ?? []))));
    if (c.removedNotes?.length) writes.push(background(deleteWithTombstones('note', c.removedNotes)));
    if (c.removedCollections?.length) writes.push(background(deleteWithTombstones('collection', c.removedCollections)));
    return Promise.all(writes).then(() => undefined);
  }

  function persist(c: Change): Promise<void> | void {
    switch (c.origin) {
      case 'local':
        return persistLocal(c);
      case 'sync':
        // Deleted notes must not come back through a save that is still pending.
        for (const id of c.removedNotes ?? []) cancelSave(id);
        return persistSync(c);
      case 'import':
        for (const n of c.notes ?? []) cancelSave(n.id);
        return persistImport(c);
      case 'replay':
        return persistReplay(c);
      default:
        // load, page, stored: the database holds these already
        return;
    }
  }

  /** Clears the parent of the newest folder of every parent cycle, in memory and on disk. */
  async function breakFolderCycles(): Promise<void> {
    const cols = state.collections.peek();
    const ids = findCycleBreaks(cols);
    if (!ids.length) return;
    const drop = new Set(ids);
    const fixed = cols.filter((c) => drop.has(c.id)).map((c) => ({ ...c, parentId: null }));
    await apply({ origin: 'local', collections: fixed });
  }

  /**
   * Inserts or overwrites notes and collections from an import or a backup.
   * Every record is checked first (known fields of the right types only); one
   * malformed record rejects the whole call with a RecordError and changes
   * nothing. Fields that an incoming record lacks keep their stored values.
   * No change events: callers that need sync to notice ask for it.
   */
  async function upsertRecords(notes: readonly unknown[], collections: readonly unknown[]): Promise<void> {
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

    const change: Change = { origin: 'import', collections: [...colsOut.values()], notes: [...notesOut.values()] };
    if (notesOut.size) {
      // New notes go to the end of the list, as a backup lists them.
      const seen = new Set<string>();
      const next = state.notes.peek().map((n) => {
        const upd = notesOut.get(n.id);
        if (!upd) return n;
        seen.add(n.id);
        return upd;
      });
      for (const [id, n] of notesOut) if (!seen.has(id)) next.push(n);
      change.allNotes = next;
    }
    await apply(change);
    await breakFolderCycles();
  }

  /** Rewrites every note and then every collection ("Retry" of the save-error banner). */
  async function saveEverything(): Promise<void> {
    if (blocked) return;
    runFlushHooks();
    for (const id of [...pending.keys()]) cancelTimer(id);
    // Each record is checked against the stored one, so a page that missed
    // another page's changes does not roll them back by rewriting everything.
    const dels = [...unsavedDeletes.values()];
    try {
      await saveNotes(state.notes.peek());
      await writeCollections(state.collections.peek());
      for (const kind of ['note', 'collection'] as const) {
        const ids = dels.filter((d) => d.kind === kind).map((d) => d.id);
        if (ids.length) await deleteWithTombstones(kind, ids);
      }
      notify(t('Збережено'));
    } catch (err) {
      reportWriteError(err);
    }
  }

  // ---------------------------------------------------------------------------
  // Start-up load

  let loading: Promise<void> | null = null;
  let loadRetry: ReturnType<typeof setTimeout> | null = null;
  let purgeDeferred = false;

  /** True while the 30-day purge of the trash still waits for sync to catch up. */
  function startupPurgeDeferred(): boolean {
    return purgeDeferred;
  }

  function markStartupPurgeDone(): void {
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
    for (const n of notes) persisted.set(n.id, n);

    const writes: Promise<void>[] = [];
    const journal = readJournals();
    let replay: ReplayPlan | null = null;
    if (journal.entries.length) {
      try {
        replay = await replayPlan(journal.data, notes, cols);
      } catch (err) {
        // The journal stays for the next start.
        console.error('start-up: the journal could not be checked', err);
      }
    }
    if (replay) {
      const noteIds = new Map(replay.notes.map((n) => [n.id, n]));
      const colIds = new Map(replay.collections.map((c) => [c.id, c]));
      const goneNotes = new Set(replay.deletions.filter((d) => d.kind === 'note').map((d) => d.id));
      const goneCols = new Set(replay.deletions.filter((d) => d.kind === 'collection').map((d) => d.id));
      notes = notes.filter((n) => !goneNotes.has(n.id)).map((n) => noteIds.get(n.id) ?? n);
      const loadedIds = new Set(notes.map((n) => n.id));
      for (const n of replay.notes) if (!loadedIds.has(n.id)) notes.push(n);
      cols = cols.filter((c) => !goneCols.has(c.id)).map((c) => colIds.get(c.id) ?? c);
      const loadedCols = new Set(cols.map((c) => c.id));
      for (const c of replay.collections) if (!loadedCols.has(c.id)) cols.push(c);
    }
    let expired: string[] = [];
    if (trashDeletionAllowed()) expired = trashExpired(notes, PURGE_DAYS, deviceNow());
    else purgeDeferred = true;
    const inbox = cols.find((c) => c.id === INBOX);
    if (replay) {
      // The journal's records are in the lists already; persistence writes them again.
      writes.push(
        apply({
          origin: 'replay',
          allNotes: notes,
          allCollections: cols,
          notes: replay.notes,
          collections: replay.collections,
          removedNotes: replay.deletions.filter((d) => d.kind === 'note').map((d) => d.id),
          removedCollections: replay.deletions.filter((d) => d.kind === 'collection').map((d) => d.id),
        }),
      );
    } else writes.push(apply({ origin: 'load', allNotes: notes, allCollections: cols }));
    // The start-up's own changes are this page's edits, made the one way every
    // edit is: notes long in the trash go for ever (with their tombstones), and
    // a missing no-folder folder is made, stamped with the device's time.
    if (expired.length) writes.push(apply({ origin: 'local', removedNotes: expired }));
    if (!inbox) {
      const at = deviceNow();
      writes.push(apply({ origin: 'local', collections: [{ id: INBOX, name: t('Без теки'), parentId: null, created: at, updated: at }] }));
    } else if (inbox.name === OLD_INBOX_NAME) writes.push(apply({ origin: 'local', collections: [{ ...inbox, name: t('Без теки') }] }));
    if (replay) {
      // What was replayed is now this page's to keep: it moves into this page's
      // journal entry (until its writes commit) before the old entries go.
      if (writeJournal()) {
        for (const [store, key, raw] of journal.entries) {
          try {
            if (key !== journalKey() && store.getItem(key) === raw) store.removeItem(key);
          } catch {
            /* left for the next start */
          }
        }
      }
    }
    writes.push(breakFolderCycles());
    openChannel();
    // The writes run on; start-up does not wait for the disk.
    void Promise.all(writes);
  }

  function readJournals(): { entries: [Storage, string, string][]; data: JournalData } {
    const entries: [Storage, string, string][] = [];
    const prefix = journalPrefix(databaseName());
    for (const store of storages()) {
      try {
        for (let i = 0; i < store.length; i++) {
          const key = store.key(i);
          if (!key || !key.startsWith(prefix)) continue;
          const raw = store.getItem(key);
          if (raw !== null) entries.push([store, key, raw]);
        }
      } catch (err) {
        console.error('start-up: the journal could not be read', err);
      }
    }
    return { entries, data: combineJournals(entries.map(([, , raw]) => decodeJournal(raw))) };
  }

  /** Which journaled records replace loaded ones; tombstones are read for the journaled ids only. */
  async function replayPlan(data: JournalData, notes: readonly Note[], cols: readonly Collection[]): Promise<ReplayPlan> {
    const ids = [...data.notes.map((n) => n.id), ...data.collections.map((c) => c.id)];
    const tombstoned = new Set<string>();
    if (ids.length) {
      const db = await openDatabase();
      const ts = db.transaction('tombstones', 'readonly').objectStore('tombstones');
      const found = await Promise.all(ids.map((id) => requestResult(ts.get(id) as IDBRequest<Tombstone | undefined>)));
      for (const tomb of found) if (tomb) tombstoned.add(`${tomb.kind}:${tomb.id}`);
    }
    return planReplay(data, new Map(notes.map((n) => [n.id, n])), new Map(cols.map((c) => [c.id, c])), tombstoned);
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
  function loadAll(): Promise<void> {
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
        else retryLoadLater();
        state.ready.value = true;
        mark('quelvo:ready');
      })();
    }
    return loading;
  }


  /**
   * A read that failed (a full disk can keep the database from opening at all)
   * is tried again while the page holds nothing of its own, so the notes and
   * the journal come back by themselves once the cause goes away. Once the user
   * has made anything on the empty page, only a reload loads, since loading
   * would replace what the page holds.
   */
  function retryLoadLater(): void {
    loadRetry = setTimeout(() => {
      loadRetry = null;
      if (!blocked) return;
      if (state.notes.peek().length || state.collections.peek().length) return;
      blocked = false;
      loadSteps()
        .catch((err) => {
          console.error('start-up: the second read failed', err);
          blocked = true;
        })
        .then(() => {
          if (blocked) {
            retryLoadLater();
            return;
          }
          state.loadFailed.value = false;
          emit('app:ready');
        });
    }, LOAD_RETRY_MS);
  }

  /**
   * Writes what is pending, then stops: no timer, channel or handle of this
   * page's database is left. A later write opens the database again, but the
   * page no longer hears the other pages.
   */
  async function close(): Promise<void> {
    await flushSaves();
    if (retryTimer !== null) clearTimeout(retryTimer);
    retryTimer = null;
    if (loadRetry !== null) clearTimeout(loadRetry);
    loadRetry = null;
    channel?.close();
    channel = null;
    const handle = opening;
    opening = null;
    if (handle) (await handle.catch(() => null))?.close();
  }

  return {
    databaseName,
    claimProfileDatabase,
    openDatabase,
    getAll,
    get,
    writesBlocked,
    putMany,
    deleteMany,
    deleteWithTombstones,
    writeTombstone,
    background,
    writeJournal,
    retryUnsaved,
    saveNotes,
    scheduleSave,
    cancelSave,
    hasPendingSaves,
    flushSaves,
    saveBeforeLeaving,
    upsertRecords,
    saveEverything,
    startupPurgeDeferred,
    markStartupPurgeDone,
    loadAll,
    health,
    persist,
    close,
  };
}

export type NoteDatabase = ReturnType<typeof createNoteDatabase>;

const installed = signal<NoteDatabase | null>(null);

/** Makes `db` the page's database: the functions below and the state's persistence go to it. */
export function installNoteDatabase(db: NoteDatabase | null): void {
  installed.value = db;
  setPersistence(db ? db.persist : null);
}

export function noteDatabase(): NoteDatabase {
  const db = installed.peek();
  if (!db) throw new Error('the note database has not been created');
  return db;
}

/** How safe the installed database's unsaved changes are. */
export const saveHealth: ReadonlySignal<SaveHealth> = computed(() => installed.value?.health.value ?? 'ok');

// The operations of the installed database, for code that does not hold it.

function forward<K extends keyof NoteDatabase>(name: K): NoteDatabase[K] {
  return ((...args: unknown[]) => (noteDatabase()[name] as (...a: unknown[]) => unknown)(...args)) as NoteDatabase[K];
}

export const getAll = forward('getAll');
export const get = forward('get');
export const databaseName = forward('databaseName');
export const claimProfileDatabase = forward('claimProfileDatabase');
export const openDatabase = forward('openDatabase');
export const writesBlocked = forward('writesBlocked');
export const putMany = forward('putMany');
export const deleteMany = forward('deleteMany');
export const deleteWithTombstones = forward('deleteWithTombstones');
export const writeTombstone = forward('writeTombstone');
export const background = forward('background');
export const writeJournal = forward('writeJournal');
export const retryUnsaved = forward('retryUnsaved');
export const saveNotes = forward('saveNotes');
export const scheduleSave = forward('scheduleSave');
export const cancelSave = forward('cancelSave');
export const hasPendingSaves = forward('hasPendingSaves');
export const flushSaves = forward('flushSaves');
export const saveBeforeLeaving = forward('saveBeforeLeaving');
export const upsertRecords = forward('upsertRecords');
export const saveEverything = forward('saveEverything');
export const startupPurgeDeferred = forward('startupPurgeDeferred');
export const markStartupPurgeDone = forward('markStartupPurgeDone');
export const loadAll = forward('loadAll');
