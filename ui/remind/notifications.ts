// System notifications: the shell's notification service inside the desktop
// shell, the browser's notifications (through the service worker when there
// is one) elsewhere. Every operation answers instead of throwing: a reminder
// must reach the user as an in-app notice even when the system refuses.
import { t } from '../base/i18n';
import { notify } from '../base/notices';
import { inShell, invoke } from '../base/shell';
import { notificationBody, reminderNotice } from './lib/schedule';

export type PermissionValue = 'granted' | 'denied' | 'default' | 'unsupported';

export interface PermissionState {
  state: PermissionValue;
  where: 'windows' | 'web';
}

/** The service worker's tag: a newer reminder replaces an older one still on screen. */
export const REMIND_TAG = 'tavlet-remind';

function browserSupport(): boolean {
  return typeof window !== 'undefined' && 'Notification' in window;
}

async function shellPermitted(): Promise<boolean> {
  try {
    return (await invoke('notification.isPermissionGranted')) === true;
  } catch {
    return false;
  }
}

export async function notificationPermission(): Promise<PermissionState> {
  if (inShell) return { state: (await shellPermitted()) ? 'granted' : 'default', where: 'windows' };
  if (!browserSupport()) return { state: 'unsupported', where: 'web' };
  return { state: Notification.permission as PermissionValue, where: 'web' };
}

export async function requestNotifications(): Promise<boolean> {
  try {
    if (inShell) {
      if (await shellPermitted()) return true;
      return (await invoke('notification.requestPermission')) === 'granted';
    }
    if (!browserSupport()) return false;
    if (Notification.permission === 'granted') return true;
    if (Notification.permission === 'denied') return false;
    return (await Notification.requestPermission()) === 'granted';
  } catch {
    return false;
  }
}

// A click on a notification the service worker shows comes back as a
// message; the page keeps the actions of the notifications it showed.
const clickActions = new Map<string, () => void>();
let clickSeq = 0;
let listening = false;

function rememberClick(onClick: (() => void) | undefined): string | undefined {
  if (!onClick) return undefined;
  const key = `${Date.now().toString(36)}-${++clickSeq}`;
  clickActions.set(key, onClick);
  // only the newest few can still be on screen: the tag replaces older ones
  while (clickActions.size > 20) clickActions.delete(clickActions.keys().next().value!);
  if (!listening && typeof navigator !== 'undefined' && navigator.serviceWorker) {
    listening = true;
    navigator.serviceWorker.addEventListener('message', (e: MessageEvent) => {
      const data = e.data as { type?: unknown; key?: unknown } | null;
      if (!data || data.type !== 'notification-click' || typeof data.key !== 'string') return;
      const run = clickActions.get(data.key);
      clickActions.delete(data.key);
      if (run) run();
    });
  }
  return key;
}

async function workerRegistration(): Promise<ServiceWorkerRegistration | undefined> {
  if (typeof navigator === 'undefined' || !navigator.serviceWorker) return undefined;
  return navigator.serviceWorker.getRegistration();
}

/** Shows a system notification; answers nothing on success, else why nothing was shown. */
export async function showNotification(title: string, body: string, onClick?: () => void): Promise<string | undefined> {
  try {
    if (inShell) {
      // a click on the system's notification does not reach the page in the shell
      if (!(await shellPermitted())) return t('У Windows вимкнені сповіщення для Quelvo Note (Параметри → Система → Сповіщення)');
      await invoke('notification.send', { title, body });
      return undefined;
    }
    if (!browserSupport() || Notification.permission !== 'granted') return t('Системні сповіщення не дозволено в цьому браузері');
    const reg = await workerRegistration();
    if (reg) {
      const key = rememberClick(onClick);
      await reg.showNotification(title, { body, tag: REMIND_TAG, data: key ? { click: key } : {} });
      return undefined;
    }
    const n = new Notification(title, { body });
    n.onclick = () => {
      window.focus();
      onClick?.();
    };
    return undefined;
  } catch (err) {
    const message = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
    return message || t('Не вдалося показати сповіщення');
  }
}

/** Tells the user about a reminder twice: by the system, then in the app (with the system's failure, if any). */
export async function remind(title: string, why: string, onClick?: () => void): Promise<void> {
  const failed = await showNotification(t('Quelvo Note: нагадування'), notificationBody(title, why), onClick);
  notify(reminderNotice(title, failed ?? '', t));
}

/** The settings' test: asks for permission, then shows a notification; answers the failure text, if any. */
export async function sendTestNotification(): Promise<string | undefined> {
  if (!(await requestNotifications()))
    return inShell ? t('Windows не дозволяє сповіщення для Quelvo Note') : t('Браузер не дозволив сповіщення: дозвольте їх у налаштуваннях сайту');
  return showNotification('Quelvo Note', t('Це пробне сповіщення. Нагадування працюватимуть так само.'));
}
