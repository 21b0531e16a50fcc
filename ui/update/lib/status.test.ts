import { describe, expect, it } from 'vitest';
import {
  bannerFor,
  countProgress,
  DESKTOP_IDLE,
  friendlyUpdateError,
  newerBuild,
  settingsStatus,
  WEB_NONE,
  type DesktopUpdateState,
  type ProgressEvent,
} from './status';

const t = (s: string, p?: Record<string, string | number>) => s.replace(/\{(\w+)\}/g, (w, k: string) => (p && k in p ? String(p[k]) : w));
const desk = (p: Partial<DesktopUpdateState>): DesktopUpdateState => ({ ...DESKTOP_IDLE, ...p });

describe('download progress', () => {
  const run = (events: ProgressEvent[]) => events.reduce(countProgress, { total: 0, received: 0, progress: 0 });

  it.each([
    ['announced size', [{ event: 'Started', contentLength: 200 }, { event: 'Progress', chunkLength: 50 }], 0.25],
    ['capped at one', [{ event: 'Started', contentLength: 10 }, { event: 'Progress', chunkLength: 50 }], 1],
    ['size not announced', [{ event: 'Started' }, { event: 'Progress', chunkLength: 50 }], -1],
    ['finished', [{ event: 'Started' }, { event: 'Progress', chunkLength: 50 }, { event: 'Finished' }], 1],
  ] as [string, ProgressEvent[], number][])('%s', (_w, events, progress) => expect(run(events).progress).toBe(progress));
});

describe('update failure texts', () => {
  it.each([
    [new Error('error sending request for url (https://x/latest.json)'), "Немає зв'язку із сервером оновлень"],
    [new Error('Could not connect to server'), "Немає зв'язку із сервером оновлень"],
    [new Error('DNS lookup failed'), "Немає зв'язку із сервером оновлень"],
    [new TypeError('Failed to fetch'), "Немає зв'язку із сервером оновлень"],
    [new Error('the update signature does not match the downloaded file'), 'the update signature does not match the downloaded file'],
    ['installer exited with 1', 'installer exited with 1'],
    [new Error(''), 'Не вдалося оновити застосунок'],
  ])('%s', (err, text) => expect(friendlyUpdateError(err, t)).toBe(text));
});

describe('version.json', () => {
  const RUNNING = '2026-11-27T17:07:16.755Z';
  it.each([
    ['another build, another version', { version: '0.48.0', build: '2026-12-01T00:00:00.000Z' }, { version: '0.48.0' }],
    ['another build, the same version', { version: '0.47.1', build: '2026-12-01T00:00:00.000Z' }, { version: '0.47.1' }],
    ['another build without a version', { build: 'x' }, { version: '' }],
    ['the same build, another version', { version: '0.48.0', build: RUNNING }, null],
    ['no build', { version: '0.48.0' }, null],
    ['not an object', 'oops', null],
    ['null', null, null],
  ])('%s', (_w, answer, found) => expect(newerBuild(answer, RUNNING)).toEqual(found));
});

describe('the update banner', () => {
  it.each([
    ['nothing to say', WEB_NONE, desk({}), null],
    ['a new web build', { available: true, version: '0.48.0', dismissed: false }, desk({}), 'Вийшла нова версія 0.48.0'],
    ['a web build of unknown version', { available: true, version: '', dismissed: false }, desk({}), 'Вийшла нова версія'],
    ['web build put off', { available: true, version: '1', dismissed: true }, desk({}), null],
    ['the web banner wins', { available: true, version: '2', dismissed: false }, desk({ status: 'available', version: '3' }), 'Вийшла нова версія 2'],
    ['an app update', WEB_NONE, desk({ status: 'available', version: '0.25.0' }), 'Доступна нова версія 0.25.0'],
    ['put off with "Later"', WEB_NONE, desk({ status: 'available', version: '0.25.0', dismissed: '0.25.0' }), null],
    ['another version than the one put off', WEB_NONE, desk({ status: 'available', version: '0.26.0', dismissed: '0.25.0' }), 'Доступна нова версія 0.26.0'],
    ['downloading', WEB_NONE, desk({ status: 'downloading', progress: 0.42 }), 'Завантаження оновлення…'],
    ['installing', WEB_NONE, desk({ status: 'downloading', progress: 1, installing: true }), 'Встановлення оновлення…'],
    ['a failed install', WEB_NONE, desk({ status: 'error', version: '0.25.0', error: 'x' }), null],
  ])('%s', (_w, web, d, title) => expect(bannerFor(web, d, t)?.title ?? null).toBe(title));

  it.each([
    ['a known size shows its percentage', desk({ status: 'downloading', progress: 0.426 }), '43% · Застосунок перезапуститься сам.', 43],
    ['an unknown size has no percentage and an indeterminate bar', desk({ status: 'downloading', progress: -1 }), 'Застосунок перезапуститься сам.', null],
    ['installing shows no percentage', desk({ status: 'downloading', progress: 1, installing: true }), 'Застосунок перезапуститься сам.', 100],
  ])('%s', (_w, d, text, percent) => {
    const b = bannerFor(WEB_NONE, d, t);
    expect(b?.kind).toBe('downloading');
    expect(b?.text).toBe(text);
    expect(b && b.kind === 'downloading' ? b.percent : 'none').toBe(percent);
  });
});

describe('Settings › About: status line and button', () => {
  it.each([
    ['browser', false, desk({}), 'Веб-версія оновлюється сама: достатньо оновити сторінку', 'reload', false],
    ['checking', true, desk({ status: 'checking' }), 'Перевірка оновлень…', 'check', true],
    ['available', true, desk({ status: 'available', version: '0.25.0' }), 'Доступна версія 0.25.0', 'install', false],
    ['downloading', true, desk({ status: 'downloading', progress: 0.5 }), 'Завантаження 50%', 'check', true],
    ['downloading, size unknown', true, desk({ status: 'downloading', progress: -1 }), 'Завантаження оновлення…', 'check', true],
    ['none', true, desk({ status: 'none' }), 'У вас остання версія', 'check', false],
    ['error', true, desk({ status: 'error', error: 'Немає зв’язку' }), 'Немає зв’язку', 'check', false],
    ['idle', true, desk({}), 'Оновлення перевіряються автоматично', 'check', false],
  ] as const)('%s', (_w, shell, d, line, button, disabled) => {
    const s = settingsStatus(shell, d, t);
    expect([s.line, s.button, s.disabled, s.error]).toEqual([line, button, disabled, d.status === 'error']);
  });
});
