import { createServer, type Server } from 'node:http';
import { signal } from '@preact/signals';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { freshApp, settle } from '../notes/testkit';
import type { SettingsSyncParts, SyncedSetting } from './settingsSync';

// The settings exchange of a signed-in profile against a small stand-in for
// `/profile/sync` that keeps the newest entry per key, as the server does.

vi.setConfig({ testTimeout: 30_000 });

let server: Server;
let base = '';
let stored: Record<string, { v: unknown; t: number }> = {};
const uploads: Record<string, unknown>[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      const prefs = (JSON.parse(body || '{}').prefs ?? {}) as typeof stored;
      uploads.push(prefs);
      for (const [k, e] of Object.entries(prefs)) if (!stored[k] || stored[k].t < e.t) stored[k] = e;
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ prefs: stored }));
    });
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', () => ok()));
  const a = server.address();
  base = `http://127.0.0.1:${typeof a === 'object' && a ? a.port : 0}`;
});
afterAll(() => new Promise<void>((ok) => server.close(() => ok())));

/** A page of its own: fresh app state over its own preferences, with the app's settings sync made as start-up makes it. */
async function device(extra: Record<string, string> = {}, profile: string | null = 'p1') {
  const prefs: Record<string, string> = { ...extra };
  if (profile) {
    prefs['tavlet.profiles'] = JSON.stringify({ active: profile, adopted: true, dbs: { [profile]: 'tavlet' }, info: {} });
    prefs['tavlet.sync.' + profile] = JSON.stringify({ url: base, token: 'tk', pulled: 0, pushed: 0 });
  } else {
    prefs['tavlet.sync'] = JSON.stringify({ url: base, token: 'tk', pulled: 0, pushed: 0 });
  }
  const app = await freshApp({ prefs });
  const { appSettingsSyncParts, createSettingsSync } = await import('./settingsSync');
  const appearance = await import('../base/appearance');
  const s = createSettingsSync(appSettingsSyncParts());
  const stop = s.start();
  return { ...app, s, appearance, stop, storage: globalThis.localStorage };
}

describe('settings sync', () => {
  it('the newest change wins, received values are applied without echo, and an off group is neither sent nor changed', async () => {
    stored = {};
    uploads.length = 0;
    const a = await device();
    a.appearance.setTheme('dark');
    await settle();
    await a.s.exchange(true);
    expect(stored['settings.theme'].v).toBe('dark');
    const journalA = JSON.parse(a.storage.getItem('tavlet.prefs.p1')!);
    expect(journalA['settings.theme'].v).toBe('dark');
    a.stop();

    // Device B receives the theme and does not send it back as its own change.
    const b = await device();
    uploads.length = 0;
    await b.s.exchange(true);
    expect(b.state.theme.value).toBe('dark');
    await settle();
    await b.s.exchange(true);
    expect(uploads.every((u) => !('settings.theme' in u))).toBe(true);

    // A later change on B wins over A's.
    b.appearance.setTheme('light');
    await settle();
    await b.s.exchange(true);
    expect(stored['settings.theme'].v).toBe('light');
    b.stop();

    // With appearance off, C neither takes the theme nor sends its own.
    const c = await device({ 'tavlet.syncgroups': JSON.stringify({ appearance: false }), 'tavlet.theme': 'auto' });
    uploads.length = 0;
    await c.s.exchange(true);
    expect(c.state.theme.value).toBe('auto');
    c.appearance.setTheme('dark');
    await settle();
    await c.s.exchange(true);
    expect(stored['settings.theme'].v).toBe('light');
    c.stop();
  });

  it('the guest exchanges no settings', async () => {
    uploads.length = 0;
    const g = await device({}, null);
    g.appearance.setTheme('dark');
    await settle();
    await g.s.exchange(true);
    expect(uploads).toEqual([]);
    g.stop();
  });
});

/**
 * A device made only of its parts, several to one process: its own preference
 * store, its own theme setting, timers that wait until the test runs them, and
 * a clock the test sets.
 */
function bareDevice(mod: typeof import('./settingsSync'), endpoints: SettingsSyncParts['api'], token: string, clock: { now: number }) {
  const prefs = new Map<string, string>();
  const theme = signal('auto');
  const timers = new Set<() => void>();
  const parts: SettingsSyncParts = {
    profileId: 'p1',
    connection: () => ({ url: base, token }),
    api: endpoints,
    encryption: () => ({ state: () => 'off' }),
    clock: { appNow: () => clock.now, deviceNow: () => clock.now },
    timers: {
      after(_ms, run) {
        timers.add(run);
        return () => timers.delete(run);
      },
    },
    prefs: { read: (k) => prefs.get(k) ?? null, write: (k, v) => void prefs.set(k, v) },
    builtIns: () => [{ key: 'settings.theme', group: 'appearance', get: () => theme.value, set: (v) => (theme.value = String(v)) }],
  };
  const journal = () => JSON.parse(prefs.get('tavlet.prefs.p1') ?? '{}') as Record<string, { v: unknown; t: number }>;
  return { sync: mod.createSettingsSync(parts), prefs, theme, timers, journal };
}

describe('settings sync instances', () => {
  it('two devices in one process keep their own journals, watchers, timers and exchanges', async () => {
    await freshApp();
    const mod = await import('./settingsSync');
    const { endpoints } = await import('./api');
    stored = {};
    uploads.length = 0;
    const clock = { now: 1000 };
    const a = bareDevice(mod, endpoints, 'ta', clock);
    const b = bareDevice(mod, endpoints, 'tb', clock);
    const stopA = a.sync.start();
    const stopB = b.sync.start();

    a.theme.value = 'dark';
    expect(a.journal()['settings.theme']).toEqual({ v: 'dark', t: 1000 });
    expect(b.journal()).toEqual({});
    expect([a.timers.size, b.timers.size]).toEqual([1, 0]);

    // One device's exchange in flight does not hold back the other's.
    clock.now = 2000;
    await Promise.all([a.sync.exchange(true), b.sync.exchange(true)]);
    expect(uploads).toHaveLength(2);
    expect(stored['settings.theme']).toEqual({ v: 'dark', t: 1000 });

    // B takes the theme without recording it as its own change.
    await b.sync.exchange(true);
    expect(b.theme.value).toBe('dark');
    expect(b.journal()['settings.theme']).toEqual({ v: 'dark', t: 1000 });
    expect(b.timers.size).toBe(0);

    // Stopping A leaves B watching.
    stopA();
    expect(a.timers.size).toBe(0);
    a.theme.value = 'light';
    b.theme.value = 'auto';
    expect(a.journal()['settings.theme'].v).toBe('dark');
    expect(b.journal()['settings.theme']).toEqual({ v: 'auto', t: 2000 });
    expect(b.timers.size).toBe(1);
    stopB();
  });

  it('a setting registered before start-up joins the installed instance, and its removal takes it out', async () => {
    await freshApp();
    const mod = await import('./settingsSync');
    const { endpoints } = await import('./api');
    const d = bareDevice(mod, endpoints, 'tk', { now: 5000 });
    d.prefs.set('tavlet.prefs.p1', JSON.stringify({ 'diary.title': { v: 'Дні', t: 1 } }));
    const title = signal('');
    const setting: SyncedSetting = { key: 'diary.title', group: 'diary', get: () => title.value, set: (v) => (title.value = String(v)) };

    const remove = mod.registerSetting(setting);
    mod.installSettingsSync(d.sync);
    const stop = d.sync.start();
    expect(title.value).toBe('Дні');
    title.value = 'Тиждень';
    expect(d.journal()['diary.title']).toEqual({ v: 'Тиждень', t: 5000 });

    remove();
    title.value = 'Місяць';
    expect(d.journal()['diary.title'].v).toBe('Тиждень');
    stop();
    mod.installSettingsSync(null);
  });
});
