import { createServer, type IncomingMessage, type Server } from 'node:http';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { freshApp, noteRecord, rawAll, settle, type Seed } from '../notes/testkit';

// The engine and the request function against a real HTTP server on
// 127.0.0.1 whose answers each test scripts.

interface Seen {
  method: string;
  path: string;
  headers: IncomingMessage['headers'];
  body: string;
}

// Each test loads a fresh module graph, which is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

let server: Server;
let base = '';
const seen: Seen[] = [];
let reply: (s: Seen) => { status: number; body: string } = () => ({ status: 200, body: '{}' });

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      const s: Seen = { method: req.method ?? '', path: req.url ?? '', headers: req.headers, body };
      seen.push(s);
      const r = reply(s);
      res.writeHead(r.status, { 'content-type': 'application/json' });
      res.end(r.body);
    });
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', () => ok()));
  const addr = server.address();
  base = `http://127.0.0.1:${typeof addr === 'object' && addr ? addr.port : 0}`;
});
afterAll(() => new Promise<void>((ok) => server.close(() => ok())));
afterEach(() => {
  seen.length = 0;
  reply = () => ({ status: 200, body: '{}' });
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const json = (v: unknown, status = 200) => ({ status, body: JSON.stringify(v) });

describe('serverCall', () => {
  it('GET sends no body but the JSON content type; POST without a body sends {}', async () => {
    await freshApp();
    const { serverCall } = await import('./api');
    await serverCall(base, '/me', { method: 'GET', token: 'tk' });
    await serverCall(base + '///', '/pair/create', { token: 'tk' });
    expect(seen.map((s) => [s.method, s.path, s.body, s.headers['content-type'], s.headers.authorization])).toEqual([
      ['GET', '/me', '', 'application/json', 'Bearer tk'],
      ['POST', '/pair/create', '{}', 'application/json', 'Bearer tk'],
    ]);
  });

  it.each([
    [401, JSON.stringify({ error: 'Невірний ключ' }), 'Пристрій не підключено або його відключили. Увійдіть знову'],
    [403, JSON.stringify({ error: 'Це дія адміністратора' }), 'Це дія адміністратора'],
    [502, '<html>bad gateway</html>', 'Сервер відповів помилкою 502'],
  ])('status %d', async (status, body, message) => {
    await freshApp();
    const { serverCall } = await import('./api');
    reply = () => ({ status, body });
    await expect(serverCall(base, '/x')).rejects.toMatchObject({ message, status });
  });

  it('an empty or non-JSON success body reads as null', async () => {
    await freshApp();
    const { serverCall } = await import('./api');
    reply = () => ({ status: 200, body: '' });
    expect(await serverCall(base, '/x')).toBeNull();
  });

  it('keep-alive only for bodies under 60,000 UTF-8 bytes', async () => {
    await freshApp();
    const { serverCall } = await import('./api');
    const spy = vi.spyOn(globalThis, 'fetch');
    await serverCall(base, '/x', { body: { a: 'x'.repeat(1000) }, keepalive: true });
    await serverCall(base, '/x', { body: { a: 'я'.repeat(31_000) }, keepalive: true });
    expect(spy.mock.calls.map((c) => (c[1] as RequestInit).keepalive === true)).toEqual([true, false]);
  });

  it('never sends a token to a plain-http remote address', async () => {
    await freshApp();
    const { serverCall } = await import('./api');
    const spy = vi.spyOn(globalThis, 'fetch');
    await expect(serverCall('http://sync.example.org', '/sync', { token: 'tk' })).rejects.toThrow();
    expect(spy).not.toHaveBeenCalled();
  });
});

const INBOX = { id: 'inbox', name: 'Без теки', parentId: null, created: 1 };

async function connected(conn: Record<string, unknown>, seed: Seed = {}) {
  const app = await freshApp({
    prefs: { 'tavlet.sync': JSON.stringify({ url: base, token: 'tk', pulled: 0, pushed: 0, ...conn }) },
    seed: { collections: [INBOX], ...seed },
  });
  const { createSyncEngine, appSyncParts } = await import('./engine');
  // A fresh engine per test: nothing of an earlier test's back-offs or timers.
  const engine = createSyncEngine(appSyncParts());
  const connection = await import('./connection');
  const clock = await import('../base/clock');
  connection.refreshConnectionState();
  await app.db.loadAll();
  await settle();
  return { ...app, engine, connection, clock };
}

const lastSync = () => JSON.parse(seen.filter((s) => s.path === '/sync').at(-1)!.body);

describe('sync run', () => {
  it('sends changes, merges the answer, and moves pulled and pushed', async () => {
    const app = await connected({}, { notes: [noteRecord('a', { text: 'mine', updated: Date.now() - 10 }), noteRecord('lo', { meta: { localOnly: true }, updated: Date.now() })] });
    const remote = noteRecord('b', { text: 'from elsewhere', updated: 5 });
    reply = (s) => (s.path === '/sync' ? json({ notes: [remote], collections: [], tombstones: [], now: Date.now(), counts: { notes: 2, collections: 1 } }) : json({}));
    await app.engine.runSync();
    const body = lastSync();
    expect(body.notes.map((n: { id: string }) => n.id)).toEqual(['a']);
    expect(typeof body.notes[0].ystate).toBe('string');
    expect(body.localOnly).toEqual(['lo']);
    expect(body.counts).toBe(true);
    expect(app.state.notes.value.map((n) => n.id).sort()).toEqual(['a', 'b', 'lo']);
    const s = app.connection.syncStatus.value;
    expect([s.status, s.sent, s.received]).toEqual(['idle', 2, 1]);
    // Both sides hold only the inbox, which is nobody's folder.
    expect(s.check).toEqual({ serverNotes: 2, serverCollections: 0, localNotes: 2, localCollections: 0 });
    const conn = app.connection.readConnection()!;
    expect(conn.pulled).toBeGreaterThan(0);
    expect(conn.pushed).toBeGreaterThan(0);
    expect((await rawAll('tavlet', 'notes')).map((n) => n.id).sort()).toEqual(['a', 'b', 'lo']);
  });

  it.each([
    ['1500 ms is noise', 1500, 0, false],
    ['3000 ms sets the skew and forces a full upload', 3000, 3000, true],
  ])('%s', async (_n, ahead, skew, full) => {
    const app = await connected({ pulled: 100, pushed: 1000 });
    reply = (s) => (s.path === '/sync' ? json({ now: Date.now() + ahead }) : json({}));
    await app.engine.runSync();
    const conn = app.connection.readConnection()!;
    expect(Math.abs((conn.skew ?? 0) - skew)).toBeLessThan(200);
    expect(Math.abs(app.clock.clockSkew() - skew)).toBeLessThan(200);
    if (full) expect(conn.pushed).toBe(0);
    else expect(conn.pushed).toBeGreaterThan(1000);
    app.engine.cancelScheduledSync();
  });

  it('out of space: later runs still send tombstones but no notes, and pushed stays', async () => {
    const now = Date.now();
    const app = await connected({ pulled: 100, pushed: 1000 }, { notes: [noteRecord('a', { updated: now })], tombstones: [{ id: 'gone', kind: 'note', at: now }] });
    reply = (s) => (s.path === '/sync' ? json({ quota: true, now: Date.now() }) : json({}));
    await app.engine.runSync();
    expect(lastSync().notes.length).toBe(1);
    expect(app.connection.readConnection()!.pushed).toBe(1000);
    await app.engine.runSync();
    const body = lastSync();
    expect(body.notes).toEqual([]);
    expect(body.tombstones.map((t: { id: string }) => t.id)).toEqual(['gone']);
    expect(app.connection.readConnection()!.pushed).toBe(1000);
    // A run with verify ignores the back-off.
    await app.engine.runSync({ verify: true });
    expect(lastSync().notes.length).toBe(1);
  });

  it('a refused token ends the connection and keeps the notes', async () => {
    const app = await connected({}, { notes: [noteRecord('a')] });
    reply = () => json({ error: 'Невірний ключ' }, 401);
    await app.engine.runSync();
    expect(app.connection.readConnection()).toBeNull();
    const s = app.connection.syncStatus.value;
    expect(s.status).toBe('off');
    expect(s.error).toBe('Ключ цього пристрою більше не діє. Увійдіть знову, нотатки на пристрої збережені.');
    expect(app.state.notes.value.length).toBe(1);
  });

  it('a key refused on its first use is called wrong; once accepted, a refusal means it was revoked', async () => {
    const app = await connected({}, { notes: [noteRecord('a')] });
    app.connection.disconnect();
    app.connection.connect(base, 'typo');
    reply = () => json({ error: 'Невірний ключ' }, 401);
    await app.engine.runSync();
    expect(app.connection.readConnection()).toBeNull();
    expect(app.connection.syncStatus.value).toMatchObject({ status: 'off', error: 'Невірний ключ' });

    app.connection.connect(base, 'right');
    reply = (s) => json(s.path === '/sync' ? { notes: [], now: Date.now() } : {});
    await app.engine.runSync();
    expect(app.connection.syncStatus.value).toMatchObject({ status: 'idle', error: '' });
    reply = () => json({ error: 'Невірний ключ' }, 401);
    await app.engine.runSync();
    expect(app.connection.syncStatus.value.error).toBe('Ключ цього пристрою більше не діє. Увійдіть знову, нотатки на пристрої збережені.');
    expect(app.state.notes.value.length).toBe(1);
  });

  it('a failed run reports the translated server message and keeps pulled', async () => {
    const app = await connected({ pulled: 100, pushed: 1000 });
    reply = () => json({ error: 'Помилка сервера' }, 500);
    await app.engine.runSync();
    expect(app.connection.syncStatus.value).toMatchObject({ status: 'error', error: 'Помилка сервера' });
    expect(app.connection.readConnection()!.pulled).toBe(100);
  });

  it('an older-format note newer than a local edit makes a conflict copy', async () => {
    const app = await connected({ pulled: 100, pushed: Date.now() - 60_000 }, { notes: [noteRecord('a', { title: 'Plan', text: 'local words', updated: Date.now() - 1000 })] });
    reply = (s) => (s.path === '/sync' ? json({ notes: [noteRecord('a', { title: 'Plan', text: 'server words', updated: Date.now() })], now: Date.now() }) : json({}));
    await app.engine.runSync();
    const texts = app.state.notes.value.map((n) => [n.title, n.text]).sort();
    expect(texts).toEqual([
      ['Plan (конфлікт)', 'local words'],
      ['Plan', 'server words'],
    ]);
    app.engine.cancelScheduledSync();
  });
});

describe('sync run: batches, sessions, refusals, echoes', () => {
  const many = (n: number, updated: number) => Array.from({ length: n }, (_, i) => noteRecord('n' + String(i).padStart(4, '0'), { text: 'note ' + i, updated }));

  it('uploads in bounded requests, each with the page session; pushed moves only when all were accepted', async () => {
    const now = Date.now();
    const app = await connected({ pulled: 100, pushed: 1000 }, { notes: many(1203, now - 10) });
    let calls = 0;
    // The second request fails: nothing counts as pushed, and the next run
    // sends again what did not arrive.
    reply = (s) => (s.path !== '/sync' ? json({}) : ++calls === 2 ? json({ error: 'Помилка сервера' }, 500) : json({ now: Date.now() }));
    await app.engine.runSync();
    expect(app.connection.readConnection()!.pushed).toBe(1000);
    expect(app.connection.syncStatus.value.status).toBe('error');
    const first = seen.filter((s) => s.path === '/sync').map((s) => JSON.parse(s.body));
    seen.length = 0;
    await app.engine.runSync();
    const bodies = seen.filter((s) => s.path === '/sync').map((s) => JSON.parse(s.body));
    expect(bodies.map((b) => b.notes.length)).toEqual([500, 500, 203]);
    const ids = new Set(bodies.flatMap((b) => b.notes.map((n: { id: string }) => n.id)));
    expect(ids.size).toBe(1203);
    const sessions = new Set([...first, ...bodies].map((b) => b.session));
    expect(sessions.size).toBe(1);
    expect([...sessions][0]).toMatch(/^[\x21-\x7e]{1,64}$/);
    expect(app.connection.readConnection()!.pushed).toBeGreaterThan(1000);
    expect(app.connection.syncStatus.value.sent).toBeGreaterThanOrEqual(1203);
  });

  it('a refused note shows as not sent with its reason, is named in the notice, and is not sent again until it changes', async () => {
    const now = Date.now();
    const app = await connected({ pulled: 100, pushed: 1000 }, { notes: [noteRecord('big', { title: 'Великий звіт', text: 'x', updated: now - 5000 }), noteRecord('ok', { text: 'fine', updated: now - 5000 })] });
    const notices: string[] = [];
    app.state.notice.subscribe((v) => notices.push(v));
    reply = (s) => (s.path === '/sync' ? json({ now: Date.now(), skipped: 1, refused: JSON.parse(s.body).notes.some((n: { id: string }) => n.id === 'big') ? [{ id: 'big', kind: 'note', reason: 'size' }] : [] }) : json({}));
    await app.engine.runSync();
    const { noteSyncLabel } = await import('./views/NoteSyncSection');
    const big = app.state.notes.value.find((n) => n.id === 'big')!;
    const fine = app.state.notes.value.find((n) => n.id === 'ok')!;
    expect(noteSyncLabel(big)).toEqual({ kind: 'refused', label: 'Не надіслано: нотатка завелика для сервера' });
    expect(noteSyncLabel(fine).kind).toBe('ok');
    expect(notices).toContain('Сервер не прийняв нотатки, вони лишаються лише на цьому пристрої: «Великий звіт»');
    expect(app.state.notice.value).toContain('Великий звіт');
    expect(app.connection.readConnection()!.pushed).toBeGreaterThan(1000);
    seen.length = 0;
    await app.engine.runSync();
    expect(lastSync().notes).toEqual([]);
    expect(noteSyncLabel(app.state.notes.value.find((n) => n.id === 'big')!).kind).toBe('refused');
    // Changed, it goes out again; accepted this time, the mark goes.
    app.store.updateNote('big', { text: 'small now' });
    reply = (s) => (s.path === '/sync' ? json({ now: Date.now() }) : json({}));
    await app.engine.runSync();
    expect(lastSync().notes.map((n: { id: string }) => n.id)).toEqual(['big']);
    expect(noteSyncLabel(app.state.notes.value.find((n) => n.id === 'big')!).kind).not.toBe('refused');
    expect(app.connection.readConnection()!.refused).toBeUndefined();
    app.engine.cancelScheduledSync();
  });

  it('its own echo merges to no change: no write, no event', async () => {
    const now = Date.now();
    const app = await connected({ pulled: 100, pushed: 1000 }, { notes: [noteRecord('a', { title: 'T', text: 'mine', updated: now - 10 })] });
    reply = (s) => (s.path === '/sync' ? json({ notes: JSON.parse(s.body).notes, now: Date.now() }) : json({}));
    const merged: unknown[] = [];
    app.bus.on('sync:merged', (p: unknown) => merged.push(p));
    // Every write reaches the object store's put, whoever asks for it.
    const put = vi.spyOn(IDBObjectStore.prototype, 'put');
    await app.engine.runSync();
    expect(lastSync().notes.length).toBe(1);
    expect(merged).toEqual([]);
    expect(app.connection.syncStatus.value.received).toBe(0);
    expect(put.mock.contexts.filter((os) => (os as IDBObjectStore).name === 'notes')).toEqual([]);
  });
});

describe('file upload', () => {
  it('a picture refused with 415 is not reported as sent; audio refused with 415 stays pending', async () => {
    const app = await connected({});
    const db = app.db;
    await db.putMany('files', [
      { id: 'img', name: 'a.png', type: 'image/png', size: 3, noteId: null, created: 1, blob: new Blob([new Uint8Array([1, 2, 3])], { type: 'image/png' }) },
      { id: 'snd', name: '', type: 'audio/webm', size: 3, noteId: null, created: 1, blob: new Blob([new Uint8Array([4, 5, 6])], { type: 'audio/webm' }) },
      { id: 'ok', name: '', type: 'application/pdf', size: 1, noteId: null, created: 1, blob: new Blob([new Uint8Array([7])], { type: 'application/pdf' }) },
    ]);
    reply = (s) => {
      if (s.path !== '/files/put') return json({});
      const b = JSON.parse(s.body);
      return b.id === 'ok' ? json({}) : json({ error: 'Такий тип файлу не підтримується' }, 415);
    };
    await app.engine.uploadFiles();
    const files = Object.fromEntries((await rawAll<{ id: string; synced?: boolean; refused?: boolean }>('tavlet', 'files')).map((f) => [f.id, f]));
    expect([files.img.synced, files.img.refused]).toEqual([undefined, true]);
    expect([files.snd.synced, files.snd.refused]).toEqual([undefined, undefined]);
    expect(files.ok.synced).toBe(true);
    const put = seen.find((s) => s.path === '/files/put' && JSON.parse(s.body).id === 'ok')!;
    expect(JSON.parse(put.body)).toEqual({ id: 'ok', mime: 'application/pdf', data: 'Bw==' });
    expect(app.engine.refusedFiles.value).toBe(1);
  });
});

describe('imported records', () => {
  it('go out with the next run though their own times lie before the last push, even after a reload', async () => {
    const pushedAt = Date.now();
    const app = await connected({ pushed: pushedAt });
    reply = (s) => (s.path === '/sync' ? json({ notes: [], collections: [], tombstones: [], now: Date.now() }) : json({}));
    const stop = app.engine.watchChanges();
    try {
      // a file written years ago keeps its time
      await app.db.upsertRecords([{ id: 'old-file', title: 'Старий файл', text: 'з архіву', created: 1_500_000_000_000, updated: 1_500_000_000_000 }], []);
      expect(app.connection.readConnection()!.pushed).toBeLessThanOrEqual(1_500_000_000_000);
      await app.engine.runSync();
      expect(lastSync().notes.map((n: { id: string }) => n.id)).toEqual(['old-file']);
      expect(app.connection.readConnection()!.pushed).toBeGreaterThanOrEqual(pushedAt);
      // and once sent, not again
      await app.engine.runSync();
      expect(lastSync().notes).toEqual([]);
    } finally {
      stop();
    }
  });
});
