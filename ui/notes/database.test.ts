import { afterEach, describe, expect, it, vi } from 'vitest';
import { DAY, freshApp, noteRecord, rawAll, rawOpen, settle } from './testkit';
import { assignDatabase, chooseDatabaseName, normalizeRegistry, profileDatabaseName } from './lib/dbname';
import { plainCopy } from './lib/plain';
import { signal } from '@preact/signals';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function countPuts(storeName: string) {
  const calls: unknown[] = [];
  const orig = IDBObjectStore.prototype.put;
  vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(function (this: IDBObjectStore, value: unknown, key?: IDBValidKey) {
    if (this.name === storeName) calls.push(value);
    return orig.call(this, value, key);
  });
  return calls;
}

describe('database naming', () => {
  const reg = (raw: unknown) => normalizeRegistry(raw);

  it.each([
    ['no registry', null, 'tavlet'],
    ['adopted, no active profile', { adopted: true }, 'tavlet-guest'],
    ['active profile with a name', { active: 'p1', adopted: true, dbs: { p1: 'tavlet-p-p1' } }, 'tavlet-p-p1'],
    ['active profile without a name, not adopted', { active: 'p1', dbs: {} }, 'tavlet'],
    ['malformed registry', { active: 5, adopted: 'yes', dbs: [] }, 'tavlet'],
  ])('%s', (_label, raw, name) => {
    expect(chooseDatabaseName(reg(raw))).toBe(name);
  });

  it('the first profile adopts the first database, later ones get their own', () => {
    const first = assignDatabase(reg(null), 'alice');
    expect(first.name).toBe('tavlet');
    expect(first.registry.adopted).toBe(true);
    const second = assignDatabase(first.registry, 'ab.c+d');
    expect(second.name).toMatch(/^tavlet-p-abcd-[0-9a-z]+$/);
    expect(second.name).not.toMatch(/[.+]/);
    // Assigning again keeps the stored name.
    expect(assignDatabase(second.registry, 'ab.c+d').name).toBe(second.name);
  });

  it('ids that differ only in stripped characters never share a database', () => {
    let r = assignDatabase(reg(null), 'first').registry;
    const names = ['abcd', 'ab.cd', 'a.bcd', 'ab+cd', 'абв', 'где'].map((id) => {
      const out = assignDatabase(r, id);
      r = out.registry;
      return out.name;
    });
    expect(names[0]).toBe('tavlet-p-abcd');
    expect(new Set(names).size).toBe(names.length);
    // Stable across runs: the name depends on the id only.
    expect(profileDatabaseName('ab.cd')).toBe(names[1]);
  });

  it('a computed name already taken by another profile gets a suffix', () => {
    const taken = reg({ adopted: true, dbs: { x: profileDatabaseName('ab.cd') } });
    const out = assignDatabase(taken, 'ab.cd');
    expect(out.name).toBe(profileDatabaseName('ab.cd') + '-2');
  });

  it('the page opens the database the registry names', async () => {
    const { db } = await freshApp({
      prefs: { 'tavlet.profiles': JSON.stringify({ active: 'p', adopted: true, dbs: { p: 'tavlet-p-p' } }) },
    });
    await db.loadAll();
    const names = (await indexedDB.databases()).map((d) => d.name);
    expect(names).toContain('tavlet-p-p');
    expect(names).not.toContain('tavlet');
  });
});

describe('plain copies', () => {
  it('copies plain data deeply and drops undefined keys', () => {
    const src = { a: [1, { b: 'x' }], c: undefined, d: null };
    const copy = plainCopy(src);
    expect(copy).toEqual({ a: [1, { b: 'x' }], d: null });
    expect(copy.a).not.toBe(src.a);
  });

  it.each([
    ['a signal', { meta: { x: signal(1) } }],
    ['a function', { f: () => 1 }],
    ['a class instance', { when: new Date() }],
    ['a Map', { m: new Map() }],
  ])('refuses %s', (_label, value) => {
    expect(() => plainCopy(value)).toThrow(TypeError);
  });

  it('refuses cycles', () => {
    const a: Record<string, unknown> = {};
    a.self = a;
    expect(() => plainCopy(a)).toThrow(/cycle/);
  });

  it('reads a Proxy through and stores a plain object', async () => {
    const { db } = await freshApp();
    const proxied = new Proxy(noteRecord('p1', { title: 'T' }), {});
    await db.putMany('notes', [proxied]);
    const rows = await rawAll('tavlet', 'notes');
    expect(rows[0]).toMatchObject({ id: 'p1', title: 'T' });
  });
});

describe('basic operations', () => {
  it('creates the four stores at version 2 and upgrades a version-1 database', async () => {
    const { db } = await freshApp();
    const old = await rawOpen('tavlet', 1, ['notes']);
    const tx = old.transaction('notes', 'readwrite');
    tx.objectStore('notes').put(noteRecord('kept'));
    await new Promise((r) => (tx.oncomplete = r));
    old.close();
    const handle = await db.openDatabase();
    expect(handle.version).toBe(2);
    expect([...handle.objectStoreNames].sort()).toEqual(['collections', 'files', 'notes', 'tombstones']);
    expect(await db.get('notes', 'kept')).toMatchObject({ id: 'kept' });
    expect(await db.openDatabase()).toBe(handle);
  });

  it('putMany and deleteMany with empty lists open no transaction', async () => {
    const { db } = await freshApp();
    await db.openDatabase();
    const spy = vi.spyOn(IDBDatabase.prototype, 'transaction');
    await db.putMany('notes', []);
    await db.deleteMany('notes', []);
    expect(spy).not.toHaveBeenCalled();
  });

  it('putMany writes a copy taken at call time', async () => {
    const { db } = await freshApp();
    const rec = noteRecord('n1', { title: 'before' });
    const p = db.putMany('notes', [rec]);
    rec.title = 'after';
    await p;
    expect((await db.get<{ title: string }>('notes', 'n1'))!.title).toBe('before');
  });

  it('tombstones carry the app clock, as `updated` does, and a failure goes to the banner', async () => {
    const { db, state } = await freshApp();
    const clock = await import('../base/clock');
    // A device whose own clock is an hour slow: its deletions must still
    // compare as "now" against the upload mark and other devices' edits.
    clock.setClockSkew(3_600_000);
    vi.spyOn(Date, 'now').mockReturnValue(5_000);
    await db.writeTombstone('gone', 'note');
    await db.deleteWithTombstones('note', ['gone3']);
    expect(await rawAll('tavlet', 'tombstones')).toEqual([
      { id: 'gone', kind: 'note', at: 3_605_000 },
      { id: 'gone3', kind: 'note', at: 3_605_000 },
    ]);
    clock.setClockSkew(0);
    vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
      throw new Error('disk full');
    });
    await db.writeTombstone('gone2', 'note');
    expect(state.error.value).toBe('disk full');
  });
});

describe('start-up load', () => {
  it('loads notes in id order, gives missing meta an empty object and raises app:ready before ready', async () => {
    const seed = { notes: [noteRecord('b'), { ...noteRecord('a'), meta: undefined }], collections: [{ id: 'inbox', name: 'Без теки', parentId: null, created: 1 }] };
    const { db, state, bus } = await freshApp({ seed });
    const seen: boolean[] = [];
    bus.on('app:ready', () => seen.push(state.ready.value));
    await db.loadAll();
    expect(state.notes.value.map((n) => n.id)).toEqual(['a', 'b']);
    expect(state.notes.value[0].meta).toEqual({});
    expect(seen).toEqual([false]);
    expect(state.ready.value).toBe(true);
  });

  it('purges trash older than 30 days with a tombstone and keeps younger trash', async () => {
    const now = 100 * DAY;
    vi.spyOn(Date, 'now').mockReturnValue(now);
    const seed = {
      notes: [noteRecord('old', { deletedAt: now - 31 * DAY }), noteRecord('young', { deletedAt: now - 29 * DAY }), noteRecord('live')],
    };
    const { db, state } = await freshApp({ seed });
    await db.loadAll();
    await settle();
    expect(state.notes.value.map((n) => n.id).sort()).toEqual(['live', 'young']);
    expect((await rawAll('tavlet', 'notes')).map((n) => n.id).sort()).toEqual(['live', 'young']);
    expect(await rawAll('tavlet', 'tombstones')).toEqual([{ id: 'old', kind: 'note', at: now }]);
  });

  it('defers the purge while sync has not caught up, and finishes it once it has', async () => {
    const now = 100 * DAY;
    vi.spyOn(Date, 'now').mockReturnValue(now);
    const { db, state, store, contribute } = await freshApp({ seed: { notes: [noteRecord('old', { deletedAt: now - 31 * DAY })] } });
    let caughtUp = false;
    contribute(db.trashPurgeGuards, () => caughtUp);
    await db.loadAll();
    await settle();
    expect(state.notes.value.map((n) => n.id)).toEqual(['old']);
    await store.runTrashCheck();
    expect(state.notes.value.map((n) => n.id)).toEqual(['old']);
    caughtUp = true;
    await store.runTrashCheck();
    expect(state.notes.value).toEqual([]);
    expect((await rawAll('tavlet', 'tombstones')).map((t) => t.id)).toEqual(['old']);
  });

  it.each([
    ['uk', 'Без теки'],
    ['en', 'No folder'],
  ])('creates the inbox in the interface language (%s)', async (lang, name) => {
    const { db, state } = await freshApp({ prefs: { 'tavlet.lang': lang } });
    await db.loadAll();
    await settle();
    expect(state.collections.value.find((c) => c.id === 'inbox')?.name).toBe(name);
    expect((await rawAll('tavlet', 'collections'))[0]).toMatchObject({ id: 'inbox', name, parentId: null });
  });

  it('renames an inbox stored as Вхідні once, and leaves a user-chosen name alone', async () => {
    const seed = { collections: [{ id: 'inbox', name: 'Вхідні', parentId: null, created: 1, updated: 1 }] };
    const { db, state, bus } = await freshApp({ prefs: { 'tavlet.lang': 'en' }, seed });
    let changed = 0;
    bus.on('collection:changed', () => changed++);
    await db.loadAll();
    await settle();
    expect(state.collections.value[0].name).toBe('No folder');
    expect(changed).toBe(1);
    expect((await rawAll('tavlet', 'collections'))[0].name).toBe('No folder');

    const again = await freshApp({ seed: { collections: [{ id: 'inbox', name: 'Моя тека', parentId: null, created: 1 }] } });
    await again.db.loadAll();
    expect(again.state.collections.value[0].name).toBe('Моя тека');
  });

  it('breaks a folder cycle by making its newest member a root folder', async () => {
    const seed = {
      collections: [
        { id: 'inbox', name: 'Без теки', parentId: null, created: 1 },
        { id: 'a', name: 'A', parentId: 'b', created: 1, updated: 10 },
        { id: 'b', name: 'B', parentId: 'a', created: 1, updated: 20 },
        { id: 'c', name: 'C', parentId: 'a', created: 1, updated: 30 },
      ],
    };
    const { db, state } = await freshApp({ seed });
    await db.loadAll();
    await settle();
    const parents = Object.fromEntries(state.collections.value.map((c) => [c.id, c.parentId]));
    expect(parents).toEqual({ inbox: null, a: 'b', b: null, c: 'a' });
    const stored = await rawAll('tavlet', 'collections');
    expect(stored.find((c) => c.id === 'b')!.parentId).toBeNull();
  });

  it('reads the list preferences, ignoring unreadable values', async () => {
    const { db, state } = await freshApp({
      prefs: { 'tavlet.sort': 'title', 'tavlet.groupSub': '1', 'tavlet.pinnedTags': '{bad json' },
    });
    await db.loadAll();
    expect(state.sort.value).toBe('title');
    expect(state.groupSub.value).toBe(true);
    expect(state.pinnedTags.value).toEqual([]);
  });

  it('after a failed read writes nothing at all and flags the page for a reload', async () => {
    const seed = { notes: [noteRecord('precious', { title: 'keep me' })], collections: [{ id: 'inbox', name: 'Без теки', parentId: null, created: 1 }] };
    const { db, store, state, bus } = await freshApp({ seed });
    const getAll = vi.spyOn(IDBObjectStore.prototype, 'getAll').mockImplementation(() => {
      throw new DOMException('read failed', 'UnknownError');
    });
    const tx = vi.spyOn(IDBDatabase.prototype, 'transaction');
    let modulesStarted = false;
    bus.on('app:ready', () => (modulesStarted = true));
    await db.loadAll();
    getAll.mockRestore();
    expect(state.ready.value).toBe(true);
    expect(state.loadFailed.value).toBe(true);
    expect(db.writesBlocked()).toBe(true);
    expect(modulesStarted).toBe(false);
    const readOnly = tx.mock.calls.length;

    const n = store.createNote({ title: 'typed after the failure' });
    store.updateNote(n.id, { text: 'x' });
    await db.flushSaves();
    await store.apply({ origin: 'local', collections: [{ id: 'inbox', name: 'Без теки', parentId: null, created: 1 }] });
    await db.saveEverything();
    await db.writeTombstone('precious', 'note');
    await expect(db.upsertRecords([noteRecord('precious')], [])).rejects.toThrow(/не зберігаються/);
    await expect(db.putMany('notes', [noteRecord('z')])).rejects.toThrow();
    await store.deleteNoteForever(n.id);
    await settle();
    expect(tx.mock.calls.slice(readOnly).filter((c) => c[1] === 'readwrite')).toEqual([]);
    tx.mockRestore();
    expect(await rawAll('tavlet', 'notes')).toEqual([seed.notes[0]]);
    expect(await rawAll('tavlet', 'tombstones')).toEqual([]);
    // The in-memory change still stands for the user.
    expect(state.notes.value.map((x) => x.id)).toEqual([]);
    expect(state.error.value).toBe('');
  });

  it('calling loadAll twice loads once', async () => {
    const { db, bus } = await freshApp();
    let ready = 0;
    bus.on('app:ready', () => ready++);
    await Promise.all([db.loadAll(), db.loadAll()]);
    expect(ready).toBe(1);
  });
});

describe('note write scheduler', () => {
  /** A loaded app on fake timers with one new note, and the note writes from here on. */
  async function newNoteOnTimers() {
    const { db, store } = await freshApp();
    await db.loadAll();
    await settle();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const n = store.createNote();
    await settle();
    return { db, store, n, puts: countPuts('notes') };
  }

  it('a key pressed between the delay and the write does not put the write off', async () => {
    const { store, n, puts } = await newNoteOnTimers();
    // each word lands as the delay ends, after the text is taken and
    // before it is written: it rides along with that write
    for (const text of ['one', 'one two', 'one two three', 'one two three four']) {
      store.updateNote(n.id, { text });
      vi.advanceTimersByTime(300);
      await settle();
    }
    expect(puts.map((p) => (p as { text: string }).text)).toEqual(['one two', 'one two three four']);
  });

  it('keys that never pause long enough are still written every two seconds or so', async () => {
    const { db, store } = await freshApp();
    await db.loadAll();
    await settle();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    const n = store.createNote();
    await settle();
    const puts = countPuts('notes');
    let text = '';
    for (let i = 0; i < 50; i++) {
      text += 'a';
      store.updateNote(n.id, { text });
      vi.advanceTimersByTime(100);
      await settle();
    }
    // five seconds of keys 100 ms apart: two writes on the way, each of what was typed by then
    const written = puts.map((p) => (p as { text: string }).text.length);
    expect(written).toHaveLength(2);
    expect(written[0]).toBeGreaterThanOrEqual(20);
    expect(written[0]).toBeLessThanOrEqual(24);
    expect(written[1]! - written[0]!).toBeGreaterThanOrEqual(20);
  });

  it('three edits within 300 ms make one write carrying the last text; flush writes at once', async () => {
    const { db, store, n, puts } = await newNoteOnTimers();
    store.updateNote(n.id, { text: 'a' });
    vi.advanceTimersByTime(100);
    store.updateNote(n.id, { text: 'ab' });
    vi.advanceTimersByTime(100);
    store.updateNote(n.id, { text: 'abc' });
    vi.advanceTimersByTime(299);
    await settle();
    expect(puts).toHaveLength(0);
    vi.advanceTimersByTime(2); // the delay ends, and the write runs in the task after
    await settle();
    expect(puts).toHaveLength(1);
    expect(puts[0]).toMatchObject({ id: n.id, text: 'abc' });

    store.updateNote(n.id, { text: 'saved by Ctrl+S' });
    expect(db.hasPendingSaves()).toBe(true);
    await db.flushSaves();
    expect(puts).toHaveLength(2);
    expect((await db.get<{ text: string }>('notes', n.id))!.text).toBe('saved by Ctrl+S');
    vi.advanceTimersByTime(1000);
    await settle();
    expect(puts).toHaveLength(2);
  });

  it('refreshes the text state on every save through the registered refresher', async () => {
    const { db, store, contribute } = await freshApp();
    await db.loadAll();
    contribute(db.textStateRefreshers, (note) => `state-of:${note.text}`);
    const n = store.createNote({ text: 'one' });
    store.updateNote(n.id, { text: 'two' });
    await db.flushSaves();
    expect((await db.get<{ ystate: string }>('notes', n.id))!.ystate).toBe('state-of:two');
  });

  it('a failed save keeps the note in memory, shows the banner, and Retry writes everything', async () => {
    const { db, store, state } = await freshApp();
    await db.loadAll();
    await settle();
    const n = store.createNote({ title: 'survivor' });
    await settle();
    const put = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
      throw new DOMException('Quota exceeded', 'QuotaExceededError');
    });
    store.updateNote(n.id, { text: 'unsaved words' });
    await db.flushSaves();
    expect(state.error.value).toBe('Quota exceeded');
    expect(store.noteById(n.id)!.text).toBe('unsaved words');
    put.mockRestore();
    await db.saveEverything();
    expect(state.notice.value).toBe('Збережено');
    expect((await db.get<{ text: string }>('notes', n.id))!.text).toBe('unsaved words');
  });
});

describe('collections and bulk upsert', () => {
  it('a local folder change is stamped with the app clock, written once and raises collection:changed', async () => {
    const { store, bus } = await freshApp();
    vi.spyOn(Date, 'now').mockReturnValue(7_000);
    const events: string[] = [];
    bus.on('collection:changed', (p) => events.push(String(p)));
    const c = { id: 'f', name: 'F', parentId: null, created: 1 };
    await store.apply({ origin: 'local', collections: [c] });
    expect(events).toEqual(['undefined']);
    expect(await rawAll('tavlet', 'collections')).toEqual([{ id: 'f', name: 'F', parentId: null, created: 1, updated: 7_000 }]);
  });

  it('keeps fields the import lacks, appends new records with defaults, raises no note event', async () => {
    const seed = { notes: [noteRecord('n1', { title: 'Old', text: 'body', tags: ['x'], meta: { board: { status: 'a' } } })] };
    const { db, state, bus } = await freshApp({ seed });
    await db.loadAll();
    const events: string[] = [];
    for (const e of ['note:created', 'note:updated']) bus.on(e, () => events.push(e));
    await db.upsertRecords(
      [{ id: 'n1', title: 'New' }, { id: 'n2', text: 'fresh', created: 50 }],
      [{ id: 'f1', name: ' Folder ' }],
    );
    const n1 = state.notes.value.find((n) => n.id === 'n1')!;
    expect(n1).toMatchObject({ title: 'New', text: 'body', tags: ['x'], meta: { board: { status: 'a' } } });
    const n2 = state.notes.value.find((n) => n.id === 'n2')!;
    expect(n2).toMatchObject({ text: 'fresh', created: 50, updated: 50, meta: {}, deletedAt: null, collectionId: 'inbox' });
    expect(events).toEqual([]);
    const stored = await rawAll('tavlet', 'notes');
    expect(stored.find((n) => n.id === 'n1')).toMatchObject({ title: 'New', text: 'body' });
    expect((await rawAll('tavlet', 'collections')).find((c) => c.id === 'f1')).toMatchObject({ name: 'Folder', parentId: null });
  });

  const bad: [string, unknown[], unknown[], RegExp][] = [
    ['a proto key', [JSON.parse('{"id":"n1","__proto__":{"polluted":true}}')], [], /__proto__/],
    ['a nested proto key', [JSON.parse('{"id":"n1","meta":{"a":{"__proto__":{"x":1}}}}')], [], /__proto__/],
    ['an unknown field', [{ id: 'n1', evil: 1 }], [], /unknown field "evil"/],
    ['a wrong type', [{ id: 'n1', title: 5 }], [], /"title" has the wrong type/],
    ['tags that are not strings', [{ id: 'n1', tags: [1] }], [], /"tags"/],
    ['a missing id', [{ title: 'x' }], [], /missing id/],
    ['not an object', ['n1'], [], /not an object/],
    ['a class instance', [new Date()], [], /not an object/],
    ['a non-finite time', [{ id: 'n1', updated: Infinity }], [], /"updated"/],
    ['a new folder without a name', [], [{ id: 'f9' }], /missing name/],
    ['a folder with an empty name', [], [{ id: 'inbox', name: '  ' }], /empty name/],
    ['a folder with a bad parent', [], [{ id: 'f1', name: 'x', parentId: 3 }], /"parentId"/],
  ];

  it.each(bad)('rejects %s and loses nothing', async (_label, notes, cols, message) => {
    const seed = {
      notes: [noteRecord('n1', { title: 'Stored' })],
      collections: [{ id: 'inbox', name: 'Без теки', parentId: null, created: 1 }],
    };
    const { db, state } = await freshApp({ seed });
    await db.loadAll();
    await settle();
    const before = JSON.stringify([state.notes.value, state.collections.value]);
    // A good record beside the bad one must not go in either.
    await expect(db.upsertRecords([noteRecord('other'), ...notes], cols)).rejects.toThrow(message);
    expect(JSON.stringify([state.notes.value, state.collections.value])).toBe(before);
    expect((await rawAll('tavlet', 'notes')).map((n) => n.id)).toEqual(['n1']);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});
