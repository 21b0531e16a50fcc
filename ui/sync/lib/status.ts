import { TEMPLATES, isHiddenRecord } from '../../notes/lib/folders';
import { INBOX, type Collection, type Note } from '../../base/lib/records';
import type { RefusedNote } from './address';
import type { Translate } from './errors';

// What the frame, the note list, the details panel and the sync dialog say
// about sync, computed from one status record.

export type SyncPhase = 'off' | 'idle' | 'syncing' | 'error';

export interface SyncCheck {
  serverNotes: number;
  serverCollections: number;
  localNotes: number;
  localCollections: number;
}

export interface SyncStatus {
  configured: boolean;
  status: SyncPhase;
  last: number;
  error: string;
  url: string;
  sent: number;
  received: number;
  pending: number;
  check: SyncCheck | null;
}

export const initialStatus = (url: string): SyncStatus => ({
  configured: false,
  status: 'off',
  last: 0,
  error: '',
  url,
  sent: 0,
  received: 0,
  pending: 0,
  check: null,
});

const localOnly = (n: Note) => !!n.meta && n.meta.localOnly === true;

/** Notes waiting to be sent: changed after the last accepted upload (with its overlap). */
export function pendingCount(notes: readonly Note[], configured: boolean, pushed: number): number {
  if (!configured) return 0;
  let n = 0;
  for (const note of notes) if (!localOnly(note) && note.updated > pushed - 1000) n++;
  return n;
}

export type NoteSyncKind = 'local' | 'unset' | 'refused' | 'error' | 'pending' | 'ok';

export function noteSyncState(
  note: Note,
  s: Pick<SyncStatus, 'configured' | 'status'>,
  pushed: number,
  running: boolean,
  t: Translate,
  refused?: RefusedNote,
): { kind: NoteSyncKind; label: string } {
  if (localOnly(note)) return { kind: 'local', label: t('Лише на цьому пристрої') };
  if (!s.configured) return { kind: 'unset', label: t('Сервер не підключено') };
  // The server would not store this very version: it is not on the server,
  // whatever the upload bookkeeping says. A change makes it go out again.
  if (refused && refused.updated === note.updated) {
    return { kind: 'refused', label: refused.reason === 'size' ? t('Не надіслано: нотатка завелика для сервера') : t('Не надіслано: сервер відхилив нотатку') };
  }
  if (s.status === 'error') return { kind: 'error', label: t('Помилка синхронізації') };
  if (note.updated > pushed - 1000) return { kind: 'pending', label: running ? t('Надсилається…') : t('Очікує надсилання') };
  return { kind: 'ok', label: t('Синхронізовано з сервером') };
}

export type BarKind = 'off' | 'err' | 'busy' | 'ok';

export function statusBarItem(s: SyncStatus, moduleOn: boolean, running: boolean, t: Translate, hhmm: (ms: number) => string) {
  if (!moduleOn) return { kind: 'off' as BarKind, label: t('Синхронізацію вимкнено') };
  if (!s.configured) return { kind: 'off' as BarKind, label: t('Не синхронізується') };
  if (s.status === 'error') return { kind: 'err' as BarKind, label: t('Помилка синхронізації') };
  if (running || s.status === 'syncing') return { kind: 'busy' as BarKind, label: t('Синхронізація…') };
  if (s.pending > 0) return { kind: 'ok' as BarKind, label: t('Не надіслано: {pending}', { pending: s.pending }) };
  if (s.last) return { kind: 'ok' as BarKind, label: t('Синхронізовано {format}', { format: hhmm(s.last) }) };
  return { kind: 'ok' as BarKind, label: t('Підключено') };
}

export function badge(s: SyncStatus, running: boolean, t: Translate, hhmm: (ms: number) => string) {
  // No server set up is a choice, not a lost network: "offline" would send
  // the person looking for a fault in their connection.
  if (!s.configured) return { kind: 'off' as BarKind, label: t('Не синхронізується'), short: t('Не підключено'), title: t('Не синхронізується') };
  if (s.status === 'error') return { kind: 'err' as BarKind, label: t('Помилка синхронізації'), short: t('Помилка'), title: s.error };
  if (running || s.status === 'syncing') return { kind: 'busy' as BarKind, label: t('Синхронізація…'), short: '…', title: t('Синхронізація…') };
  if (s.pending > 0) {
    const label = t('Не надіслано: {pending}', { pending: s.pending });
    return { kind: 'ok' as BarKind, label, short: '↑' + s.pending, title: label };
  }
  if (s.last) {
    const label = t('Синхронізовано {format}', { format: hhmm(s.last) });
    return { kind: 'ok' as BarKind, label, short: hhmm(s.last), title: label };
  }
  return { kind: 'ok' as BarKind, label: t('Підключено'), short: t('ОК'), title: t('Підключено') };
}

export function dialogStatusLine(s: SyncStatus, running: boolean, t: Translate, dateTime: (ms: number) => string): string {
  if (running || s.status === 'syncing') return t('Синхронізація…');
  if (s.configured && s.status === 'error') return t('Помилка: {error}', { error: s.error });
  if (!s.configured && s.error) return s.error;
  if (s.configured && s.last) return t('Синхронізовано {dateTime} · надіслано {sent}, отримано {received}', { dateTime: dateTime(s.last), sent: s.sent, received: s.received });
  if (s.configured) return t('Підключено');
  return t('Не підключено');
}

export function settingsStatusLine(s: SyncStatus, running: boolean, t: Translate, hhmm: (ms: number) => string): string {
  if (s.status === 'error' && s.error) return t('Помилка синхронізації: {error}', { error: s.error });
  if (running || s.status === 'syncing') return t('Синхронізація…');
  if (!s.configured) return t('Сервер не підключено. Нотатки зберігаються лише на цьому пристрої.');
  if (s.pending > 0) return t('Не надіслано нотаток: {pending}', { pending: s.pending });
  if (s.last) return t('Синхронізовано о {format}', { format: hhmm(s.last) });
  return t('Підключено');
}

/**
 * The data check as a person reads it: folders are the ones they made. The
 * inbox, the templates folder, tags and calendar groups are collections too,
 * but nobody counts them as folders. The server counts every collection, so
 * its figure loses the same number of hidden ones as this device's: a real
 * difference between the two stays a difference of the same size.
 */
export function folderCheck(
  counts: { notes: number; collections: number },
  localNotes: number,
  cols: readonly Collection[],
): SyncCheck {
  const hidden = cols.filter((c) => c.id === INBOX || c.id === TEMPLATES || isHiddenRecord(c)).length;
  return {
    serverNotes: counts.notes,
    serverCollections: Math.max(0, counts.collections - hidden),
    localNotes,
    localCollections: cols.length - hidden,
  };
}

export function dataCheckLine(check: SyncCheck | null, t: Translate): string {
  if (!check) return t('Натисніть «Синхронізувати зараз», щоб звірити кількість нотаток із сервером.');
  if (check.serverNotes === check.localNotes && check.serverCollections === check.localCollections) {
    return t('Збігається з сервером: нотаток {localNotes}, тек {localCollections}', { ...check });
  }
  return t('На сервері: нотаток {serverNotes}, тек {serverCollections}. Тут: нотаток {localNotes}, тек {localCollections}', { ...check });
}
