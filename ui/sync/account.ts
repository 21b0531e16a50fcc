import { signal } from '@preact/signals';
import { confirm } from '../base/dialogs';
import { t } from '../base/i18n';
import { notify } from '../base/notices';
import { readPref, removePref, writeJsonPref, writePref } from '../base/prefs';
import { state } from '../base/state';
import { inShell, invoke } from '../base/shell';
import { readProfileRegistry } from '../notes/database';
import { endpoints, friendlyError } from './api';
import { configuredConnection, connect, CONNECTION_KEY, DEFAULT_SERVER, profileId, syncStatus, WEB_APP } from './connection';
import { syncEngine } from './engine';
import { normalizeAddress } from './lib/address';
import { statusOf, WRONG_KEY } from './lib/errors';
import { parseJournal } from './lib/journal';
import { buildLink, linkBase, readLink } from './lib/links';
import { currentUserOf, deviceName, parseUser, seedJournal, switchRegistry, updateUserRecord, type UserRecord } from './lib/profiles';

// Profiles and the ways into one: Google sign-in, the shell's sign-in through
// a browser, connection codes, and signing out. Switching profile changes the
// page's database, so every switch ends in a reload.

const REGISTRY_KEY = 'tavlet.profiles';
/** A notice to show once the page has come back from a reload. */
const AFTER_RELOAD_NOTICE = 'quelvo.notice';

export const currentUser = signal<UserRecord>(currentUserOf(readProfileRegistry()));

export function thisDeviceName(): string {
  return deviceName(typeof navigator === 'undefined' ? '' : navigator.userAgent, inShell, t);
}

/** The address the dialog talks to when nothing else is named: the connection's, else the default server. */
export function statusServer(): string {
  return syncStatus.peek().url || DEFAULT_SERVER;
}

/** Reloading is how a page changes profile; tests may watch for it. */
export let reloadPage = (): void => location.reload();

function noticeAfterReload(text: string): void {
  try {
    sessionStorage.setItem(AFTER_RELOAD_NOTICE, text);
  } catch {
    /* the notice is a courtesy */
  }
}

/** Shows what the previous page asked to be said after its reload. */
export function showNoticeFromReload(): void {
  try {
    const text = sessionStorage.getItem(AFTER_RELOAD_NOTICE);
    if (text) {
      sessionStorage.removeItem(AFTER_RELOAD_NOTICE);
      notify(text);
    }
  } catch {
    /* nothing to show */
  }
}

function saveRegistry(reg: ReturnType<typeof readProfileRegistry>): void {
  writeJsonPref(REGISTRY_KEY, reg);
}

export interface SignInAnswer {
  token: string;
  user: unknown;
  prefs?: unknown;
}

/**
 * Finishes a sign-in. The same profile only gets its new key; another
 * profile becomes active with its keys prepared, and the page reloads into it.
 */
export async function completeSignIn(server: string, answer: SignInAnswer, notice?: string): Promise<void> {
  const user = parseUser(answer.user);
  if (!user || !user.id) throw new Error(t('Помилка сервера'));
  const url = normalizeAddress(server);
  if (user.id === profileId) {
    const reg = updateUserRecord(readProfileRegistry(), user.id, user);
    if (reg) saveRegistry(reg);
    currentUser.value = user;
    connect(url, answer.token);
    if (notice) notify(notice);
    await syncEngine().runSync({ verify: true });
    return;
  }
  const wasGuest = !profileId;
  saveRegistry(switchRegistry(readProfileRegistry(), user.id, user));
  try {
    const journalKey = 'tavlet.prefs.' + user.id;
    const journal = seedJournal(parseJournal(readPref(journalKey) ?? ''), answer.prefs, user, Date.now());
    writeJsonPref(journalKey, journal);
    writePref(journalKey + '.pushed', '0');
    writeJsonPref('tavlet.sync.' + user.id, { url, token: answer.token, pulled: 0, pushed: 0 });
    if (wasGuest) removePref('tavlet.sync');
  } catch (err) {
    console.error('preparing the new profile failed', err);
  }
  if (notice) noticeAfterReload(notice);
  reloadPage();
}

/** Signs out of the active profile: its key goes, its notes stay in its database for the next sign-in. */
export function signOut(): void {
  removePref(CONNECTION_KEY);
  saveRegistry(switchRegistry(readProfileRegistry(), null));
  reloadPage();
}

export async function signOutAsked(): Promise<void> {
  const ok = await confirm(t('Вийти з профілю? Нотатки профілю лишаться на цьому пристрої й знову підтягнуться, коли ви увійдете.'), { ok: t('Вийти') });
  if (ok) signOut();
}

/** The user record from the server, at each start; failures change nothing. */
export async function refreshUser(): Promise<void> {
  const c = configuredConnection();
  if (!c || !profileId) return;
  try {
    const ans = await endpoints.me(c.url, c.token);
    const user = parseUser(ans?.user);
    if (!user || user.id !== profileId) return;
    const reg = updateUserRecord(readProfileRegistry(), profileId, user);
    if (reg) saveRegistry(reg);
    currentUser.value = user;
  } catch {
    /* the next start tries again */
  }
}

const PHOTO_SIZE = 128;

/**
 * The picture at `url` as the profile photo: the centred square drawn at
 * 128 × 128 and kept as a JPEG data address. Fetched without credentials or
 * a referrer, so the photo host learns nothing about this app.
 */
export async function photoFromAddress(url: string): Promise<string> {
  const img = new Image();
  img.crossOrigin = 'anonymous';
  img.referrerPolicy = 'no-referrer';
  img.src = url;
  await img.decode();
  const side = Math.min(img.naturalWidth, img.naturalHeight);
  if (!side) throw new Error('empty image');
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = PHOTO_SIZE;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no canvas');
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(img, Math.floor((img.naturalWidth - side) / 2), Math.floor((img.naturalHeight - side) / 2), side, side, 0, 0, PHOTO_SIZE, PHOTO_SIZE);
  return canvas.toDataURL('image/jpeg', 0.85);
}

/**
 * At start: a profile without a photo takes its Google photo once. The
 * picture is brought in as a data address before it is shown or synced, so
 * no device ever loads it from the outside address by itself.
 */
export async function adoptGooglePhoto(): Promise<void> {
  const user = currentUser.peek();
  if (!profileId || !user.gphoto || state.profile.peek().photo) return;
  const flag = 'tavlet.gphoto.' + profileId;
  if (readPref(flag) === '1' || !/^https:\/\//.test(user.gphoto)) return;
  let photo: string;
  try {
    photo = await photoFromAddress(user.gphoto);
  } catch {
    return;
  }
  // A photo chosen meanwhile wins.
  if (state.profile.peek().photo) return;
  state.profile.value = { ...state.profile.peek(), photo };
  writeJsonPref('tavlet.profile.' + profileId, state.profile.peek());
  writePref(flag, '1');
}

export function authConfig(server: string) {
  return endpoints.authConfig(server);
}

export async function googleSignIn(server: string, idToken: string): Promise<void> {
  const ans = await endpoints.authGoogle(server, idToken, thisDeviceName());
  if (!ans?.token) throw new Error(t('Помилка сервера'));
  await completeSignIn(server, ans);
}

/**
 * Joins the account a connection code belongs to. The key the code gives
 * opens that account's notes; they are never mixed into another profile's
 * database: a device signed in as someone else switches to that profile.
 */
export async function claimCode(code: string, server: string, notice?: string): Promise<void> {
  const url = normalizeAddress(server);
  const ans = await endpoints.pairClaim(url, code.trim(), thisDeviceName());
  if (!ans?.token) throw new Error(t('Помилка сервера'));
  let me: { user?: unknown; prefs?: unknown } | null = null;
  try {
    me = await endpoints.me(url, ans.token);
  } catch (err) {
    // A server with only a master key has no profiles: the device joins as it is.
    if (statusOf(err) === undefined) throw err;
  }
  const user = parseUser(me?.user);
  if (user) {
    await completeSignIn(url, { token: ans.token, user, prefs: me?.prefs }, notice);
    return;
  }
  if (profileId) throw new Error(t('Цей код належить серверу без профілів, а пристрій уже увійшов у профіль. Спершу вийдіть із профілю.'));
  connect(url, ans.token);
  if (notice) notify(notice);
  await syncEngine().runSync();
}

/**
 * The master key opens the whole server, so it never stays on a device: it
 * makes one connection code, which this device claims for a key of its own
 * (listed, and revocable, with the other devices).
 */
export async function connectWithMasterKey(server: string, key: string): Promise<void> {
  const url = normalizeAddress(server);
  let code: string | undefined;
  try {
    code = (await endpoints.pairCreate(url, key.trim()))?.code;
  } catch (err) {
    if (statusOf(err) === 401) throw new Error(t(WRONG_KEY));
    throw err;
  }
  if (!code) throw new Error(t('Помилка сервера'));
  await claimCode(code, url);
}

export async function createCode(): Promise<{ code: string; expires: number; link: string }> {
  const c = configuredConnection();
  if (!c) throw new Error(t('Спершу підключіть цей пристрій'));
  const ans = await endpoints.pairCreate(c.url, c.token);
  if (!ans?.code) throw new Error(t('Помилка сервера'));
  const base = linkBase(typeof location === 'undefined' ? null : location, WEB_APP);
  return { code: ans.code, expires: ans.expires, link: buildLink(base, 'pair', ans.code, c.url, DEFAULT_SERVER) };
}

/**
 * A link that names a server other than the one this device talks to asks
 * first, showing the address: a link is outside input and must not choose
 * where this device's notes or Google sign-in go.
 */
export async function confirmLinkServer(server: string): Promise<boolean> {
  const url = normalizeAddress(server);
  if (url === normalizeAddress(statusServer())) return true;
  return confirm(t('Посилання веде на інший сервер: {url}. Підключатися до нього лише тоді, коли ви йому довіряєте. Продовжити?', { url }), { ok: t('Продовжити') });
}

function dropFragment(): void {
  history.replaceState(history.state, '', location.pathname + location.search);
}

/** At start: a `#pair=` link is taken from the address and, on a device without a key, claimed. */
export async function claimPairLinkAtStart(): Promise<void> {
  const link = readLink(location.hash, 'pair', DEFAULT_SERVER);
  if (!link) return;
  dropFragment();
  if (configuredConnection()) return;
  if (!(await confirmLinkServer(link.server))) return;
  const done = t('Пристрій підключено до синхронізації');
  try {
    await claimCode(link.value, link.server, done);
  } catch (err) {
    notify(t('Не вдалося підключити: {friendly}', { friendly: friendlyError(err) }));
  }
}

// ---------------------------------------------------------------------------
// Device sign-in: the shell waits while a browser approves it.

export async function deviceSignInStart(server: string): Promise<{ deviceCode: string; userCode: string; expires: number; link: string }> {
  const url = normalizeAddress(server);
  const ans = await endpoints.authDeviceStart(url, thisDeviceName());
  if (!ans?.deviceCode) throw new Error(t('Помилка сервера'));
  return { ...ans, link: buildLink(WEB_APP, 'link', ans.userCode, url, DEFAULT_SERVER) };
}

export async function openInSystemBrowser(link: string): Promise<void> {
  try {
    if (inShell) await invoke('opener.openUrl', { url: link });
    else if (!window.open(link, '_blank', 'noopener,noreferrer')) throw new Error('blocked');
  } catch {
    notify(t('Не вдалося відкрити браузер. Скопіюйте посилання й відкрийте вручну'));
  }
}

const pause = (ms: number, signal: AbortSignal) =>
  new Promise<void>((ok) => {
    const timer = setTimeout(ok, ms);
    signal.addEventListener('abort', () => {
      clearTimeout(timer);
      ok();
    });
  });

/** True once signed in; false on expiry or cancel. Other failures end the wait with their message. */
export async function deviceSignInWait(deviceCode: string, expires: number, server: string, signal: AbortSignal): Promise<boolean> {
  const url = normalizeAddress(server);
  while (Date.now() < expires && !signal.aborted) {
    await pause(2000, signal);
    if (signal.aborted) return false;
    let ans: { status?: string; token?: string } | null;
    try {
      ans = await endpoints.authDevicePoll(url, deviceCode);
    } catch (err) {
      const status = statusOf(err);
      if (status === 410) return false;
      if (status === undefined) continue;
      throw new Error(friendlyError(err));
    }
    if (ans?.status === 'approved' && ans.token) {
      const me = await endpoints.me(url, ans.token).catch(() => null);
      if (me?.user) await completeSignIn(url, { token: ans.token, user: me.user, prefs: me.prefs });
      else {
        connect(url, ans.token);
        await syncEngine().runSync({ verify: true });
      }
      return true;
    }
  }
  return false;
}

export async function approveDeviceSignIn(userCode: string, idToken: string, server: string): Promise<void> {
  await endpoints.authDeviceApprove(normalizeAddress(server), userCode, idToken);
}

/** The approval link the page was opened with, if any; the dialog shows it until closed. */
export const approval = signal<{ value: string; server: string } | null>(typeof location === 'undefined' ? null : readLink(location.hash, 'link', DEFAULT_SERVER));

export function dropApprovalLink(): void {
  dropFragment();
}

// ---------------------------------------------------------------------------
// Devices and the profile on the server

export async function deleteProfileOnServer(): Promise<string | null> {
  const c = configuredConnection();
  if (!c || !profileId) return t('Спершу увійдіть у профіль');
  try {
    await endpoints.profileDelete(c.url, c.token);
  } catch (err) {
    return (err as Error).message;
  }
  signOut();
  return null;
}
