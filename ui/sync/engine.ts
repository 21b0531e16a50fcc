import { signal } from '@preact/signals';
import * as appClock from '../base/clock';
import { t } from '../base/i18n';
import { notify } from '../base/notices';
import { firstOr, definePoint } from '../base/points';
import { state } from '../base/state';
import * as database from '../notes/database';
import type { Collection, FileRecord, Note, Tombstone } from '../base/lib/records';
import * as notes from '../notes/store';
import type { Change } from '../notes/store';
import { displayTitle } from '../format/titles';
import { endpoints, friendlyError, type SyncAnswer } from './api';
import { configuredConnection, disconnect, isUntriedToken, markTokenAccepted, onBackoffReset, patchStatus, readConnection, refreshConnectionState, saveConnection, syncRunning, syncStatus } from './connection';
import { effectiveSkew, type SyncConnection } from './lib/address';
import { bytesToBase64, base64ToBytes } from './lib/base64';
import { mergeDiary, type DiaryMergeHook } from './lib/diary';
import { statusOf, TOKEN_REVOKED, WRONG_KEY } from './lib/errors';
import { ENC_MIME, FILE_BACKOFF_MS, fileKind, NOTE_BACKOFF_MS, uploadFailure, type FileKind } from './lib/files';
import { changeTime, conflictTitle, isLocalOnly, mergeIncoming } from './lib/merge';
import { INBOX } from '../base/lib/records';
import { approxSize, collectOutgoing, noteRefusals, readRefused, splitBatches, type Refusal } from './lib/outgoing';
import { folderCheck, pendingCount } from './lib/status';
import { textStates } from './textStates';

// The sync engine: one exchange with the server at a time, triggered by
// changes, focus, visibility and a poll loop; merges what comes back; uploads
// stored files afterwards.
//
// The engine is an instance made at start-up from what it works with (the
// note store, the server api, the clock); its back-offs, timers and flags
// live in it, so a test makes a fresh engine instead of resetting one.

export const POLL_VISIBLE_MS = 8000;
export const POLL_HIDDEN_MS = 60_000;
export const DEFAULT_DELAY_MS = 1500;

/**
 * This page's own id in every request. The server leaves out of an answer only
 * what this very page wrote, so two tabs of one profile (one device token)
 * still receive each other's changes.
 */
export const SESSION: string = (() => {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return Date.now().toString(36) + Math.random().toString(36).slice(2, 12);
})();

// ---------------------------------------------------------------------------
// Points that encryption, settings sync and the diary contribute to

export type EncryptionState = 'off' | 'on' | 'locked';
export interface EncryptionHooks {
  state(): Promise<EncryptionState> | EncryptionState;
  /** Outgoing notes and folders → what goes into the request (note log entries, sealed records). */
  seal?(notes: Note[], collections: Collection[]): Promise<{ notes: unknown[]; collections: unknown[]; entryIds?: string[] }>;
  /** The answer's entries and collections → plain notes and folders, and how many failed. */
  open?(answer: SyncAnswer): Promise<{ notes: unknown[]; collections: unknown[]; failed: number }>;
  uploadsAccepted?(ok: boolean): void;
  refetchKeybag?(): void;
  encryptFile?(rec: FileRecord): Promise<string>;
  /** The file's id is part of what was sealed: a file moved to another id does not open. */
  decryptFile?(id: string, data: string): Promise<Blob | null>;
  afterUpload?(): void;
  onLocked?(): void;
  /** Why a locked device cannot sync, when it is not the usual missing key. */
  lockedReason?(): string | null;
  /** Settings journal entries on their way out, and those received. */
  sealSettings?(prefs: Record<string, { v: unknown; t: number }>): Promise<Record<string, { v: unknown; t: number }>>;
  openSettings?(prefs: unknown): Promise<Record<string, { v: unknown; t: number }>>;
}
const PLAIN: EncryptionHooks = { state: () => 'off' };
/**
 * End-to-end encryption of what a run sends and receives. Only one scheme can
 * speak for the account, so the first contribution counts; without one, runs
 * send plain records.
 */
export const encryptionPoint = definePoint<EncryptionHooks, EncryptionHooks>('encryption', firstOr(PLAIN));

/**
 * How two versions of a day's diary data combine; the first contribution
 * counts, else the plain rule (newer day fields win, lists are joined).
 */
export const diaryMergePoint = definePoint<DiaryMergeHook, DiaryMergeHook>('diary merge', firstOr(mergeDiary));

/** Each is called without waiting after a successful run (settings sync, trash purge). */
export const afterSuccessfulRun = definePoint<() => void>('after a successful run');

export interface RunOptions {
  verify?: boolean;
  urgent?: boolean;
}

/** What the engine needs of the note store: reading, the one writer, and the few operations it calls. */
export interface SyncStore {
  notes(): readonly Note[];
  collections(): readonly Collection[];
  noteById(id: string): Note | undefined;
  apply(change: Change): Promise<void>;
  createNote(fields: Partial<Note>): Note;
  updateNote(id: string, patch: Partial<Note>): void;
  takeLiveText(): void;
  flushSaves(): Promise<void>;
  getAll<T>(store: database.StoreName): Promise<T[]>;
  putMany(store: database.StoreName, records: readonly object[]): Promise<void>;
}

export type SyncApi = Pick<typeof endpoints, 'sync' | 'filesPut' | 'filesGet'>;

export interface SyncClock {
  appNow(): number;
  deviceNow(): number;
  clockSkew(): number;
  setClockSkew(ms: number): void;
}

export interface SyncEngineParts {
  store: SyncStore;
  api: SyncApi;
  clock: SyncClock;
}

/** The running application's parts. */
export function appSyncParts(): SyncEngineParts {
  return {
    store: {
      notes: () => state.notes.peek(),
      collections: () => state.collections.peek(),
      noteById: notes.noteById,
      apply: notes.apply,
      createNote: notes.createNote,
      updateNote: notes.updateNote,
      takeLiveText: () => notes.takeLiveText(),
      flushSaves: database.flushSaves,
      getAll: database.getAll,
      putMany: database.putMany,
    },
    api: endpoints,
    clock: appClock,
  };
}

/**
 * How soon a change made on this page goes to the server: deletions and the
 * trash soon, folders a little later, edits after typing has paused. What
 * sync itself merged, what other pages wrote (they send it themselves), the
 * start-up load and an import (its caller asks for a run) are not marked.
 */
export function outgoingDelay(c: Change): number | null {
  if (c.origin !== 'local') return null;
  let delay: number | null = null;
  const sooner = (ms: number) => (delay = delay === null ? ms : Math.min(delay, ms));
  if (c.removedNotes?.length || ((c.action === 'trash' || c.action === 'restore') && c.notes?.length)) sooner(500);
  if (c.collections?.length || c.removedCollections?.length) sooner(800);
  if (c.notes?.length && (c.action === 'create' || c.action === 'edit' || c.action === 'move')) sooner(1500);
  return delay;
}

export function createSyncEngine({ store, api, clock }: SyncEngineParts) {
  // ---------------------------------------------------------------------------
  // Engine state

  let inProgress = false;
  let rerun = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let noteBackoff = 0;
  const fileBackoff: Record<FileKind, number> = { enc: 0, image: 0, audio: 0, file: 0 };
  let filesPending = true;
  let uploading = false;
  let lockedShown = false;
  /**
   * The oldest change time among records imported since the current run
   * collected its notes. An import keeps its files' own times, which can lie
   * before the last push: the push mark must go back to them, or they never leave.
   */
  let importFloor = Infinity;
  /** Successful runs since this page started. */
  const successfulRuns = signal(0);
  /** Files the server refused for good; they stay only on this device. */
  const refusedFiles = signal(0);

  function clearFileBackoffs(): void {
    for (const k of Object.keys(fileBackoff) as FileKind[]) fileBackoff[k] = 0;
  }
  const stopBackoffReset = onBackoffReset(() => {
    noteBackoff = 0;
    clearFileBackoffs();
  });

  function recomputePending(): void {
    const c = configuredConnection();
    const pending = pendingCount(store.notes(), !!c, c?.pushed ?? 0);
    if (pending !== syncStatus.peek().pending) patchStatus({ pending });
  }

  /** Restarts the shared timer; the run starts when it fires. */
  function scheduleSync(delay = DEFAULT_DELAY_MS): void {
    if (!configuredConnection()) return;
    recomputePending();
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      void runSync();
    }, delay);
  }

  function cancelScheduledSync(): void {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  // ---------------------------------------------------------------------------
  // The run

  async function runSync(opts: RunOptions = {}): Promise<void> {
    const conn = configuredConnection();
    if (!conn) {
      refreshConnectionState();
      return;
    }
    if (inProgress) {
      rerun = true;
      return;
    }
    inProgress = true;
    syncRunning.value = true;
    patchStatus({ status: 'syncing', error: '' });
    // One encryption scheme for the whole run, even if it is switched meanwhile.
    const encryption = encryptionPoint.peek();
    let uploadAccepted = false;
    try {
      await store.flushSaves();
      const enc = await encryption.state();
      if (enc === 'locked') {
        patchStatus({
          status: 'error',
          error: encryption.lockedReason?.() || t('Профіль зашифровано. Введіть фразу шифрування або ключ відновлення, щоб продовжити синхронізацію'),
        });
        if (!lockedShown) {
          lockedShown = true;
          // the encryption code asks for the phrase
          encryption.onLocked?.();
        }
        return;
      }

      const start = clock.appNow();
      const after = Math.max(0, Math.min(conn.pushed, importFloor) - 1000);
      importFloor = Infinity;
      const tombstones = await store.getAll<Tombstone>('tombstones');
      const hold = clock.deviceNow() < noteBackoff && !opts.verify;
      if (opts.verify) clearFileBackoffs();

      const { outNotes, localOnly } = collectOutgoing(store.notes(), after, hold, textStates);
      const outCols = hold ? [] : store.collections().filter((c) => changeTime(c) > after);
      const outTombs = tombstones.filter((tb) => tb.at > after);

      // Large uploads go in several requests, each small enough to finish well
      // within the time-out. Folders and tombstones are few and go first, so
      // notes never arrive before the folders they sit in.
      const noteBatches = splitBatches(outNotes, approxSize);
      const tombBatches = splitBatches(outTombs, () => 64, 5000);
      const rounds = Math.max(1, noteBatches.length, tombBatches.length);
      const localTombs = new Map(tombstones.map((tb) => [tb.id, tb.at]));
      let quota = false;
      let received = 0;
      let skipped = 0;
      let inNoteCount = 0;
      let inColCount = 0;
      let sent = 0;
      const refused: Refusal[] = [];
      const sentNotes: Note[] = [];
      const firstPull = conn.pulled === 0;
      let pulled = conn.pulled;
      let lastNow: number | null = null;
      let measured: number | null = null;

      for (let round = 0; round < rounds; round++) {
        // Later requests send the records as they are now: the merge of an
        // earlier answer may have replaced them.
        const batch = quota ? [] : (noteBatches[round] ?? []).map((n) => store.noteById(n.id) ?? n).filter((n) => !isLocalOnly(n));
        const cols = round === 0 && !quota ? outCols : [];
        const tombs = tombBatches[round] ?? [];
        let sendNotes: unknown[] = batch;
        let sendCols: unknown[] = cols;
        if (enc === 'on' && encryption.seal) {
          const sealed = await encryption.seal(batch, cols);
          sendNotes = sealed.notes;
          sendCols = sealed.collections;
        }
        const t0 = clock.deviceNow();
        const last = round === rounds - 1;
        const ans =
          (await api.sync(
            conn.url,
            conn.token,
            {
              since: pulled,
              counts: last && (firstPull || !!opts.verify),
              localOnly,
              notes: sendNotes,
              collections: sendCols,
              tombstones: tombs,
              session: SESSION,
            },
            !!opts.urgent,
          )) ?? {};

        if (ans.quota === true) {
          quota = true;
          encryption.uploadsAccepted?.(false);
          if (noteBackoff === 0) notify(t('На сервері закінчилося місце для нотаток. Нові зміни лишаються на цьому пристрої та надішлються, коли місце з’явиться'));
          noteBackoff = clock.deviceNow() + NOTE_BACKOFF_MS;
        } else {
          encryption.uploadsAccepted?.(true);
          if (batch.length + cols.length > 0) noteBackoff = 0;
        }
        sent += batch.length + cols.length + tombs.length;
        if (ans.quota !== true) sentNotes.push(...batch);
        skipped += Number(ans.skipped ?? 0) || 0;
        refused.push(...readRefused(ans.refused));

        let inNotes: unknown[] = Array.isArray(ans.notes) ? ans.notes : [];
        let inCols: unknown[] = Array.isArray(ans.collections) ? ans.collections : [];
        if (enc === 'on' && encryption.open) {
          const opened = await encryption.open(ans);
          inNotes = opened.notes;
          inCols = opened.collections;
          if (opened.failed > 0) notify(t('Не вдалося розшифрувати записів: {n}. Перевірте, що введено правильну фразу', { n: opened.failed }));
        }
        inNoteCount += inNotes.length;
        inColCount += inCols.length;

        const now = typeof ans.now === 'number' && Number.isFinite(ans.now) ? ans.now : null;
        if (now !== null) {
          measured = now - (t0 + clock.deviceNow()) / 2;
          lastNow = now;
        }
        received += await applyIncoming(inNotes, inCols, Array.isArray(ans.tombstones) ? ans.tombstones : [], localTombs, conn.pushed);
        if (now !== null) {
          pulled = Math.max(0, now - 5000);
          // What this answer brought is merged and written: a failure in a
          // later request need not download it again.
          const cur = readConnection();
          if (cur && cur.url === conn.url && cur.token === conn.token && round < rounds - 1) saveConnection({ ...cur, pulled });
        }

        if (ans.counts && typeof ans.counts === 'object') {
          const all = store.notes();
          const counts = { notes: Number(ans.counts.notes ?? 0), collections: Number(ans.counts.collections ?? 0) };
          patchStatus({ check: folderCheck(counts, all.filter((n) => !isLocalOnly(n)).length, store.collections()) });
        }
      }
      uploadAccepted = !quota;
      if (firstPull) notify(t('Підключено. Отримано нотаток: {length}, тек: {length2}', { length: inNoteCount, length2: inColCount }));

      const cur = readConnection();
      if (cur && cur.url === conn.url && cur.token === conn.token) {
        const oldSkew = cur.skew ?? 0;
        const skew = measured === null ? oldSkew : effectiveSkew(measured);
        clock.setClockSkew(skew);
        const jump = Math.abs(skew - oldSkew) > 2000;
        const next: SyncConnection = {
          ...cur,
          pulled: lastNow === null ? cur.pulled : pulled,
          // Only when every request of the run was accepted: otherwise the
          // rest goes again next time (what did arrive merges to no change).
          // Records imported while this run was under way wait for the next one.
          pushed: jump ? 0 : hold || quota ? Math.min(cur.pushed, importFloor) : Math.min(start, importFloor),
          skew,
        };
        if (!quota) {
          const r = noteRefusals(cur.refused, sentNotes, refused, (id) => !!store.noteById(id));
          if (r) next.refused = r;
          else delete next.refused;
        }
        saveConnection(next);
        if (jump) rerun = true;
      }
      const refusedNotes = refused.filter((r) => r.kind === 'note');
      if (refusedNotes.length) {
        const names = refusedNotes.map((r) => {
          const n = store.noteById(r.id);
          return '«' + (n ? displayTitle(n, { translate: t }) : r.id) + '»';
        });
        notify(t('Сервер не прийняв нотатки, вони лишаються лише на цьому пристрої: {names}', { names: names.join(', ') }));
      }

      patchStatus({
        status: 'idle',
        last: clock.deviceNow(),
        sent,
        received,
      });
      markTokenAccepted(conn.token);
      successfulRuns.value += 1;
      recomputePending();
      if (filesPending) void uploadFiles();
      for (const fn of afterSuccessfulRun.peek()) {
        try {
          fn();
        } catch (err) {
          console.error('after-sync hook failed', err);
        }
      }
      // An older server names no notes, only how many it skipped.
      if (!quota && skipped > 0 && !refused.length) notify(t('Не синхронізовано великих нотаток: {skipped}', { skipped }));
    } catch (err) {
      if (!uploadAccepted) encryption.uploadsAccepted?.(false);
      const status = statusOf(err);
      console.error('sync run failed', err);
      if (status === 409 && (await Promise.resolve(encryption.state()).catch(() => 'off')) !== 'on') {
        encryption.refetchKeybag?.();
        setTimeout(() => void runSync(), 500);
      }
      const stored = readConnection();
      if (status === 401 && stored && stored.token === conn.token) {
        // The server no longer knows this device, or never took the key just
        // typed in. The notes stay; only the key goes.
        const wrongKey = isUntriedToken(conn.token);
        disconnect();
        patchStatus({ error: t(wrongKey ? WRONG_KEY : TOKEN_REVOKED) });
      } else {
        patchStatus({ status: 'error', error: friendlyError(err) });
      }
    } finally {
      inProgress = false;
      syncRunning.value = false;
      recomputePending();
      if (rerun) {
        rerun = false;
        scheduleSync(1000);
      }
    }
  }

  /** Merges an answer into the state and the database; returns the number of changes. */
  async function applyIncoming(
    notes: readonly unknown[],
    collections: readonly unknown[],
    tombstones: readonly unknown[],
    localTombstones: ReadonlyMap<string, number>,
    pushed: number,
  ): Promise<number> {
    if (!notes.length && !collections.length && !tombstones.length) return 0;
    // typing still held by the open editor joins the merge as a local edit
    store.takeLiveText();
    const r = mergeIncoming(
      {
        notes: store.notes(),
        collections: store.collections(),
        incomingNotes: notes,
        incomingCollections: collections,
        incomingTombstones: tombstones,
        localTombstones,
        pushed,
      },
      { texts: textStates, appNow: clock.appNow, diaryMerge: diaryMergePoint.peek() },
    );
    // A failed write fails the run; `pulled` has not moved, so the same
    // changes come again next time.
    const written = store.apply({
      origin: 'sync',
      allNotes: r.notes,
      allCollections: r.collections,
      notes: r.writeNotes,
      collections: r.writeCollections,
      removedNotes: r.deletedNotes,
      removedCollections: r.deletedCollections,
      tombstones: r.tombstones,
    });
    for (const c of r.conflicts) {
      store.createNote({ title: conflictTitle(c.title, t), text: c.text, collectionId: c.collectionId, tags: c.tags });
    }
    await written;

    if (r.deletedNotes.length) {
      const gone = new Set(r.deletedNotes);
      state.tabs.value = state.tabs.peek().filter((id) => !gone.has(id));
      const sel = state.selectedId.peek();
      if (sel && gone.has(sel)) state.selectedId.value = null;
    }
    const view = state.view.peek();
    if (view.kind === 'folder' && !r.collections.some((c) => c.id === view.id)) state.view.value = { kind: 'folder', id: INBOX };
    return r.count;
  }

  // ---------------------------------------------------------------------------
  // Files

  function markFilesPending(): void {
    filesPending = true;
    scheduleSync();
  }

  async function blobToBase64(blob: Blob): Promise<string> {
    return bytesToBase64(new Uint8Array(await blob.arrayBuffer()));
  }

  /** Uploads the files not yet on the server, honouring the per-kind back-offs. */
  async function uploadFiles(): Promise<void> {
    if (uploading) return;
    const conn = configuredConnection();
    if (!conn) return;
    uploading = true;
    filesPending = false;
    const encryption = encryptionPoint.peek();
    let waiting = false;
    try {
      const enc = await encryption.state();
      const all = await store.getAll<FileRecord & { refused?: boolean }>('files');
      const todo = all.filter((f) => f.synced !== true && f.refused !== true);
      for (const rec of todo) {
        const kind = fileKind(rec.type || '', enc === 'on');
        if (clock.deviceNow() < fileBackoff[kind]) {
          waiting = true;
          continue;
        }
        let body: { id: string; mime: string; data: string };
        if (enc === 'on' && encryption.encryptFile) body = { id: rec.id, mime: ENC_MIME, data: await encryption.encryptFile(rec) };
        else body = { id: rec.id, mime: rec.type || 'application/octet-stream', data: await blobToBase64(rec.blob) };
        try {
          await api.filesPut(conn.url, conn.token, body);
          fileBackoff[kind] = 0;
          // Encryption switched on while this upload ran: the record has been
          // marked for sending again sealed, and this plain copy does not count.
          if ((await encryption.state()) === enc) await store.putMany('files', [{ ...rec, synced: true }]);
        } catch (err) {
          const what = uploadFailure(statusOf(err), body.data.length, rec.type || '');
          if (what === 'stop') {
            waiting = true;
            break;
          }
          if (what === 'backoff') {
            if (!(clock.deviceNow() < fileBackoff[kind])) notify(t('{reason}. Файл лишається на цьому пристрої та надішлеться, коли місце з’явиться', { reason: (err as Error).message }));
            fileBackoff[kind] = clock.deviceNow() + FILE_BACKOFF_MS;
            waiting = true;
          } else if (what === 'refused') {
            // The server will never take this file. It is not reported as sent:
            // it keeps a visible "not sent" mark and is not offered again.
            await store.putMany('files', [{ ...rec, refused: true }]);
            notify(t('Сервер не прийняв файл, він лишається лише на цьому пристрої') + ': ' + (err as Error).message);
          }
        }
      }
      refusedFiles.value = (await store.getAll<FileRecord & { refused?: boolean }>('files')).filter((f) => f.refused === true && f.synced !== true).length;
      encryption.afterUpload?.();
    } catch (err) {
      console.error('file upload failed', err);
      waiting = true;
    } finally {
      if (waiting) filesPending = true;
      uploading = false;
    }
  }

  /** A file referenced by a note but missing on this device, from the server. */
  async function fetchServerFile(id: string): Promise<Blob | null> {
    const conn = configuredConnection();
    if (!conn) return null;
    try {
      const ans = await api.filesGet(conn.url, conn.token, id);
      if (!ans || typeof ans.data !== 'string') return null;
      const encryption = encryptionPoint.peek();
      if (ans.mime === ENC_MIME) return encryption.decryptFile ? await encryption.decryptFile(id, ans.data) : null;
      const bytes = base64ToBytes(ans.data);
      return new Blob([bytes as BlobPart], { type: typeof ans.mime === 'string' ? ans.mime : 'application/octet-stream' });
    } catch (err) {
      console.error('file fetch failed', err);
      return null;
    }
  }

  // ---------------------------------------------------------------------------
  // User actions

  /** "Download and send everything again" (the command asks first). */
  async function resendEverything(): Promise<void> {
    const c = readConnection();
    if (!c) return;
    saveConnection({ ...c, pulled: 0, pushed: 0 });
    await runSync({ verify: true });
  }

  /** The note details switch "Sync with the server". */
  async function setNoteSynced(id: string, on: boolean): Promise<void> {
    const note = store.noteById(id);
    if (!note) return;
    const meta = { ...(note.meta ?? {}) };
    if (on) delete meta.localOnly;
    else meta.localOnly = true;
    store.updateNote(id, { meta });
    if (on) scheduleSync(500);
  }

  /** The app-clock skew in force (for diagnostics in the dialog). */
  function currentSkew(): number {
    return clock.clockSkew();
  }

  /** Whether trashed notes may be deleted for ever now (see the database's sync guard). */
  function trashPurgeAllowed(): boolean {
    if (!configuredConnection()) return true;
    return successfulRuns.peek() > 0 && clock.deviceNow() - syncStatus.peek().last <= 300_000;
  }

  function engineBusy(): boolean {
    return inProgress;
  }

  const engine = {
    successfulRuns,
    refusedFiles,
    recomputePending,
    scheduleSync,
    cancelScheduledSync,
    runSync,
    applyIncoming,
    markFilesPending,
    uploadFiles,
    fetchServerFile,
    resendEverything,
    setNoteSynced,
    currentSkew,
    trashPurgeAllowed,
    engineBusy,
    /** Marks this page's own changes for the next run; returns the undo. */
    watchChanges(): () => void {
      return notes.observeChanges((c) => {
        if (c.origin === 'import') {
          let oldest = Infinity;
          for (const r of [...(c.notes ?? []), ...(c.collections ?? [])]) if (typeof r.updated === 'number' && r.updated < oldest) oldest = r.updated;
          if (oldest < importFloor) {
            importFloor = oldest;
            // kept in the connection too, so a reload before the next run still sends them
            const saved = readConnection();
            if (saved && saved.pushed > oldest) saveConnection({ ...saved, pushed: oldest });
          }
        }
        const delay = outgoingDelay(c);
        if (delay !== null) engine.scheduleSync(delay);
      });
    },
    /** Stops the engine's timer and its part in the connection's back-off reset. */
    dispose(): void {
      cancelScheduledSync();
      stopBackoffReset();
    },
  };
  return engine;
}

export type SyncEngine = ReturnType<typeof createSyncEngine>;

let running: SyncEngine | null = null;

/** Start-up registers the page's engine; the views and the module reach it here. */
export function installSyncEngine(engine: SyncEngine | null): void {
  running = engine;
}

export function syncEngine(): SyncEngine {
  if (!running) throw new Error('the sync engine has not been started');
  return running;
}
