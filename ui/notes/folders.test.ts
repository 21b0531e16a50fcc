import { describe, expect, it } from 'vitest';
import { freshApp, noteRecord, rawAll, settle } from './testkit';

const col = (id: string, parentId: string | null = null, extra: Record<string, unknown> = {}) => ({
  id,
  name: id,
  parentId,
  created: 1,
  updated: 1,
  ...extra,
});

async function start(seed: { notes?: object[]; collections?: object[] }, prefs: Record<string, string> = {}) {
  const app = await freshApp({ seed: { collections: [col('inbox', null, { name: 'Без теки' }), ...(seed.collections ?? [])], notes: seed.notes ?? [] }, prefs });
  await app.db.loadAll();
  const folders = await import('./folders');
  const tags = await import('./tags');
  const commands = await import('./commands');
  const events: string[] = [];
  for (const e of ['collection:changed', 'note:trashed', 'note:updated']) app.bus.on(e, () => events.push(e));
  return { ...app, folders, tags, commands, events };
}

// Trashed an hour ago: young enough to survive the start-up purge.
const RECENT = Date.now() - 3_600_000;

type Row = Record<string, unknown>;
const byId = (rows: Row[]) => Object.fromEntries(rows.map((r) => [r.id as string, r]));

describe('folder operations persist', () => {
  it('creates, renames, colours and sets icons, refusing bad values', async () => {
    const { folders, state } = await start({});
    const f = folders.createFolder('  Робота  ', null)!;
    expect(folders.createFolder('   ', null)).toBeUndefined();
    folders.renameFolder(f.id, ' Проєкти ');
    folders.renameFolder(f.id, '   ');
    folders.renameFolder('inbox', 'Інше');
    expect(folders.setFolderColour(f.id, '#5E8FD6')).toBe(true);
    expect(folders.setFolderColour(f.id, 'red; background: url(x)')).toBe(false);
    expect(folders.setFolderIcon(f.id, '🎵')).toBe(true);
    expect(folders.setFolderIcon(f.id, '<b>x</b>')).toBe(false);
    await settle(10);
    const rows = byId(await rawAll('tavlet', 'collections'));
    expect(rows[f.id]).toMatchObject({ name: 'Проєкти', parentId: null, color: '#5E8FD6', icon: '🎵' });
    expect(rows.inbox.name).toBe('Без теки');
    expect(state.collections.value.find((c) => c.id === f.id)?.name).toBe('Проєкти');
    folders.setFolderIcon(f.id, '');
    folders.setFolderColour(f.id, '');
    await settle(10);
    const after = byId(await rawAll('tavlet', 'collections'))[f.id];
    expect(after.icon).toBeUndefined();
    expect(after.color).toBeUndefined();
  });

  it('new folder opens its window with the name ready', async () => {
    const { folders, state } = await start({});
    const f = folders.newFolder(null)!;
    expect(f.name).toBe('Нова тека');
    expect(folders.iconPickerTarget.value).toEqual({ kind: 'folder', id: f.id });
    expect(folders.iconPickerFresh.value).toBe(true);
  });

  it('drops re-parent and renumber, refuse a cycle, and persist orders', async () => {
    const { folders, events } = await start({ collections: [col('a'), col('b'), col('c'), col('a1', 'a')] });
    expect(folders.dropFolder('a', 'a1', 'into')).toBe(false);
    expect(events).toEqual([]);
    expect(folders.dropFolder('c', 'a', 'before')).toBe(true);
    expect(folders.dropFolder('b', 'a1', 'after')).toBe(true);
    await settle(10);
    const rows = byId(await rawAll('tavlet', 'collections'));
    expect([rows.c.order, rows.a.order]).toEqual([0, 1]);
    expect(rows.b).toMatchObject({ parentId: 'a', order: 1 });
    expect(rows.a1).toMatchObject({ parentId: 'a', order: 0 });
    expect(folders.childFolders(null).map((c) => c.id)).toEqual(['c', 'a']);
    expect(folders.moveFolder('a', 'b')).toBe(false);
    expect(folders.moveFolder('b', null)).toBe(true);
    expect(folders.moveFolder('inbox', 'a')).toBe(false);
  });

  it('delete keeping contents: notes up to inbox, subfolders to the root, a tombstone', async () => {
    const { folders, state, events } = await start({
      collections: [col('root'), col('sub', 'root')],
      notes: [noteRecord('n1', { collectionId: 'root' }), noteRecord('n2', { collectionId: 'sub' })],
    });
    state.view.value = { kind: 'folder', id: 'root' };
    await folders.deleteFolderKeepContents('root');
    await settle(10);
    const notes = byId(await rawAll('tavlet', 'notes'));
    expect(notes.n1.collectionId).toBe('inbox');
    expect(notes.n1.updated).toBeGreaterThan(1000);
    expect(notes.n2.collectionId).toBe('sub');
    const cols = byId(await rawAll('tavlet', 'collections'));
    expect(cols.root).toBeUndefined();
    expect(cols.sub.parentId).toBeNull();
    expect((await rawAll('tavlet', 'tombstones')).map((t) => [t.id, t.kind])).toEqual([['root', 'collection']]);
    expect(state.view.value).toEqual({ kind: 'folder', id: 'inbox' });
    expect(events).not.toContain('note:updated');
  });

  it('delete with contents: live notes trashed (archived stays archived), subtree gone with tombstones', async () => {
    const { folders, state, events } = await start({
      collections: [col('top'), col('mid', 'top'), col('leaf', 'mid')],
      notes: [
        noteRecord('live', { collectionId: 'mid' }),
        noteRecord('arch', { collectionId: 'leaf', archived: true }),
        noteRecord('old', { collectionId: 'leaf', deletedAt: RECENT }),
        noteRecord('keep', { collectionId: 'top' }),
      ],
    });
    state.view.value = { kind: 'folder', id: 'leaf' };
    await folders.deleteFolderWithContents('mid');
    await settle(10);
    const notes = byId(await rawAll('tavlet', 'notes'));
    expect(notes.live).toMatchObject({ collectionId: 'top' });
    expect(notes.live.deletedAt).toEqual(expect.any(Number));
    expect(notes.arch).toMatchObject({ collectionId: 'top', archived: true });
    expect(notes.arch.deletedAt).toEqual(expect.any(Number));
    expect(notes.old).toMatchObject({ collectionId: 'top', deletedAt: RECENT });
    expect(notes.old.updated).toBeGreaterThan(1000);
    expect(notes.keep.deletedAt).toBeNull();
    const stones = (await rawAll('tavlet', 'tombstones')).map((t) => t.id).sort();
    expect(stones).toEqual(['leaf', 'mid']);
    expect(Object.keys(byId(await rawAll('tavlet', 'collections'))).sort()).toEqual(['inbox', 'top']);
    expect(events.filter((e) => e === 'note:trashed')).toHaveLength(2);
    expect(state.view.value).toEqual({ kind: 'folder', id: 'top' });
  });

  it.each([
    ['empty folder: a plain confirmation', [], 'confirm', 'Видалити теку «x»?'],
    ['folder with a note: the two-way choice', [noteRecord('n', { collectionId: 'x' })], 'choice', 'Усередині нотаток: 1, підтек: 0.'],
  ])('asks before deleting: %s', async (_n, notes, kind, text) => {
    const { commands, dialogs } = await start({ collections: [col('x')], notes });
    const done = commands.deleteFolderAsked('x');
    await settle();
    const req = dialogs.dialogQueue.value[0];
    expect(req.kind).toBe(kind);
    expect(req.message).toContain(text);
    dialogs.settleDialog(req, dialogs.cancelValue(req));
    await done;
  });

  it('smart folders: created at the root, query changed only when not empty, counted by their query', async () => {
    const { folders } = await start({ collections: [col('plain')], notes: [noteRecord('n', { tags: ['work'] })] });
    expect(folders.createSmartFolder('  ', '#x')).toBeUndefined();
    expect(folders.createSmartFolder('Робота', '  ')).toBeUndefined();
    const s = folders.createSmartFolder(' Робота ', ' #work ')!;
    expect(s).toMatchObject({ name: 'Робота', smart: '#work', parentId: null });
    expect(folders.folderNoteCount(s.id)).toBe(1);
    folders.setSmartQuery(s.id, '   ');
    folders.setSmartQuery('plain', '#x');
    folders.setSmartQuery(s.id, 'in:дім');
    expect(folders.folderNoteCount(s.id)).toBe(0);
    await settle(10);
    const rows = byId(await rawAll('tavlet', 'collections'));
    expect(rows[s.id].smart).toBe('in:дім');
    expect(rows.plain.smart).toBeUndefined();
  });
});

describe('tag operations', () => {
  it('renames nested tags everywhere, carries the colour and merges without duplicates', async () => {
    const { tags, state, db } = await start(
      {
        collections: [col('__tags', null, { name: 'Теги' }), col('tag:проєкт', '__tags', { name: 'проєкт', color: '#D0524B' })],
        notes: [
          noteRecord('a', { tags: ['проєкт', 'проєкт/ядро'] }),
          noteRecord('b', { tags: ['проєкт/ядро', 'робота/ядро'], deletedAt: RECENT }),
          noteRecord('c', { tags: ['інше'] }),
        ],
      },
      { 'tavlet.pinnedTags': '["проєкт/ядро","інше"]' },
    );
    state.tags.value = ['проєкт'];
    expect(tags.renameTag('проєкт', '#робота')).toBe(2);
    expect(tags.renameTag('інше', 'інше')).toBe(0);
    await db.flushSaves();
    await settle(20);
    const notes = byId(await rawAll('tavlet', 'notes'));
    expect(notes.a.tags).toEqual(['робота', 'робота/ядро']);
    expect(notes.b.tags).toEqual(['робота/ядро']);
    expect(notes.c.tags).toEqual(['інше']);
    const cols = byId(await rawAll('tavlet', 'collections'));
    expect(cols['tag:проєкт']).toBeUndefined();
    expect(cols['tag:робота']).toMatchObject({ color: '#D0524B', parentId: '__tags' });
    expect((await rawAll('tavlet', 'tombstones')).map((t) => t.id)).toEqual(['tag:проєкт']);
    expect(state.tags.value).toEqual(['робота']);
    expect(state.pinnedTags.value).toEqual(['робота/ядро', 'інше']);
    expect(localStorage.getItem('tavlet.pinnedTags')).toBe('["робота/ядро","інше"]');
    expect(tags.tagColour('робота/ядро')).toBe('#D0524B');
  });

  it('removes a tag with its nested tags, ensures tags ahead and toggles on a note', async () => {
    const { tags, state } = await start({ notes: [noteRecord('a', { tags: ['a', 'a/b', 'ab'] })] });
    expect(tags.ensureTag(' #Нове, слово ')).toBe('Нове-слово');
    expect(tags.tagCountList.value.map((c) => [c.path, c.count])).toContainEqual(['Нове-слово', 0]);
    expect(tags.setTagColour('a/b', '#3E9B6B')).toBe(true);
    expect(tags.setTagColour('a/b', 'blue')).toBe(false);
    tags.togglePinnedTag('a/b');
    expect(tags.removeTag('a')).toBe(1);
    expect(state.notes.value.find((n) => n.id === 'a')!.tags).toEqual(['ab']);
    expect(state.pinnedTags.value).toEqual([]);
    tags.toggleNoteTag('a', '#x y');
    expect(state.notes.value.find((n) => n.id === 'a')!.tags).toEqual(['ab', 'x-y']);
    tags.toggleNoteTag('a', 'ab');
    expect(state.notes.value.find((n) => n.id === 'a')!.tags).toEqual(['x-y']);
    await settle(20);
    const cols = byId(await rawAll('tavlet', 'collections'));
    expect(cols['tag:a/b']).toBeUndefined();
    expect(cols['tag:Нове-слово']).toMatchObject({ parentId: '__tags' });
    expect(cols.__tags).toMatchObject({ parentId: null });
  });
});

describe('smart folder counts', () => {
  it('count what the query selects, live as notes change', async () => {
    const { folders, store } = await start({
      collections: [col('w', null, { name: 'Робота' })],
      notes: [noteRecord('a', { tags: ['work'] }), noteRecord('b', { tags: ['work/x'], collectionId: 'w' }), noteRecord('c', { tags: ['home'] })],
    });
    const s = folders.createSmartFolder('Робочі', '#work')!;
    expect(folders.folderNoteCount(s.id)).toBe(2);
    store.updateNote('c', { tags: ['work'] });
    expect(folders.folderNoteCount(s.id)).toBe(3);
    expect(folders.folderNoteCount('w')).toBe(1);
    store.trashNote('b');
    expect(folders.folderNoteCount(s.id)).toBe(2);
    expect(folders.folderNoteCount('w')).toBe(0);
  });
});
