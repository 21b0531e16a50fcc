import { signal } from '@preact/signals';
import { setClockSkew } from '../base/clock';
import { readJsonPref, readPref, removePref, writeJsonPref } from '../base/prefs';
import { readProfileRegistry } from '../notes/database';
import { connectRecord, isConfigured, normalizeAddress, parseConnection, type SyncConnection } from './lib/address';
import { initialStatus, type SyncStatus } from './lib/status';

/** Whether the sync dialog is open. */
export const syncDialogOpen = signal(false);

// The stored connection of the active profile to a sync server, and the one
// observable sync status that the frame, lists and dialogs read.

export const DEFAULT_SERVER = normalizeAddress(__QUELVO_DEFAULT_SERVER__);
export const WEB_APP = __QUELVO_WEB_APP__;

/** The active profile's id, or null for the guest; fixed for the life of the page. */
export const profileId: string | null = (() => {
  try {
    return readProfileRegistry().active ?? null;
  } catch {
    return null;
  }
})();

/** Preferences key of this page's connection: per signed-in profile, one for the guest. */
export const CONNECTION_KEY = profileId ? `tavlet.sync.${profileId}` : 'tavlet.sync';

export const syncStatus = signal<SyncStatus>(initialStatus(DEFAULT_SERVER));
/** True while a sync run is in progress. */
export const syncRunning = signal(false);

export function patchStatus(patch: Partial<SyncStatus>): void {
  syncStatus.value = { ...syncStatus.peek(), ...patch };
}

export function readConnection(): SyncConnection | null {
  return parseConnection(readJsonPref<unknown>(CONNECTION_KEY, null));
}

export function configuredConnection(): SyncConnection | null {
  const c = readConnection();
  return isConfigured(c) ? c : null;
}

export function saveConnection(c: SyncConnection): void {
  writeJsonPref(CONNECTION_KEY, c);
}

/** Quota back-offs live with the engine; connecting and disconnecting clear them. */
const backoffResets: (() => void)[] = [];
export function onBackoffReset(fn: () => void): () => void {
  backoffResets.push(fn);
  return () => {
    const i = backoffResets.indexOf(fn);
    if (i >= 0) backoffResets.splice(i, 1);
  };
}
function clearBackoffs(): void {
  for (const fn of backoffResets) fn();
}

/** Applies the stored skew and brings the status in line with the stored record. */
export function refreshConnectionState(): void {
  const c = readConnection();
  setClockSkew(c?.skew ?? 0);
  const configured = isConfigured(c);
  const cur = syncStatus.peek();
  let status = cur.status;
  if (configured && status === 'off') status = 'idle';
  if (!configured) status = 'off';
  patchStatus({ configured, url: c && configured ? c.url : DEFAULT_SERVER, status, pending: configured ? cur.pending : 0 });
}

/**
 * Connects this device. Throws (with the reason in the interface language
 * once translated by the caller) when the address or token is unusable.
 */
export function connect(url: string, token: string): SyncConnection {
  const rec = connectRecord(readConnection(), url, token);
  if ('error' in rec) throw new Error(rec.error);
  clearBackoffs();
  saveConnection(rec);
  untriedToken = rec.token;
  refreshConnectionState();
  return rec;
}

// A key just typed in that no server has accepted yet. When the server
// refuses it, the person mistyped it; it was never valid, so it cannot have
// stopped being valid.
let untriedToken: string | null = null;

/** Whether `token` was entered on this page and no run has yet been accepted with it. */
export function isUntriedToken(token: string): boolean {
  return untriedToken !== null && untriedToken === token;
}

/** A run went through: the key it used is known to work. */
export function markTokenAccepted(token: string): void {
  if (untriedToken === token) untriedToken = null;
}

/** "Turn off on this device": the notes on the device stay as they are. */
export function disconnect(): void {
  clearBackoffs();
  removePref(CONNECTION_KEY);
  patchStatus({ status: 'off', error: '', check: null });
  refreshConnectionState();
}

/** The server address shown beside server features; empty without a connection. */
export function serverBaseForDisplay(): string {
  const c = configuredConnection();
  return c ? c.url.replace(/\/+$/, '') : '';
}

/** Raw stored text, for tests and diagnostics. */
export function storedConnectionText(): string | null {
  return readPref(CONNECTION_KEY);
}
