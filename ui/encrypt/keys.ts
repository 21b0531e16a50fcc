import { signal } from '@preact/signals';
import { deviceNow } from '../base/clock';
import { t } from '../base/i18n';
import { readJsonPref, readPref, removePref, writeJsonPref, writePref } from '../base/prefs';
import { state } from '../base/state';
import type { Collection, FileRecord, Note } from '../base/lib/records';
import * as database from '../notes/database';
import { endpoints, type SyncAnswer } from '../sync/api';
import { configuredConnection, patchStatus, profileId, readConnection, saveConnection, syncStatus } from '../sync/connection';
import { syncEngine, type EncryptionHooks, type EncryptionState } from '../sync/engine';
import { base64ToBytes, bytesToBase64 } from '../sync/lib/base64';
import * as e2e from '../sync/lib/e2e';
import { settingsSync } from '../sync/settingsSync';

// The encryption of this profile on this device: whether it is on, the data
// key, which server entries this device has merged, and the purge of the
// server's readable copies. The engine asks for it through the encryption
// point; the dialog calls the actions at the end of this file.

const SUFFIX = profileId ?? 'guest';
const KEY_PREF = 'tavlet.e2e.key.' + SUFFIX;
const SEEN_PREF = 'tavlet.e2e.seen.' + SUFFIX;
const PURGE_PREF = 'tavlet.e2e.purge.' + SUFFIX;
const DISMISSED_PREF = 'tavlet.e2e.dismissed.' + SUFFIX;
/**
 * Set once this device has seen a key bag for the profile. A key bag is never
 * taken back, so a server that later answers without one is not believed:
 * the device locks instead of sending the notes in the clear.
 */
const KNOWN_PREF = 'tavlet.e2e.known.' + SUFFIX;

export type DialogFace = 'setup' | 'unlock' | 'manage' | 'recovery';

export const encState = signal<EncryptionState>(readPref(KEY_PREF) ? 'on' : 'off');
export const suggest = signal(false);
/** The face the encryption dialog shows, or null when it is closed. */
export const dialogFace = signal<DialogFace | null>(null);
/** The recovery key the dialog shows right after switching on. */
export const freshRecoveryKey = signal<string | null>(null);

/** The key in use; WebCrypto will not hand its bytes back to any script. */
let dataKey: CryptoKey | null = null;
let settled = false;
let settling: Promise<EncryptionState> | null = null;
/** Why the device is locked when it is not a missing key. */
let lockReason: string | null = null;
/** Entries of the upload in flight: note id → entry id. */
const pending = new Map<string, string>();

type Seen = Record<string, string[]>;

function readSeen(): Seen {
  const v = readJsonPref<unknown>(SEEN_PREF, {});
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Seen) : {};
}

function storedKeyBytes(): Uint8Array | null {
  const text = readPref(KEY_PREF);
  if (!text) return null;
  try {
    const raw = base64ToBytes(text);
    if (raw.length === e2e.KEY_BYTES) return raw;
  } catch {
    // falls through: a value that is no key is removed
  }
  removePref(KEY_PREF);
  return null;
}

function forgetKey(): void {
  dataKey = null;
  removePref(KEY_PREF);
  removePref(SEEN_PREF);
}

async function keepKey(raw: Uint8Array): Promise<void> {
  dataKey = await e2e.importDataKey(raw);
  writePref(KEY_PREF, bytesToBase64(raw));
  writePref(KNOWN_PREF, '1');
  lockReason = null;
  encState.value = 'on';
  settled = true;
}

async function loadStoredKey(): Promise<boolean> {
  const raw = storedKeyBytes();
  if (!raw) return false;
  try {
    dataKey = await e2e.importDataKey(raw);
    return true;
  } catch {
    forgetKey();
    return false;
  }
}

function lock(reason: string | null): EncryptionState {
  lockReason = reason;
  encState.value = 'locked';
  settled = true;
  return 'locked';
}

// ---------------------------------------------------------------------------
// The state for a sync run: settled from the server's key bag once per start

async function settle(): Promise<EncryptionState> {
  const conn = configuredConnection();
  if (!conn) return encState.peek();
  let raw: unknown;
  try {
    raw = (await endpoints.e2eKeybag(conn.url, conn.token))?.keybag ?? null;
  } catch (err) {
    // Unsettled: the next run asks again. A device that had its key goes on with it.
    console.warn('key bag request failed', err);
    if (encState.peek() === 'on' && !dataKey && !(await loadStoredKey())) encState.value = readPref(KNOWN_PREF) ? 'locked' : 'off';
    return encState.peek();
  }
  if (raw === null) {
    if (readPref(KNOWN_PREF) === '1') {
      return lock('Сервер повідомляє, що шифрування для профілю вимкнено, хоча цей пристрій знає його ключ. Нотатки не надсилаються, доки це не з’ясується');
    }
    forgetKey();
    encState.value = 'off';
    settled = true;
    void maybeSuggest();
    return 'off';
  }
  writePref(KNOWN_PREF, '1');
  const bag = e2e.parseKeybag(raw);
  if (!bag) return lock('Сервер надіслав пошкоджені дані шифрування. Нотатки не надсилаються');
  const stored = storedKeyBytes();
  if (stored) {
    const key = await e2e.verifyKey(stored, bag);
    if (key) {
      dataKey = key;
      lockReason = null;
      encState.value = 'on';
      settled = true;
      return 'on';
    }
  }
  forgetKey();
  return lock(null);
}

async function maybeSuggest(): Promise<void> {
  if (!profileId || readPref(DISMISSED_PREF) === '1') return;
  const conn = configuredConnection();
  if (!conn) return;
  try {
    const cfg = await endpoints.authConfig(conn.url);
    if (cfg?.e2eDefault === true && encState.peek() === 'off') {
      suggest.value = true;
      dialogFace.value = 'setup';
    }
  } catch {
    // a suggestion is not worth an error
  }
}

export function runState(): Promise<EncryptionState> | EncryptionState {
  if (settled) return encState.peek();
  if (!settling) settling = settle().finally(() => (settling = null));
  return settling;
}

// ---------------------------------------------------------------------------
// Sealing and opening what a run sends and receives

function reminderTime(n: Note): number | null {
  const r = n.meta && typeof n.meta === 'object' ? (n.meta as Record<string, unknown>).remind : undefined;
  if (!r || typeof r !== 'object') return null;
  const { at, fired } = r as { at?: unknown; fired?: unknown };
  return typeof at === 'number' && Number.isFinite(at) && fired !== true ? at : null;
}

function needKey(): CryptoKey {
  if (!dataKey) throw new Error('no key');
  return dataKey;
}

export async function seal(notes: Note[], collections: Collection[]): Promise<{ notes: unknown[]; collections: unknown[] }> {
  const key = needKey();
  const seen = readSeen();
  const outNotes = await Promise.all(
    notes.map(async (n) => {
      const eid = e2e.newEntryId();
      pending.set(n.id, eid);
      const entry: Record<string, unknown> = { id: n.id, eid, updated: n.updated, enc: await e2e.sealRecord(key, n), supersedes: seen[n.id] ?? [] };
      const at = reminderTime(n);
      if (at !== null) entry.remind = at;
      return entry;
    }),
  );
  const outCols = await Promise.all(
    collections.map(async (c) => ({ id: c.id, updated: typeof c.updated === 'number' ? c.updated : c.created, enc: await e2e.sealRecord(key, c) })),
  );
  return { notes: outNotes, collections: outCols };
}

export function uploadsAccepted(ok: boolean): void {
  if (ok && pending.size) {
    const seen = readSeen();
    for (const [id, eid] of pending) seen[id] = [eid];
    writeJsonPref(SEEN_PREF, seen);
  }
  pending.clear();
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * Plain records in an answer are ignored: under encryption the server has
 * nothing readable to give, and what it offers in the clear is not trusted.
 * Records that do not open stay on the server unseen, and the key stays: a
 * few damaged records are no reason to drop a key that opened the key bag.
 */
export async function open(answer: SyncAnswer): Promise<{ notes: unknown[]; collections: unknown[]; failed: number }> {
  const entries = Array.isArray(answer.entries) ? answer.entries : [];
  const cols = (Array.isArray(answer.collections) ? answer.collections : []).filter((c) => isObj(c) && typeof c.enc === 'string');
  const key = dataKey;
  if (!key) return { notes: [], collections: [], failed: entries.length + cols.length };
  let failed = 0;
  const opened = await Promise.all(
    entries.map(async (e) => {
      if (!isObj(e) || typeof e.id !== 'string') return null;
      try {
        const rec = await e2e.openRecord(key, e.enc, e.id);
        if (!isObj(rec.meta)) rec.meta = {};
        return { eid: typeof e.eid === 'string' ? e.eid : null, note: rec as unknown as Note };
      } catch {
        return null;
      }
    }),
  );
  const seen = readSeen();
  const merged = new Map<string, Note>();
  for (const o of opened) {
    if (!o) {
      failed++;
      continue;
    }
    const prev = merged.get(o.note.id);
    if (!prev) merged.set(o.note.id, o.note);
    else {
      const m = e2e.mergeEntryVersions(prev, o.note);
      if (m) merged.set(o.note.id, m);
    }
    if (o.eid) {
      const list = seen[o.note.id] ?? [];
      if (!list.includes(o.eid)) seen[o.note.id] = [...list, o.eid];
    }
  }
  if (entries.length) writeJsonPref(SEEN_PREF, seen);
  const folders: unknown[] = [];
  for (const c of cols as Record<string, unknown>[]) {
    try {
      folders.push(await e2e.openRecord(key, c.enc, String(c.id)));
    } catch {
      failed++;
    }
  }
  return { notes: [...merged.values()], collections: folders, failed };
}

export async function encryptFile(rec: FileRecord): Promise<string> {
  const key = needKey();
  return e2e.sealFile(key, rec.id, rec.type || 'application/octet-stream', new Uint8Array(await rec.blob.arrayBuffer()));
}

export async function decryptFile(id: string, data: string): Promise<Blob | null> {
  if (!dataKey) return null;
  try {
    const { mime, bytes } = await e2e.openFile(dataKey, id, data);
    return new Blob([bytes as BlobPart], { type: mime });
  } catch (err) {
    console.warn('an encrypted file did not open', id, err);
    return null;
  }
}

export async function sealSettings(prefs: Record<string, { v: unknown; t: number }>): Promise<Record<string, { v: unknown; t: number }>> {
  const key = needKey();
  const out: Record<string, { v: unknown; t: number }> = {};
  for (const [k, e] of Object.entries(prefs)) out[k] = { v: await e2e.sealSetting(key, k, e.v), t: e.t };
  return out;
}

/** Received settings that open; plain or damaged ones are left out. */
export async function openSettings(prefs: unknown): Promise<Record<string, { v: unknown; t: number }>> {
  const out: Record<string, { v: unknown; t: number }> = {};
  if (!dataKey || !isObj(prefs)) return out;
  for (const [k, e] of Object.entries(prefs)) {
    if (!isObj(e) || typeof e.t !== 'number') continue;
    try {
      out[k] = { v: await e2e.openSetting(dataKey, k, e.v), t: e.t };
    } catch {
      // not sealed by this profile's key: not taken
    }
  }
  return out;
}

/** After a file upload: once everything is on the server sealed, its readable copies go. */
export async function purgeCheck(): Promise<void> {
  if (readPref(PURGE_PREF) !== '1' || encState.peek() !== 'on') return;
  if (syncStatus.peek().pending > 0) return;
  const conn = configuredConnection();
  if (!conn) return;
  try {
    const files = await database.getAll<FileRecord & { refused?: boolean }>('files');
    // A file the server refused is not there sealed: its readable copy may be the only one the server has.
    if (files.some((f) => f.synced !== true)) return;
    await endpoints.e2ePurge(conn.url, conn.token);
    removePref(PURGE_PREF);
  } catch (err) {
    console.warn('purge failed; it is tried again after the next sync', err);
  }
}

export const hooks: EncryptionHooks = {
  state: runState,
  seal,
  open,
  uploadsAccepted,
  refetchKeybag: () => {
    settled = false;
  },
  encryptFile,
  decryptFile,
  afterUpload: () => void purgeCheck(),
  onLocked: () => {
    if (!lockReason) dialogFace.value = 'unlock';
  },
  lockedReason: () => (lockReason ? t(lockReason) : null),
  sealSettings,
  openSettings,
};

// ---------------------------------------------------------------------------
// Actions of the dialog

const TV_REF = /\(tv:([A-Za-z0-9_-]+)\)/g;

/** Files the notes show but this device never downloaded: they must be here before the server's copies go. */
async function fetchMissingFiles(): Promise<void> {
  const have = new Set((await database.getAll<FileRecord>('files')).map((f) => f.id));
  const want = new Set<string>();
  for (const n of state.notes.peek()) for (const m of (n.text ?? '').matchAll(TV_REF)) if (!have.has(m[1])) want.add(m[1]);
  for (const id of want) {
    const blob = await syncEngine().fetchServerFile(id);
    if (!blob) continue;
    const rec: FileRecord = { id, name: '', type: blob.type || 'application/octet-stream', size: blob.size, noteId: null, created: deviceNow(), blob, synced: true };
    await database.putMany('files', [rec]);
  }
}

/** Everything goes to the server again, sealed. */
async function fullResend(): Promise<void> {
  const files = await database.getAll<FileRecord>('files');
  if (files.length) await database.putMany('files', files.map((f) => ({ ...f, synced: false })));
  const engine = syncEngine();
  const c = readConnection();
  if (c) saveConnection({ ...c, pulled: 0, pushed: 0 });
  engine.recomputePending();
  engine.markFilesPending();
  settingsSync().resend();
  void engine.runSync({ verify: true });
}

/** Switches encryption on for the profile; returns the recovery key to show. */
export async function switchOn(passphrase: string, iter = e2e.ITER_CREATE): Promise<string> {
  const conn = configuredConnection();
  if (!conn || !profileId) throw new Error('Шифрування доступне для профілю: спершу увійдіть');
  await syncEngine().runSync();
  await fetchMissingFiles();
  const raw = e2e.newDataKeyBytes();
  const bag = await e2e.makeKeybag(passphrase, raw, iter);
  await endpoints.e2eEnable(conn.url, conn.token, bag);
  await keepKey(raw);
  suggest.value = false;
  await fullResend();
  // Only now: before the re-send is set up, a file upload ending meanwhile
  // would find everything "sent" and purge copies that exist nowhere sealed.
  writePref(PURGE_PREF, '1');
  return e2e.recoveryKey(raw);
}

/** Unlocks this device with the passphrase or the recovery key. */
export async function unlock(input: string): Promise<void> {
  const conn = configuredConnection();
  if (!conn) throw new Error('Спершу увійдіть у профіль');
  const raw = (await endpoints.e2eKeybag(conn.url, conn.token))?.keybag ?? null;
  if (raw === null) throw new Error('Шифрування для цього профілю не ввімкнено');
  const bag = e2e.parseKeybag(raw);
  if (!bag) throw new Error('Сервер надіслав пошкоджені дані шифрування. Нотатки не надсилаються');
  const text = input.trim();
  let key: Uint8Array | null = e2e.parseRecoveryKey(text);
  if (key && !(await e2e.verifyKey(key, bag))) key = null;
  if (!key) key = await e2e.openKeybag(text, bag);
  if (!key) throw new Error('Неправильна фраза або ключ відновлення');
  await keepKey(key);
  patchStatus({ error: '' });
  await fullResend();
}

/** The recovery key of the key this device holds, or null. */
export function currentRecoveryKey(): string | null {
  const raw = encState.peek() === 'on' ? storedKeyBytes() : null;
  return raw ? e2e.recoveryKey(raw) : null;
}

/** The suggested dialog was closed: it is not offered again on this device. */
export function dismissSuggestion(): void {
  if (suggest.peek()) writePref(DISMISSED_PREF, '1');
  suggest.value = false;
}

export function signedIn(): boolean {
  return profileId !== null;
}
