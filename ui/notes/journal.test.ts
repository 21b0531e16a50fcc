// The journal and the pages of one profile: what a failed or interrupted write
// leaves for the next start, and how two pages over one database keep each
// other's changes. Pages are separate module graphs over one database factory,
// one localStorage and one page channel, as in a browser profile.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { IDBFactory } from 'fake-indexeddb';
import { freshApp, memoryStorage, noteRecord, rawAll, rawSeed, settle, twoPages } from './testkit';
import { combineJournals, decodeJournal, encodeJournal, planReplay } from './lib/journal';
import { mergeNote } from './lib/recordMerge';
import type { Note } from '../base/lib/records';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const note = (id: string, fields: Record<string, unknown> = {}) => noteRecord(id, fields) as unknown as Note;

describe('three-way merge of a note', () => {
  const base = note('n', { title: 'T', text: 'body', updated: 10, tags: ['a'], meta: { board: { status: 'x' } } });
  it.each([
    ['title here, text there', { title: 'T2', updated: 20 }, { text: 'body2', updated: 15 }, { title: 'T2', text: 'body2', updated: 20 }],
    ['trash there, text here', { text: 'b2', updated: 30 }, { deletedAt: 25, updated: 25 }, { text: 'b2', deletedAt: 25, updated: 30 }],
    ['both changed the title: the newer wins', { title: 'mine', updated: 20 }, { title: 'theirs', updated: 21 }, { title: 'theirs' }],
    ['module data merges key by key', { meta: { board: { status: 'x' }, remind: { at: 5 } }, updated: 20 }, { meta: { board: { status: 'y' } }, updated: 21 }, { meta: { board: { status: 'y' }, remind: { at: 5 } } }],
  ])('%s', (_label, ours, theirs, want) => {
    const m = mergeNote(base, { ...base, ...ours } as Note, { ...base, ...theirs } as Note);
    expect(m).toMatchObject(want);
  });

  it('without a common version the newer record wins whole', () => {
    expect(mergeNote(undefined, note('n', { updated: 5 }), note('n', { updated: 6, title: 'x' })).title).toBe('x');
  });
});

describe('journal records', () => {
  it('reads back what it wrote, skips malformed records and ignores garbage', () => {
    const raw = encodeJournal({ notes: [note('a', { text: 'x' })], collections: [], deletions: [{ id: 'd', kind: 'note', at: 1 }] });
    expect(decodeJournal(raw).notes.map((n) => n.id)).toEqual(['a']);
    expect(decodeJournal('{"v":1,"notes":[{"id":5},{"id":"ok","updated":1,"text":""}]}').notes.map((n) => n.id)).toEqual(['ok']);
    for (const bad of ['', 'nonsense', '[]', '{"v":99,"notes":[]}', null]) expect(decodeJournal(bad)).toEqual({ notes: [], collections: [], deletions: [] });
  });

  it('replays only newer records, never past a tombstone, and keeps the loaded text state', () => {
    const j = combineJournals([
      { notes: [note('newer', { updated: 20, text: 'late' }), note('older', { updated: 5 }), note('gone', { updated: 50 })], collections: [], deletions: [] },
      { notes: [note('newer', { updated: 15 }), note('fresh', { updated: 1 })], collections: [], deletions: [] },
    ]);
    const loaded = new Map([
      ['newer', note('newer', { updated: 10, ystate: 'Y' })],
      ['older', note('older', { updated: 9 })],
    ]);
    const plan = planReplay(j, loaded, new Map(), new Set(['note:gone']));
    expect(plan.notes.map((n) => [n.id, n.updated, n.ystate])).toEqual([
      ['newer', 20, 'Y'],
      ['fresh', 1, undefined],
    ]);
  });
});

describe('a failed or interrupted write', () => {
  it('stays in the journal, is retried by itself, and a new page replays it', async () => {
    const factory = new IDBFactory();
    const storage = memoryStorage();
    const { db, store, state } = await freshApp({ factory, storage });
    await db.loadAll();
    await settle();
    const n = store.createNote({ title: 'kept' });
    await settle();
    const put = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
      throw new DOMException('Quota exceeded', 'QuotaExceededError');
    });
    store.updateNote(n.id, { text: 'typed while the disk was full' });
    await db.flushSaves();
    expect(db.saveHealth.value).toBe('journaled');
    expect(state.error.value).toBe('Quota exceeded');
    const key = [...Array(storage.length).keys()].map((i) => storage.key(i)!).find((k) => k.startsWith('tavlet.journal:tavlet:'))!;
    expect(decodeJournal(storage.getItem(key)).notes.map((x) => x.text)).toEqual(['typed while the disk was full']);

    // A reload while the disk is still full: the new page shows the text.
    const again = await freshApp({ factory, storage });
    await again.db.loadAll();
    await settle();
    expect(again.store.noteById(n.id)!.text).toBe('typed while the disk was full');

    // Space returns: the first page's retry timer writes it without anyone pressing Retry.
    put.mockRestore();
    await vi.waitFor(async () => expect((await rawAll('tavlet', 'notes')).find((x) => x.id === n.id)?.text).toBe('typed while the disk was full'), { timeout: 8_000 });
    await vi.waitFor(() => expect(db.saveHealth.value).toBe('ok'));
  }, 20_000);

  it('a journal that cannot be written makes the banner say the change is only in memory', async () => {
    const { db, store } = await freshApp();
    await db.loadAll();
    await settle();
    const n = store.createNote();
    await settle();
    vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
      throw new DOMException('Quota exceeded', 'QuotaExceededError');
    });
    vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    store.updateNote(n.id, { text: 'x' });
    await db.flushSaves();
    expect(db.saveHealth.value).toBe('memory');
  });

  it('a journaled note does not come back when it has a tombstone, and an older one does not replace a newer', async () => {
    const storage = memoryStorage({
      'tavlet.journal:tavlet:old-page': encodeJournal({
        notes: [note('dead', { updated: 99, text: 'zombie' }), note('live', { updated: 5, text: 'stale' })],
        collections: [],
        deletions: [],
      }),
    });
    const factory = new IDBFactory();
    (globalThis as { indexedDB: IDBFactory }).indexedDB = factory;
    await rawSeed('tavlet', { notes: [noteRecord('live', { updated: 10, text: 'current' })], tombstones: [{ id: 'dead', kind: 'note', at: 50 }] });
    const { db, state } = await freshApp({ factory, storage });
    await db.loadAll();
    await settle();
    expect(state.notes.value.map((x) => [x.id, x.text])).toEqual([['live', 'current']]);
    expect((await rawAll('tavlet', 'notes')).map((x) => x.id)).toEqual(['live']);
  });
});

describe('two pages of one profile', () => {
  it('a stale page keeps the other page’s title when it writes its text', async () => {
    const { a, b } = await twoPages([noteRecord('n', { title: 'Old', text: 'old text', updated: 1_000 })]);
    a.store.updateNote('n', { title: 'New title' });
    b.store.updateNote('n', { text: 'new text' });
    await a.db.flushSaves();
    await b.db.flushSaves();
    await settle(20);
    const stored = (await rawAll('tavlet', 'notes'))[0];
    expect(stored).toMatchObject({ title: 'New title', text: 'new text' });
    for (const p of [a, b]) expect(p.store.noteById('n')).toMatchObject({ title: 'New title', text: 'new text' });
  });

  it('a sync answer written by one page merges with what the other page stored, never over it', async () => {
    const { a, b } = await twoPages([noteRecord('n', { title: 'Old', text: 'old text', updated: 1_000 })]);
    // b stores its edit; a merges a sync answer before b's message reaches it
    b.store.updateNote('n', { title: 'Title typed in b' });
    await b.db.flushSaves();
    const answer = { ...a.store.noteById('n')!, text: 'text from the server', updated: 5_000, fieldTimes: { _: 1_000, text: 5_000 } };
    await a.store.apply({ origin: 'sync', allNotes: [answer], notes: [answer] });
    await settle(20);
    const stored = (await rawAll('tavlet', 'notes'))[0];
    expect(stored).toMatchObject({ title: 'Title typed in b', text: 'text from the server' });
    for (const p of [a, b]) expect(p.store.noteById('n')).toMatchObject({ title: 'Title typed in b', text: 'text from the server' });
  });

  it('a sync answer keeps an edit made elsewhere after a delete, but never writes past a newer delete', async () => {
    const { a } = await twoPages([noteRecord('late', { text: 'x' }), noteRecord('early', { text: 'y' })]);
    await a.store.deleteNoteForever('late');
    await a.store.deleteNoteForever('early');
    await settle();
    const [tLate, tEarly] = (await rawAll<{ id: string; at: number }>('tavlet', 'tombstones')).sort((p, q) => p.id.localeCompare(q.id)).reverse();
    const edited = { ...(noteRecord('late', { text: 'edited after the delete' }) as object), updated: tLate!.at + 10 } as never;
    const stale = { ...(noteRecord('early', { text: 'older than the delete' }) as object), updated: tEarly!.at - 10 } as never;
    await a.store.apply({ origin: 'sync', allNotes: [edited, stale], notes: [edited, stale] });
    await settle(20);
    expect((await rawAll('tavlet', 'notes')).map((x) => [x.id, x.text])).toEqual([['late', 'edited after the delete']]);
  });

  it('a stale page does not take a note out of the trash, nor bring back one deleted for ever', async () => {
    const { a, b } = await twoPages([noteRecord('t', { text: 'x' }), noteRecord('d', { text: 'y' })]);
    b.store.updateNote('t', { text: 'x2' });
    b.store.updateNote('d', { text: 'y2' });
    a.store.trashNote('t');
    await a.store.deleteNoteForever('d');
    await settle();
    await b.db.flushSaves();
    await settle(20);
    const stored = await rawAll('tavlet', 'notes');
    expect(stored.map((x) => [x.id, x.text, x.deletedAt !== null])).toEqual([['t', 'x2', true]]);
    expect(b.store.noteById('d')).toBeUndefined();
    expect(b.store.noteById('t')!.deletedAt).not.toBeNull();
    expect(a.store.noteById('t')!.text).toBe('x2');
  });
});

describe('a page\'s database, made at start-up', () => {
  it('closing writes the pending edit at once, then stops hearing the other pages', async () => {
    const { a, b } = await twoPages([noteRecord('n', { title: 'T', text: 'old text', updated: 1_000 })]);
    a.store.updateNote('n', { text: 'typed just before closing' });
    expect(a.db.hasPendingSaves()).toBe(true);
    await a.db.noteDatabase().close();
    expect(a.db.hasPendingSaves()).toBe(false);
    expect((await rawAll('tavlet', 'notes'))[0]).toMatchObject({ text: 'typed just before closing' });

    b.store.updateNote('n', { text: 'written by the other page' });
    await b.db.flushSaves();
    await settle(20);
    expect(a.store.noteById('n')!.text).toBe('typed just before closing');
  });

  it('a change with no database to store it fails loudly instead of living only in memory', async () => {
    const { a } = await twoPages([noteRecord('n', { text: 'x' })]);
    a.db.installNoteDatabase(null);
    const note = { ...a.store.noteById('n')!, text: 'nowhere to go' };
    await expect(a.store.apply({ origin: 'local', action: 'edit', notes: [note] })).rejects.toThrow('no database is open');
    expect(() => a.db.flushSaves()).toThrow('the note database has not been created');
    // what came from the database needs no database
    await expect(a.store.apply({ origin: 'page', notes: [note] })).resolves.toBeUndefined();
  });
});
