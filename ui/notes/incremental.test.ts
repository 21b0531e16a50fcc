// The list, the sidebar, tag and folder counts follow single-note changes by
// patching their previous answers. Whatever sequence of changes happens, the
// patched answers must equal a from-scratch computation over the same state.
import { describe, expect, it } from 'vitest';
import { freshApp, noteRecord } from './testkit';

const col = (id: string, parentId: string | null = null, extra: Record<string, unknown> = {}) => ({ id, name: id, parentId, created: 1, updated: 1, ...extra });

const COLLECTIONS = [
  col('inbox', null, { name: 'Без теки' }),
  col('work'),
  col('work-a', 'work', { name: 'alpha' }),
  col('templates', null, { name: 'Шаблони' }),
  col('smart-plan', null, { name: 'План', smart: 'план' }),
  col('smart-tag', null, { name: 'Теги', smart: '#робота є:закріплена' }),
  col('smart-new', null, { name: 'Нові', smart: 'змінено:7д' }),
  col('tag:порожній', '__tags', { name: 'порожній' }),
];
const FOLDERS = ['inbox', 'work', 'work-a', 'templates'];
const WORDS = ['план', 'зустріч', 'Ідея', 'список', 'код'];
const TAGS = ['робота', 'дім', 'робота/план', 'Дім'];

/** A small deterministic generator, so a failure can be replayed from its seed. */
function rng(seed: number) {
  let x = seed >>> 0 || 1;
  const next = () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 2 ** 32;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T,>(xs: readonly T[]): T => xs[int(xs.length)]!;
  return { next, int, pick };
}

async function start(seed: number) {
  const r = rng(seed);
  const notes = Array.from({ length: 30 }, (_, i) =>
    noteRecord(`n${i}`, {
      title: r.next() < 0.3 ? `${r.pick(WORDS)} ${i % 5}` : '',
      text: `${r.pick(WORDS)} ${r.pick(WORDS)}`,
      // Equal times on purpose: ties must keep the state's order.
      updated: 1_000 + r.int(5),
      created: 1_000 + r.int(5),
      tags: r.next() < 0.5 ? [r.pick(TAGS)] : [],
      collectionId: r.pick(FOLDERS),
      pinned: r.next() < 0.2,
      archived: r.next() < 0.1,
      fav: r.next() < 0.2,
    }),
  );
  const app = await freshApp({ seed: { collections: COLLECTIONS, notes } });
  await app.db.loadAll();
  const list = await import('./list');
  const libList = await import('./lib/list');
  const libTags = await import('./lib/tags');
  const libFolders = await import('./lib/folders');
  const folders = await import('./folders');
  const tags = await import('./tags');
  const search = await import('./search');
  const packing = await import('./lib/searchIndex');
  packing.searchIndex.clear();
  const index = await import('./noteIndex');
  const { locale } = await import('../base/i18n');
  const { baseTitle } = await import('../format/titles');
  return { ...app, r, list, libList, libTags, libFolders, folders, tags, search, packing, index, locale, baseTitle };
}

type App = Awaited<ReturnType<typeof start>>;

function check(app: App, step: string): void {
  const { state, list, libList, libTags, libFolders, search, locale, baseTitle } = app;
  const notes = state.notes.peek();
  const cols = state.collections.peek();
  const scratch = libList.listNotes({
    notes,
    cols,
    view: state.view.peek(),
    query: state.query.peek(),
    tags: state.tags.peek(),
    sort: state.sort.peek(),
    includeSub: state.includeSub.peek(),
    subFilter: state.subFilter.peek(),
    hideDiary: list.diaryHidden.peek(),
    now: Date.now(),
    titleOf: (n) => baseTitle(n),
    locale,
  });
  expect(list.listResult.value.notes.map((n) => n.id), `list after ${step}`).toEqual(scratch.notes.map((n) => n.id));
  // The list holds the state's current objects, not stale copies.
  for (const n of list.listResult.value.notes) expect(app.index.noteById(n.id)).toBe(n);
  expect(list.sidebarCounts.value, `counts after ${step}`).toEqual(libList.viewCounts(notes, cols, list.diaryHidden.peek()));
  expect(app.tags.tagCountList.value, `tags after ${step}`).toEqual(libTags.tagCounts(notes, cols, locale));
  const folderScratch = libFolders.folderCounts(cols, notes, (q) => search.searchNotes(q).length);
  expect(Object.fromEntries(app.folders.folderCountMap.value), `folders after ${step}`).toEqual(Object.fromEntries(folderScratch));
}

/** After the index catches up it holds exactly the current notes' texts. */
function checkIndex(app: App, step: string): void {
  app.search.indexNow();
  const notes = app.state.notes.peek();
  let size = 0;
  for (const n of notes) {
    const packed = app.packing.pack(app.packing.searchText(n));
    expect(app.packing.searchIndex.get(n), `index of ${n.id} after ${step}`).toBe(packed);
    size += packed.length;
  }
  expect(app.packing.searchIndex.size, `index size after ${step}`).toBe(size);
}

const VIEWS = [
  { kind: 'all' },
  { kind: 'fav' },
  { kind: 'archive' },
  { kind: 'trash' },
  { kind: 'folder', id: 'work' },
  { kind: 'folder', id: 'templates' },
  { kind: 'smart', id: 'smart-plan' },
];

/** One random change through the store, the way the interface makes them. */
async function change(app: App): Promise<string> {
  const { r, store, state, folders, tags } = app;
  const ids = state.notes.peek().map((n) => n.id);
  const id = ids.length ? r.pick(ids) : 'none';
  switch (r.int(14)) {
    case 0:
      store.createNote({ text: `${r.pick(WORDS)} нова`, tags: r.next() < 0.5 ? [r.pick(TAGS)] : [] });
      return 'create';
    case 1:
    case 2:
    case 3:
      store.updateNote(id, { text: `${r.pick(WORDS)} ${r.pick(WORDS)} ${r.int(100)}` });
      return `edit ${id}`;
    case 4:
      store.updateNote(id, { title: r.next() < 0.5 ? '' : `${r.pick(WORDS)}` });
      return `title ${id}`;
    case 5:
      tags.toggleNoteTag(id, r.pick(TAGS));
      return `tag ${id}`;
    case 6:
      store.moveNote(id, r.pick(FOLDERS));
      return `move ${id}`;
    case 7:
      store.trashNote(id);
      return `trash ${id}`;
    case 8:
      store.restoreNote(id);
      return `restore ${id}`;
    case 9:
      await store.deleteNotesForever([id]);
      return `delete ${id}`;
    case 10:
      r.pick([store.togglePinned, store.toggleArchived, store.toggleFavourite])(id);
      return `flag ${id}`;
    case 11: {
      store.enterSelection();
      for (const x of ids.slice(0, 1 + r.int(5))) store.toggleSelected(x, ids);
      r.pick([() => store.bulkMove(r.pick(FOLDERS)), () => store.bulkTag(r.pick(TAGS)), () => store.bulkArchive(r.next() < 0.5), () => store.bulkTrash()])();
      return 'bulk';
    }
    case 12: {
      // The list's own state: view, query, tag filter, order.
      const what = r.int(4);
      if (what === 0) state.view.value = r.pick(VIEWS) as typeof state.view.value;
      if (what === 1) state.query.value = r.pick(['', 'план', 'зу', '#робота', 'тека:alpha', 'є:закріплена', 'змінено:7д', 'ідея код']);
      if (what === 2) state.tags.value = r.next() < 0.5 ? [] : [r.pick(TAGS)];
      if (what === 3) state.sort.value = r.pick(['updated', 'created', 'title'] as const);
      return 'list state';
    }
    default:
      folders.createFolder(`нова ${r.int(1000)}`, r.next() < 0.5 ? 'work' : null);
      return 'new folder';
  }
}

describe('patched list and counts', () => {
  it.each([1, 2, 3, 4, 5, 6])('equal a full computation after random changes (seed %i)', async (seed) => {
    const app = await start(seed);
    check(app, 'load');
    for (let i = 0; i < 120; i++) {
      // Sometimes several changes land between two reads, as in one frame.
      const burst = app.r.next() < 0.2 ? 2 + app.r.int(4) : 1;
      const steps: string[] = [];
      for (let k = 0; k < burst; k++) steps.push(await change(app));
      check(app, `step ${i}: ${steps.join(', ')} (seed ${seed})`);
      if (app.r.next() < 0.3) checkIndex(app, `step ${i} (seed ${seed})`);
    }
  }, 60_000);

  it('follows a wholesale replacement of the note array', async () => {
    const app = await start(9);
    check(app, 'load');
    app.store.updateNote('n1', { text: 'план' });
    check(app, 'edit');
    app.index.setNotes(app.state.notes.peek().slice(5).map((n) => ({ ...n })));
    check(app, 'replacement');
    checkIndex(app, 'replacement');
    app.store.updateNote('n7', { tags: ['нове'] });
    check(app, 'edit after replacement');
    checkIndex(app, 'edit after replacement');
  });

  it('keeps the same list and count objects when an edit changes neither', async () => {
    const app = await start(11);
    app.state.view.value = { kind: 'all' };
    const counts = app.list.sidebarCounts.value;
    const tagList = app.tags.tagCountList.value;
    const first = app.list.listResult.value.notes[0]!;
    app.store.updateNote(first.id, { text: first.text + ' ще' });
    expect(app.list.sidebarCounts.value).toBe(counts);
    expect(app.tags.tagCountList.value).toBe(tagList);
    check(app, 'edit');
  });
});
