import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshApp, noteRecord, rawAll, settle } from '../notes/testkit';
import type { Note } from '../base/lib/records';

// Backups restored through the real store over an in-memory IndexedDB; the
// sync engine is a stand-in that only records what it is asked.

vi.setConfig({ testTimeout: 30_000 });
afterEach(() => vi.restoreAllMocks());

const OLD = 1_000_000;

async function setUp() {
  const app = await freshApp({
    seed: {
      notes: [
        noteRecord('n1', { title: 'Plan', text: 'first text', tags: ['work'], collectionId: 'f2', updated: OLD, ystate: 'AAA=' }),
        noteRecord('n2', { text: 'second ![pic](tv:file0001)', updated: OLD }),
        noteRecord('n3', { text: 'in the trash', deletedAt: Date.now() - 60_000, updated: OLD }),
      ],
      collections: [
        { id: 'inbox', name: 'Без теки', parentId: null, created: 1, updated: 1 },
        { id: 'f1', name: 'Work', parentId: null, created: 1, updated: 1 },
        { id: 'f2', name: 'Projects', parentId: 'f1', created: 1, updated: 1 },
      ],
      // @ts-expect-error the seed also takes file records
      files: [{ id: 'file0001', name: '', type: 'image/png', size: 4, noteId: null, created: 1, blob: new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], { type: 'image/png' }) }],
    },
  });
  await app.db.loadAll();
  await settle();
  const engine = await import('../sync/engine');
  const fake = { markFilesPending: vi.fn(), scheduleSync: vi.fn(), fetchServerFile: vi.fn(async () => null) };
  engine.installSyncEngine(fake as unknown as ReturnType<typeof engine.createSyncEngine>);
  const prepared: string[] = [];
  app.contribute(app.store.beforeTextChange, (n: Note) => void prepared.push(n.id));
  const backup = await import('./backup');
  const folders = await import('../notes/folders');
  const stored = async () => new Map((await rawAll<Note>('tavlet', 'notes')).map((n) => [n.id, n]));
  const note = (id: string) => app.state.notes.peek().find((n) => n.id === id);
  return { app, backup, folders, fake, prepared, stored, note };
}

type Ctx = Awaited<ReturnType<typeof setUp>>;

/** Deletes every note for ever and every folder but the no-folder one, as a person emptying the app would. */
async function deleteEverything({ app, folders }: Ctx): Promise<void> {
  const ids = app.state.notes.peek().map((n) => n.id);
  await app.store.deleteNotesForever(ids);
  await folders.removeCollections(['f2', 'f1']);
  await settle();
}

describe('restoring a backup', () => {
  it('a JSON backup brings back deleted notes and folders as new edits that outlive their deletion, and twice adds nothing', async () => {
    const ctx = await setUp();
    const { app, backup, stored, note } = ctx;
    const copy = JSON.parse(JSON.stringify(await backup.currentBackup(Date.now())));
    await deleteEverything(ctx);
    expect(await stored()).toEqual(new Map());
    const tombstones = await rawAll('tavlet', 'tombstones');
    expect(tombstones.length).toBe(5);

    const before = Date.now();
    const r = await backup.restoreJson(copy);
    await settle();
    expect(r).toEqual({ notes: 3, images: 0, skipped: 0 });
    const db = await stored();
    expect([...db.keys()].sort()).toEqual(['n1', 'n2', 'n3']);
    expect(db.get('n1')).toMatchObject({ title: 'Plan', text: 'first text', tags: ['work'], collectionId: 'f2', ystate: 'AAA=' });
    expect(db.get('n3')!.deletedAt).toBeLessThan(before);
    for (const n of db.values()) expect(n.updated).toBeGreaterThanOrEqual(before);
    const cols = new Map((await rawAll<{ id: string; parentId: string | null; updated: number }>('tavlet', 'collections')).map((c) => [c.id, c]));
    expect(cols.get('f2')).toMatchObject({ name: 'Projects', parentId: 'f1' });
    expect(cols.get('f1')!.updated).toBeGreaterThanOrEqual(before);
    expect(ctx.fake.scheduleSync).toHaveBeenCalled();

    const times = [...db.values()].map((n) => n.updated);
    await backup.restoreJson(copy);
    await settle();
    expect(app.state.notes.peek().map((n) => n.id).sort()).toEqual(['n1', 'n2', 'n3']);
    expect(app.state.collections.peek().map((c) => c.id).sort()).toEqual(['f1', 'f2', 'inbox']);
    expect([...(await stored()).values()].map((n) => n.updated)).toEqual(times);
    expect(note('n1')!.text).toBe('first text');
  });

  it('an existing note takes the backup text as an edit through its text state; the others stay untouched', async () => {
    const ctx = await setUp();
    const { app, backup, stored, note, prepared } = ctx;
    const copy = JSON.parse(JSON.stringify(await backup.currentBackup(Date.now())));
    app.store.updateNote('n1', { text: 'later text', title: 'Later' });
    await app.db.flushSaves();
    prepared.length = 0;
    const n2Before = (await stored()).get('n2');

    const before = Date.now();
    await backup.restoreJson(copy);
    await settle();
    const db = await stored();
    expect(db.get('n1')).toMatchObject({ text: 'first text', title: 'Plan' });
    expect(db.get('n1')!.updated).toBeGreaterThanOrEqual(before);
    // the text state follows the text as a change, not the backup's old state
    expect(prepared).toEqual(['n1']);
    expect(db.get('n2')).toEqual(n2Before);
  });

  it('a note whose folder is gone gets the folder and its parents back from the backup, else goes to the no-folder folder', async () => {
    const ctx = await setUp();
    const { backup, folders, note } = ctx;
    const copy = JSON.parse(JSON.stringify(await backup.currentBackup(Date.now())));
    await folders.removeCollections(['f2', 'f1']);
    copy.collections = copy.collections.filter((c: { id: string }) => c.id !== 'f1');
    await backup.restoreJson(copy);
    await settle();
    const f2 = ctx.app.state.collections.peek().find((c) => c.id === 'f2');
    expect(f2).toMatchObject({ name: 'Projects', parentId: null });
    expect(note('n1')!.collectionId).toBe('f2');

    copy.notes[0].collectionId = 'nowhere';
    await backup.restoreJson(copy);
    expect(note('n1')!.collectionId).toBe('inbox');
  });

  it('a folder and a note deleted and restored within one millisecond come back', async () => {
    const ctx = await setUp();
    const { app, backup, folders, note, stored } = ctx;
    const copy = JSON.parse(JSON.stringify(await backup.currentBackup(Date.now())));
    // A fast device: the deletion and the restore share one clock reading.
    vi.spyOn(Date, 'now').mockReturnValue(Date.now());
    await app.store.deleteNotesForever(['n1']);
    await folders.removeCollections(['f2', 'f1']);
    await backup.restoreJson(copy);
    await settle();
    expect(app.state.collections.peek().map((c) => c.id).sort()).toEqual(['f1', 'f2', 'inbox']);
    expect(note('n1')).toMatchObject({ text: 'first text', collectionId: 'f2' });
    expect((await stored()).get('n1')).toMatchObject({ text: 'first text' });
  });

  it('a ZIP backup restores the stored files byte for byte; existing files stay and items without entries count as skipped', async () => {
    const ctx = await setUp();
    const { backup, app } = ctx;
    const { entries, missing } = await backup.zipBackupEntries(Date.now());
    expect(missing).toBe(0);
    expect(entries.map((e) => e.name)).toEqual(['quelvo-backup.json', 'media/pic.png']);
    await deleteEverything(ctx);
    const db = await app.db.openDatabase();
    await new Promise((ok) => {
      const tx = db.transaction('files', 'readwrite');
      tx.objectStore('files').clear();
      tx.oncomplete = ok;
    });
    const obj = JSON.parse(new TextDecoder().decode(entries[0].data));
    obj.media.push({ id: 'nofile01', type: 'image/png', file: 'media/none.png' }, { id: 'x', type: 'image/png', file: 'media/pic.png' });
    const asEntries = [
      { path: 'quelvo-backup.json', read: () => new TextEncoder().encode(JSON.stringify(obj)) },
      ...entries.slice(1).map((e) => ({ path: e.name, read: () => e.data })),
    ];
    expect(await backup.restoreArchive(asEntries)).toEqual({ notes: 3, images: 1, skipped: 2 });
    const files = await rawAll<{ id: string; blob: Blob; type: string; synced?: boolean }>('tavlet', 'files');
    expect(files.map((f) => [f.id, f.type, f.synced])).toEqual([['file0001', 'image/png', false]]);
    expect([...new Uint8Array(await files[0].blob.arrayBuffer())]).toEqual([0x89, 0x50, 0x4e, 0x47]);
    expect(ctx.fake.markFilesPending).toHaveBeenCalled();
    expect(await backup.restoreArchive(asEntries)).toEqual({ notes: 3, images: 0, skipped: 2 });
    expect(app.state.notes.peek()).toHaveLength(3);
  });

  it.each<[string, unknown]>([
    ['not a backup', { hello: 1 }],
    ['a damaged record', { notes: [{ id: 'n1', text: 'x' }, { id: 'bad', tags: 'x' }], collections: [] }],
  ])('%s changes nothing', async (_n, value) => {
    const { backup, stored } = await setUp();
    const before = await stored();
    await expect(backup.restoreJson(value)).rejects.toThrow();
    expect(await stored()).toEqual(before);
  });
});
