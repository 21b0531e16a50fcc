import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshApp, memoryStorage, noteRecord, PageHub, settle } from '../notes/testkit';
import { IDBFactory } from 'fake-indexeddb';

// Every write of a note or folder, whatever its origin, goes through the
// store's one writer: it reaches the database once, raises its events once,
// and is marked for sync once when (and only when) it was made on this page.

vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const INBOX = { id: 'inbox', name: 'Без теки', parentId: null, created: 1, updated: 1 };
const EVENTS = ['note:created', 'note:updated', 'note:trashed', 'note:restored', 'note:deleted', 'collection:changed', 'notes:outside', 'sync:merged'];

type Page = Awaited<ReturnType<typeof page>>;

async function page(opts: Parameters<typeof freshApp>[0] = {}) {
  const app = await freshApp({ ...opts, seed: opts.seed ?? { collections: [INBOX], notes: [noteRecord('a'), noteRecord('b')] } });
  const folders = await import('../notes/folders');
  const { createSyncEngine, appSyncParts } = await import('./engine');
  const engine = createSyncEngine(appSyncParts());
  return { ...app, folders, engine };
}

/** Watches one page: what its database receives, the events it raises and the sync marks it sets. */
function watch(app: Page) {
  const writes: string[] = [];
  for (const op of ['put', 'delete'] as const) {
    const real = IDBObjectStore.prototype[op];
    vi.spyOn(IDBObjectStore.prototype, op).mockImplementation(function (this: IDBObjectStore, ...args: unknown[]) {
      const key = op === 'put' ? (args[0] as { id: string }).id : String(args[0]);
      writes.push(`${op} ${this.name}/${key}`);
      return (real as (...a: unknown[]) => IDBRequest).apply(this, args);
    });
  }
  const events: string[] = [];
  for (const e of EVENTS) app.bus.on(e, () => events.push(e));
  const marks = vi.spyOn(app.engine, 'scheduleSync').mockImplementation(() => undefined);
  const stop = app.engine.watchChanges();
  return {
    async seen() {
      await app.db.flushSaves();
      await settle(10);
      stop();
      return { writes: writes.sort(), events, marks: marks.mock.calls.length };
    },
  };
}

const remote = noteRecord('r', { title: 'from the server', updated: Date.now() });

const cases: [string, (app: Page) => unknown, { writes: string[]; events: string[]; marks: number }][] = [
  ['a new note', (app) => app.store.createNote({ id: 'n' }), { writes: ['put notes/n'], events: ['note:created'], marks: 1 }],
  ['typing into a note', (app) => app.store.updateNote('a', { text: 'x' }), { writes: ['put notes/a'], events: ['note:updated'], marks: 1 }],
  ['a move to another folder', (app) => app.store.moveNote('a', 'inbox'), { writes: ['put notes/a'], events: [], marks: 1 }],
  [
    'a bulk change of two notes',
    (app) => {
      app.store.selection.value = { on: true, ids: ['a', 'b'], anchor: 'a' };
      app.store.bulkArchive(true);
    },
    { writes: ['put notes/a', 'put notes/b'], events: ['note:updated', 'note:updated'], marks: 1 },
  ],
  [
    'a deletion for ever',
    (app) => app.store.deleteNoteForever('a'),
    { writes: ['delete notes/a', 'put tombstones/a'], events: ['note:deleted'], marks: 1 },
  ],
  ['a new folder', (app) => app.folders.createFolder('Робота'), { writes: ['put collections/*'], events: ['collection:changed'], marks: 1 }],
  [
    'a sync answer',
    (app) => app.engine.applyIncoming([remote], [], [], new Map(), 0),
    { writes: ['put notes/r'], events: ['sync:merged'], marks: 0 },
  ],
  ['an import', (app) => app.db.upsertRecords([{ id: 'i', text: 'imported' }], []), { writes: ['put notes/i'], events: [], marks: 0 }],
];

describe('one write path', () => {
  it.each(cases)('%s is written, announced and marked exactly once', async (_name, act, want) => {
    const app = await page();
    await app.db.loadAll();
    await settle();
    const w = watch(app);
    await act(app);
    const got = await w.seen();
    got.writes = got.writes.map((x) => (x.startsWith('put collections/') && x !== 'put collections/inbox' ? 'put collections/*' : x));
    expect(got).toEqual(want);
  });

  it('the journal replayed at start-up is written once, with no event and no sync mark', async () => {
    const storage = memoryStorage();
    const { encodeJournal, journalPrefix } = await import('../notes/lib/journal');
    const unsaved = noteRecord('a', { text: 'typed before the crash', updated: 5_000 });
    storage.setItem(journalPrefix('tavlet') + 'gone-page', encodeJournal({ notes: [unsaved as never], collections: [], deletions: [] }));
    const app = await page({ storage });
    const w = watch(app);
    await app.db.loadAll();
    const got = await w.seen();
    expect(got).toEqual({ writes: ['put notes/a'], events: [], marks: 0 });
    expect(app.store.noteById('a')!.text).toBe('typed before the crash');
  });

  it("another page's write is taken in without a write, a sync mark or a note event of its own", async () => {
    const hub = new PageHub();
    const factory = new IDBFactory();
    const storage = memoryStorage();
    const other = await page({ hub, factory, storage });
    await other.db.loadAll();
    const here = await page({ hub, factory, storage, seed: {} });
    await here.db.loadAll();
    await settle();
    const w = watch(here);
    other.store.updateNote('a', { title: 'elsewhere' });
    await other.db.flushSaves();
    await settle(10);
    const got = await w.seen();
    // The one write is the other page's own.
    expect(got).toEqual({ writes: ['put notes/a'], events: ['notes:outside'], marks: 0 });
    expect(here.store.noteById('a')!.title).toBe('elsewhere');
  });
});

describe('the writer is the only way into the state', () => {
  it('the index exports no setter, and no source outside the writer assigns the note or folder arrays', async () => {
    const index = await import('../notes/noteIndex');
    for (const name of ['setNotes', 'setCollections', 'replaceNote', 'replaceNotes', 'prependNote', 'removeNotes']) expect(index).not.toHaveProperty(name);
    const { readdirSync, readFileSync, statSync } = await import('node:fs');
    const { join, relative } = await import('node:path');
    const root = join(__dirname, '..');
    const offenders: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) {
          if (!['node_modules', 'dist', 'e2e', 'bench'].includes(name)) walk(path);
          continue;
        }
        if (!/\.tsx?$/.test(name) || /\.test\.tsx?$/.test(name)) continue;
        const file = relative(root, path);
        const text = readFileSync(path, 'utf8');
        if (file !== 'notes/noteIndex.ts' && /state\.(notes|collections)\.value\s*=[^=]/.test(text)) offenders.push(`${file} assigns the state`);
        if (file !== 'notes/noteIndex.ts' && file !== 'notes/apply.ts' && /\bindexWrites\b/.test(text)) offenders.push(`${file} uses indexWrites`);
      }
    };
    walk(root);
    expect(offenders).toEqual([]);
  });
});
