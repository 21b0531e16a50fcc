import { describe, expect, it } from 'vitest';
import type { Note } from '../../base/lib/records';
import { badge, dataCheckLine, dialogStatusLine, folderCheck, initialStatus, noteSyncState, pendingCount, settingsStatusLine, statusBarItem, type SyncStatus } from './status';

const t = (s: string, p?: Record<string, string | number>) => s.replace(/\{(\w+)\}/g, (w, k) => (p && k in p ? String(p[k]) : w));
const hhmm = () => '10:30';
const st = (p: Partial<SyncStatus>): SyncStatus => ({ ...initialStatus('https://s'), configured: true, status: 'idle', ...p });
const note = (updated: number, meta: Note['meta'] = {}) => ({ id: 'n', updated, meta }) as Note;

describe('status texts', () => {
  it.each([
    ['module off', st({}), false, false, 'off', 'Синхронізацію вимкнено'],
    ['no connection', st({ configured: false, status: 'off' }), true, false, 'off', 'Не синхронізується'],
    ['error wins over pending', st({ status: 'error', pending: 3 }), true, false, 'err', 'Помилка синхронізації'],
    ['running', st({ pending: 3 }), true, true, 'busy', 'Синхронізація…'],
    ['pending', st({ pending: 3, last: 5 }), true, false, 'ok', 'Не надіслано: 3'],
    ['synced', st({ last: 5 }), true, false, 'ok', 'Синхронізовано 10:30'],
    ['connected, no run yet', st({}), true, false, 'ok', 'Підключено'],
  ])('status bar: %s', (_n, s, on, running, kind, label) => {
    expect(statusBarItem(s, on, running, t, hhmm)).toEqual({ kind, label });
  });

  it('the badge uses short texts and shows the error as its tooltip', () => {
    expect(badge(st({ status: 'error', error: 'boom' }), false, t, hhmm)).toMatchObject({ short: 'Помилка', title: 'boom' });
    expect(badge(st({ pending: 2 }), false, t, hhmm).short).toBe('↑2');
    expect(badge(st({ configured: false }), false, t, hhmm).short).toBe('Не підключено');
    expect(badge(st({}), false, t, hhmm).short).toBe('ОК');
  });

  it.each([
    [st({ status: 'error', error: 'x' }), 'Помилка: x'],
    [st({ configured: false, status: 'off', error: 'key gone' }), 'key gone'],
    [st({ last: 5, sent: 2, received: 7 }), 'Синхронізовано D · надіслано 2, отримано 7'],
    [st({}), 'Підключено'],
    [st({ configured: false, status: 'off' }), 'Не підключено'],
  ])('dialog line %#', (s, line) => expect(dialogStatusLine(s, false, t, () => 'D')).toBe(line));

  it.each([
    [st({ status: 'error', error: 'x' }), 'Помилка синхронізації: x'],
    [st({ pending: 4 }), 'Не надіслано нотаток: 4'],
    [st({ last: 1 }), 'Синхронізовано о 10:30'],
    [st({ configured: false, status: 'off' }), 'Сервер не підключено. Нотатки зберігаються лише на цьому пристрої.'],
  ])('settings line %#', (s, line) => expect(settingsStatusLine(s, false, t, hhmm)).toBe(line));

  it('data check compares counts', () => {
    expect(dataCheckLine(null, t)).toMatch(/^Натисніть/);
    expect(dataCheckLine({ serverNotes: 3, serverCollections: 1, localNotes: 3, localCollections: 1 }, t)).toBe('Збігається з сервером: нотаток 3, тек 1');
    expect(dataCheckLine({ serverNotes: 4, serverCollections: 1, localNotes: 3, localCollections: 1 }, t)).toBe('На сервері: нотаток 4, тек 1. Тут: нотаток 3, тек 1');
  });

  it('data check counts only the folders a person made, and keeps a real difference', () => {
    const col = (id: string, parentId: string | null = null) => ({ id, name: id, parentId, created: 1 });
    const cols = [
      col('inbox'), col('templates'), col('__tags'), col('tag:work'), col('__dgroups'), col('dg:work', '__dgroups'), col('dg:home', '__dgroups'),
      col('a'), col('b', 'a'), col('smart'),
    ];
    expect(folderCheck({ notes: 5, collections: 10 }, 5, cols)).toEqual({ serverNotes: 5, serverCollections: 3, localNotes: 5, localCollections: 3 });
    expect(folderCheck({ notes: 5, collections: 11 }, 5, cols)).toMatchObject({ serverCollections: 4, localCollections: 3 });
    expect(folderCheck({ notes: 0, collections: 0 }, 0, cols).serverCollections).toBe(0);
  });
});

describe('note sync state and pending count', () => {
  it.each([
    [note(5000, { localOnly: true }), st({ status: 'error' }), false, 'local'],
    [note(5000), st({ configured: false, status: 'off' }), false, 'unset'],
    [note(5000), st({ status: 'error' }), false, 'error'],
    [note(5000), st({}), true, 'pending'],
    [note(100), st({}), false, 'ok'],
  ])('%#', (n, s, running, kind) => {
    const r = noteSyncState(n, s, 2000, running, t);
    expect(r.kind).toBe(kind);
    if (kind === 'pending') expect(r.label).toBe('Надсилається…');
  });

  it('counts notes changed after the last upload, with its overlap, and never local-only ones', () => {
    const notes = [note(1500), note(900), note(5000, { localOnly: true })];
    expect(pendingCount(notes, true, 2000)).toBe(1);
    expect(pendingCount(notes, false, 2000)).toBe(0);
  });
});
