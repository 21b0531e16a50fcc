import { describe, expect, it } from 'vitest';
import type { Collection, Note } from '../../base/lib/records';
import {
  countForm,
  dayText,
  folderLabel,
  groupBySubfolder,
  listNotes,
  offsetsOf,
  relativeTime,
  viewCounts,
  visibleRange,
  type ListInput,
} from './list';

const NOW = new Date(2026, 5, 15, 12, 0).getTime();
const DAY = 86_400_000;
let seq = 0;
function note(p: Partial<Note>): Note {
  seq++;
  return {
    id: p.id ?? `n${seq}`,
    title: '',
    text: '',
    created: NOW - seq * 1000,
    updated: NOW - seq * 1000,
    source: '',
    tags: [],
    collectionId: 'inbox',
    lang: '',
    pinned: false,
    archived: false,
    deletedAt: null,
    meta: {},
    ...p,
  };
}
const col = (id: string, name: string, parentId: string | null = null, extra: Partial<Collection> = {}): Collection => ({
  id,
  name,
  parentId,
  created: 0,
  ...extra,
});

const cols: Collection[] = [
  col('inbox', 'Без теки'),
  col('templates', 'Шаблони'),
  col('work', 'Work'),
  col('work-a', 'Alpha', 'work'),
  col('work-a-x', 'Deep', 'work-a'),
  col('work-b', 'Beta', 'work'),
  col('diary', 'Щоденник'),
  col('smart', 'Todo', null, { smart: '#todo' }),
];

const N = {
  plain: note({ id: 'plain', title: 'b plain', updated: NOW - 5000 }),
  pinnedOld: note({ id: 'pinnedOld', title: 'z pinned', pinned: true, updated: NOW - 90 * DAY }),
  fav: note({ id: 'fav', title: 'a fav', fav: true, tags: ['todo'] }),
  archived: note({ id: 'archived', archived: true, fav: true }),
  trashed: note({ id: 'trashed', deletedAt: NOW }),
  trashedPinned: note({ id: 'trashedPinned', deletedAt: NOW, pinned: true, updated: NOW - 99 * DAY }),
  trashedArchived: note({ id: 'trashedArchived', deletedAt: NOW, archived: true }),
  tpl: note({ id: 'tpl', collectionId: 'templates', tags: ['todo'] }),
  work: note({ id: 'work', collectionId: 'work', text: 'report due' }),
  alpha: note({ id: 'alpha', collectionId: 'work-a', tags: ['todo'] }),
  deep: note({ id: 'deep', collectionId: 'work-a-x' }),
  beta: note({ id: 'beta', collectionId: 'work-b' }),
  day: note({ id: 'day', collectionId: 'diary', text: 'report from the day' }),
  locked: note({ id: 'locked', title: 'Vault', text: 'tvlock1:report' }),
};
const all = Object.values(N);

function ids(over: Partial<ListInput>): string[] {
  return listNotes({
    notes: all,
    cols,
    view: { kind: 'all' },
    query: '',
    tags: [],
    sort: 'updated',
    includeSub: false,
    subFilter: null,
    hideDiary: true,
    now: NOW,
    titleOf: (n) => n.title || n.text,
    locale: 'en-GB',
    ...over,
  }).notes.map((n) => n.id);
}
const sorted = (x: string[]) => [...x].sort();

describe('views', () => {
  it.each<[string, Partial<ListInput>, string[]]>([
    ['all: alive, not archived, no templates, no diary', {}, ['plain', 'pinnedOld', 'fav', 'work', 'alpha', 'deep', 'beta', 'locked']],
    ['all with the diary module off shows day pages', { hideDiary: false }, ['plain', 'pinnedOld', 'fav', 'work', 'alpha', 'deep', 'beta', 'day', 'locked']],
    ['favourites', { view: { kind: 'fav' } }, ['fav']],
    ['archive', { view: { kind: 'archive' } }, ['archived']],
    ['trash keeps archived trashed notes', { view: { kind: 'trash' } }, ['trashed', 'trashedPinned', 'trashedArchived']],
    ['folder alone', { view: { kind: 'folder', id: 'work' } }, ['work']],
    ['folder with subfolders', { view: { kind: 'folder', id: 'work' }, includeSub: true }, ['work', 'alpha', 'deep', 'beta']],
    ['subfolder filter narrows to its subtree', { view: { kind: 'folder', id: 'work' }, includeSub: true, subFilter: 'work-a' }, ['alpha', 'deep']],
    ['a subfilter outside the folder is ignored', { view: { kind: 'folder', id: 'work' }, includeSub: true, subFilter: 'diary' }, ['work', 'alpha', 'deep', 'beta']],
    ['templates folder lists its notes', { view: { kind: 'folder', id: 'templates' } }, ['tpl']],
    ['smart folder: its query, without templates', { view: { kind: 'smart', id: 'smart' } }, ['fav', 'alpha']],
    ['smart folder combined with a typed query', { view: { kind: 'smart', id: 'smart' }, query: 'in:alpha' }, ['alpha']],
    ['a query brings day pages back, never a locked text', { query: 'report' }, ['work', 'day']],
    ['tag filter', { tags: ['TODO'] }, ['fav', 'alpha']],
  ])('%s', (_name, over, expected) => {
    expect(sorted(ids(over))).toEqual(sorted(expected));
  });
});

describe('order', () => {
  it('pinned first, then newest change; in trash too', () => {
    expect(ids({}).slice(0, 3)).toEqual(['pinnedOld', 'fav', 'plain']);
    expect(ids({ view: { kind: 'trash' } })[0]).toBe('trashedPinned');
  });
  it('by title with pinned on top, by creation', () => {
    expect(ids({ notes: [N.plain, N.pinnedOld, N.fav], sort: 'title' })).toEqual(['pinnedOld', 'fav', 'plain']);
    const a = note({ id: 'ca', created: NOW, updated: NOW - DAY });
    const b = note({ id: 'cb', created: NOW - DAY, updated: NOW });
    expect(ids({ notes: [a, b], sort: 'created' })).toEqual(['ca', 'cb']);
    expect(ids({ notes: [a, b], sort: 'updated' })).toEqual(['cb', 'ca']);
  });
  it('ties keep the state order', () => {
    const a = note({ id: 'ta', updated: 5 });
    const b = note({ id: 'tb', updated: 5 });
    expect(ids({ notes: [a, b] })).toEqual(['ta', 'tb']);
    expect(ids({ notes: [b, a] })).toEqual(['tb', 'ta']);
  });
});

describe('counts', () => {
  it('ignore templates and hidden diary folders', () => {
    expect(viewCounts(all, cols, true)).toEqual({ all: 8, fav: 1, archive: 1, trash: 3 });
    expect(viewCounts(all, cols, false).all).toBe(9);
  });
  it.each([
    [1, 0],
    [21, 0],
    [11, 2],
    [2, 1],
    [24, 1],
    [12, 2],
    [5, 2],
    [0, 2],
    [111, 2],
  ])('count word of %i', (n, form) => expect(countForm(n)).toBe(form));
  it.each([
    [1, 0],
    [21, 2],
    [101, 2],
    [2, 2],
    [0, 2],
  ])('English count word of %i', (n, form) => expect(countForm(n, 'en')).toBe(form));
});

describe('texts', () => {
  const words = { today: 'Today', yesterday: 'Yesterday' };
  it('day and relative times', () => {
    expect(dayText(NOW - 3600_000, NOW, 'en-GB', words)).toBe('Today');
    expect(dayText(NOW - DAY, NOW, 'en-GB', words)).toBe('Yesterday');
    expect(dayText(new Date(2026, 0, 3).getTime(), NOW, 'en-GB', words)).toBe('3 Jan');
    expect(dayText(new Date(2025, 0, 3).getTime(), NOW, 'en-GB', words)).toBe('3 Jan 2025');
    expect(relativeTime(new Date(2026, 5, 15, 9, 5).getTime(), NOW, 'en-GB', words)).toBe('today, 09:05');
  });
  it('folder labels relative to the base folder', () => {
    const label = (id: string, base: string | null) => {
      const l = folderLabel(cols, note({ collectionId: id }), base, 'No folder');
      return `${l.text}|${l.colourOf?.id ?? ''}`;
    };
    expect(label('inbox', null)).toBe('No folder|');
    expect(label('work-a-x', null)).toBe('Work › Alpha › Deep|work-a-x');
    expect(label('work-a-x', 'work')).toBe('Alpha › Deep|work-a-x');
    expect(label('work', 'work')).toBe('Work|work');
    expect(label('work-b', 'work-a')).toBe('Work › Beta|work-b');
  });
  it('groups notes by subfolder, direct ones first, empty groups left out', () => {
    const subs = cols.filter((c) => c.parentId === 'work');
    const g = groupBySubfolder(cols, 'work', [N.deep, N.work, N.alpha], subs);
    expect(g.map((x) => [x.folder?.id ?? null, x.notes.map((n) => n.id)])).toEqual([
      [null, ['work']],
      ['work-a', ['deep', 'alpha']],
    ]);
  });
});

describe('virtual window', () => {
  it('covers the viewport plus overscan, clamped at both ends', () => {
    const off = offsetsOf(new Array(10_000).fill(78));
    expect(off[10_000]).toBe(780_000);
    expect(visibleRange(off, 0, 780, 5)).toEqual([0, 15]);
    expect(visibleRange(off, 78 * 5000 + 10, 780, 5)).toEqual([4995, 5016]);
    expect(visibleRange(off, 780_000 - 780, 780, 5)).toEqual([9985, 10_000]);
    expect(visibleRange(offsetsOf([]), 0, 500, 5)).toEqual([0, 0]);
  });
  it('handles rows of different heights', () => {
    const off = offsetsOf([34, 78, 78, 34, 78]);
    expect(visibleRange(off, 100, 50, 0)).toEqual([1, 3]);
  });
});
