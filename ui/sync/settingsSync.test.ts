import { createServer, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { freshApp, settle } from '../notes/testkit';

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

async function device(extra: Record<string, string> = {}, profile: string | null = 'p1') {
  const prefs: Record<string, string> = { ...extra };
  if (profile) {
    prefs['tavlet.profiles'] = JSON.stringify({ active: profile, adopted: true, dbs: { [profile]: 'tavlet' }, info: {} });
    prefs['tavlet.sync.' + profile] = JSON.stringify({ url: base, token: 'tk', pulled: 0, pushed: 0 });
  } else {
    prefs['tavlet.sync'] = JSON.stringify({ url: base, token: 'tk', pulled: 0, pushed: 0 });
  }
  const app = await freshApp({ prefs });
  const s = await import('./settingsSync');
  const appearance = await import('../base/appearance');
  const stop = s.startSettingsSync();
  return { ...app, s, appearance, stop, storage: globalThis.localStorage };
}

describe('settings sync', () => {
  it('the newest change wins, received values are applied without echo, and an off group is neither sent nor changed', async () => {
    stored = {};
    uploads.length = 0;
    const a = await device();
    a.appearance.setTheme('dark');
    await settle();
    await a.s.exchangeSettings(true);
    expect(stored['settings.theme'].v).toBe('dark');
    const journalA = JSON.parse(a.storage.getItem('tavlet.prefs.p1')!);
    expect(journalA['settings.theme'].v).toBe('dark');
    a.stop();

    // Device B receives the theme and does not send it back as its own change.
    const b = await device();
    uploads.length = 0;
    await b.s.exchangeSettings(true);
    expect(b.state.theme.value).toBe('dark');
    await settle();
    await b.s.exchangeSettings(true);
    expect(uploads.every((u) => !('settings.theme' in u))).toBe(true);

    // A later change on B wins over A's.
    b.appearance.setTheme('light');
    await settle();
    await b.s.exchangeSettings(true);
    expect(stored['settings.theme'].v).toBe('light');
    b.stop();

    // With appearance off, C neither takes the theme nor sends its own.
    const c = await device({ 'tavlet.syncgroups': JSON.stringify({ appearance: false }), 'tavlet.theme': 'auto' });
    uploads.length = 0;
    await c.s.exchangeSettings(true);
    expect(c.state.theme.value).toBe('auto');
    c.appearance.setTheme('dark');
    await settle();
    await c.s.exchangeSettings(true);
    expect(stored['settings.theme'].v).toBe('light');
    c.stop();
  });

  it('the guest exchanges no settings', async () => {
    uploads.length = 0;
    const g = await device({}, null);
    g.appearance.setTheme('dark');
    await settle();
    await g.s.exchangeSettings(true);
    expect(uploads).toEqual([]);
    g.stop();
  });
});
