import { t } from '../base/i18n';
import { addressProblem } from './lib/address';
import { friendlyErrorWith, httpErrorMessage, ServerError, UNAUTHORIZED } from './lib/errors';
import { keepaliveAllowed } from './lib/keepalive';
import { configuredConnection } from './connection';

// The one way the UI talks to the sync server: JSON over HTTPS with a bearer
// device token, a fixed time-out, and one way of turning failures into text.

export const CALL_TIMEOUT_MS = 20_000;

export interface CallOptions {
  method?: 'GET' | 'POST';
  body?: unknown;
  token?: string;
  keepalive?: boolean;
}

export async function serverCall<T = Record<string, unknown>>(base: string, path: string, opts: CallOptions = {}): Promise<T | null> {
  const method = opts.method ?? 'POST';
  const root = base.replace(/\/+$/, '');
  if (opts.token) {
    // A device token is a credential: it never travels in the clear beyond this machine.
    const problem = addressProblem(root);
    if (problem) throw new Error(t(problem));
  }
  const ctrl = new AbortController();
  const timer = setTimeout(() => ctrl.abort(), CALL_TIMEOUT_MS);
  try {
    const body = method === 'GET' ? undefined : JSON.stringify(opts.body === undefined ? {} : opts.body);
    const headers: Record<string, string> = { 'content-type': 'application/json' };
    if (opts.token) headers.authorization = 'Bearer ' + opts.token;
    const init: RequestInit = { method, headers, body, signal: ctrl.signal };
    if (opts.keepalive && keepaliveAllowed(body)) init.keepalive = true;
    const res = await fetch(root + path, init);
    if (res.status === 401) throw new ServerError(t(UNAUTHORIZED), 401);
    const text = await res.text();
    let data: unknown = null;
    if (text) {
      try {
        data = JSON.parse(text);
      } catch {
        data = null;
      }
    }
    if (res.status < 200 || res.status > 299) throw new ServerError(httpErrorMessage(res.status, data, t), res.status);
    return data as T | null;
  } finally {
    clearTimeout(timer);
  }
}

export function friendlyError(err: unknown): string {
  return friendlyErrorWith(err, t);
}

// Guarded calls: each reads the connection at the moment of the call and
// fails with its own message without one.

type Body = Record<string, unknown> | undefined;

function guarded(message: string, defaultMethod: (body: Body) => 'GET' | 'POST') {
  return <T = Record<string, unknown>>(path: string, body?: Body): Promise<T | null> => {
    const c = configuredConnection();
    if (!c) return Promise.reject(new Error(t(message)));
    return serverCall<T>(c.url, path, { method: defaultMethod(body), body, token: c.token });
  };
}
const getWithoutBody = (body: Body) => (body === undefined ? 'GET' : 'POST');

export const adminCall = guarded('Спершу увійдіть у профіль', getWithoutBody);
export const calendarCall = guarded('Для імпорту календаря увійдіть у профіль (Налаштування → Профіль)', () => 'POST');
export const aiCall = guarded('Синхронізацію не підключено', getWithoutBody);
export const versionsCall = guarded('Історія версій доступна після підключення синхронізації', () => 'POST');
export const devicesCall = guarded('Синхронізацію не підключено', getWithoutBody);

/** Usage: no call and no error without a connection. */
export async function usageCall<T = Record<string, unknown>>(): Promise<T | null> {
  const c = configuredConnection();
  if (!c) return null;
  return serverCall<T>(c.url, '/usage', { method: 'GET', token: c.token });
}

/** The bearer call of the current connection; used by the engine's own endpoints. */
export function connectedCall<T = Record<string, unknown>>(path: string, opts: CallOptions = {}): Promise<T | null> {
  const c = configuredConnection();
  if (!c) return Promise.reject(new Error(t('Синхронізацію не підключено')));
  return serverCall<T>(c.url, path, { ...opts, token: c.token });
}

// The endpoint catalogue, typed. Fields are those the client reads.

export interface SyncAnswer {
  notes?: unknown[];
  collections?: unknown[];
  tombstones?: unknown[];
  entries?: unknown[];
  now?: number;
  counts?: { notes?: number; collections?: number };
  quota?: boolean;
  skipped?: number;
  /** Records the server did not store: `{ id, kind, reason }`. */
  refused?: unknown[];
}
export interface UserInfo {
  id: string;
  email: string;
  gname?: string;
  gphoto?: string;
  admin?: boolean;
}
export interface DeviceInfo {
  id: string;
  name: string;
  last_seen: number;
}
export interface VersionInfo {
  id: string;
  saved: number;
  len: number;
  title: string;
  preview: string;
}
export interface AdminState {
  open: boolean;
  admins: string[];
  allowed: string[];
  users: unknown[];
}

type Prefs = Record<string, { v: unknown; t: number }>;

const post = <T>(base: string, path: string, body: unknown, token?: string, keepalive?: boolean) =>
  serverCall<T>(base, path, { method: 'POST', body, token, keepalive });
const get = <T>(base: string, path: string, token?: string) => serverCall<T>(base, path, { method: 'GET', token });

/** Every endpoint the UI calls; `base` is the server address, `token` the device token. */
export const endpoints = {
  sync: (
    base: string,
    token: string,
    body: { since: number; counts: boolean; localOnly: string[]; notes: unknown[]; collections: unknown[]; tombstones: unknown[]; session?: string },
    keepalive = false,
  ) =>
    post<SyncAnswer>(base, '/sync', body, token, keepalive),
  filesPut: (base: string, token: string, body: { id: string; mime: string; data: string }) => post<Record<string, never>>(base, '/files/put', body, token),
  filesGet: (base: string, token: string, id: string) => post<{ mime?: string; data?: string }>(base, '/files/get', { id }, token),
  profileSync: (base: string, token: string, prefs: Prefs) => post<{ prefs?: Prefs }>(base, '/profile/sync', { prefs }, token),
  pairCreate: (base: string, token: string) => post<{ code: string; expires: number }>(base, '/pair/create', {}, token),
  pairClaim: (base: string, code: string, name: string) => post<{ token: string }>(base, '/pair/claim', { code, name }),
  authConfig: (base: string) => get<{ enabled?: boolean; googleClientId?: string; e2eDefault?: boolean }>(base, '/auth/config'),
  authGoogle: (base: string, idToken: string, name: string) => post<{ token: string; user: UserInfo; prefs?: Prefs }>(base, '/auth/google', { idToken, name }),
  authDeviceStart: (base: string, name: string) => post<{ deviceCode: string; userCode: string; expires: number }>(base, '/auth/device/start', { name }),
  authDevicePoll: (base: string, deviceCode: string) => post<{ status: string; token?: string }>(base, '/auth/device/poll', { deviceCode }),
  authDeviceApprove: (base: string, userCode: string, idToken: string) => post<Record<string, never>>(base, '/auth/device/approve', { userCode, idToken }),
  me: (base: string, token: string) => get<{ user: UserInfo; prefs?: Prefs }>(base, '/me', token),
  devices: (base: string, token: string) => get<{ devices: DeviceInfo[]; current: string }>(base, '/devices', token),
  devicesRevoke: (base: string, token: string, id: string) => post<Record<string, never>>(base, '/devices/revoke', { id }, token),
  profileDelete: (base: string, token: string) => post<Record<string, never>>(base, '/profile/delete', { confirm: true }, token),
  e2eKeybag: (base: string, token: string) => get<{ keybag: unknown }>(base, '/e2e/keybag', token),
  e2eEnable: (base: string, token: string, keybag: unknown) => post<Record<string, never>>(base, '/e2e/enable', { keybag }, token),
  e2ePurge: (base: string, token: string) => post<Record<string, never>>(base, '/e2e/purge', {}, token),
  shareCreate: (base: string, token: string, body: { noteId: string; title: string; text: string; ttlDays: number }) =>
    post<{ token: string; expires: number; needFiles?: string[] }>(base, '/share/create', body, token),
  shareFile: (base: string, token: string, body: { token: string; id: string; mime: string; data: string }) => post<Record<string, never>>(base, '/share/file', body, token),
  shareRevoke: (base: string, token: string, noteId: string) => post<Record<string, never>>(base, '/share/revoke', { noteId }, token),
  shareGet: (base: string, shareToken: string) => post<{ title: string; created: number; text: string; images?: Record<string, unknown> }>(base, '/share/get', { token: shareToken }),
  versions: (base: string, token: string, id: string) => post<{ versions: VersionInfo[] }>(base, '/versions', { id }, token),
  versionsGet: (base: string, token: string, id: string, noteId: string) => post<{ title: string; text: string; saved: number }>(base, '/versions/get', { id, noteId }, token),
  versionsSave: (base: string, token: string, noteId: string, title: string, text: string) => post<Record<string, never>>(base, '/versions/save', { noteId, title, text }, token),
  usage: (base: string, token: string) => get<{ used: unknown; limits: unknown; limitBytes: number; database: unknown }>(base, '/usage', token),
  adminState: (base: string, token: string) => get<AdminState>(base, '/admin/state', token),
  adminAllow: (base: string, token: string, email: string) => post<AdminState>(base, '/admin/allow', { email }, token),
  adminUnallow: (base: string, token: string, email: string) => post<AdminState>(base, '/admin/unallow', { email }, token),
  adminOpen: (base: string, token: string, open: boolean) => post<AdminState>(base, '/admin/open', { open }, token),
  adminRole: (base: string, token: string, id: string, admin: boolean) => post<AdminState>(base, '/admin/role', { id, admin }, token),
  adminLimitsGet: (base: string, token: string) => get<{ limits: unknown }>(base, '/admin/limits', token),
  adminLimitsSet: (base: string, token: string, limits: unknown) => post<{ limits: unknown }>(base, '/admin/limits', { limits }, token),
  pushKey: (base: string) => get<{ key: string }>(base, '/push/key'),
  pushSubscribe: (base: string, token: string, subscription: unknown) => post<Record<string, never>>(base, '/push/subscribe', subscription, token),
  pushUnsubscribe: (base: string, token: string, endpoint: string) => post<Record<string, never>>(base, '/push/unsubscribe', { endpoint }, token),
  pushEvents: (base: string, token: string, items: unknown[]) => post<Record<string, never>>(base, '/push/events', { items }, token),
  aiState: (base: string, token: string) => get<{ config: unknown; grants: unknown; log: unknown; encrypted: boolean }>(base, '/ai/state', token),
  aiConfig: (base: string, token: string, config: unknown) => post<{ config: unknown }>(base, '/ai/config', { config }, token),
  aiLog: (base: string, token: string) => get<{ log: unknown }>(base, '/ai/log', token),
  aiCode: (base: string, token: string) => post<{ code: string }>(base, '/ai/code', {}, token),
  aiKey: (base: string, token: string, name: string) => post<{ token: string }>(base, '/ai/key', { name }, token),
  aiRevoke: (base: string, token: string, id: string) => post<Record<string, never>>(base, '/ai/revoke', { id }, token),
  icsFetch: (base: string, token: string, url: string) => post<{ text: string }>(base, '/ics/fetch', { url }, token),
};

/** `/version`: fetched directly, no body, no time-out, no cache; null for any failure. */
export async function fetchServerVersion(base: string): Promise<string | null> {
  try {
    const res = await fetch(base.replace(/\/+$/, '') + '/version', { cache: 'no-store' });
    if (!res.ok) return null;
    const data = (await res.json()) as { version?: unknown };
    return typeof data?.version === 'string' ? data.version : null;
  } catch {
    return null;
  }
}
