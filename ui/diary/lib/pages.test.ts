import { describe, expect, it } from 'vitest';
import type { Collection, Note } from '../../base/lib/records';
import { normaliseDiary } from './events';
import { carryOver, carrySources, diaryFolderSet, lookupDayPages, monthBookText, planFolderMerge, storedDiary, unfinishedTasks, withCarried } from './pages';

const col = (id: string, name: string, parentId: string | null = null, created = 1): Collection => ({ id, name, parentId, created });
const note = (id: string, f: Partial<Note> = {}): Note => ({
  id,
  title: '',
  text: '',
  created: 1,
  updated: 1,
  source: '',
  tags: [],
  collectionId: 'inbox',
  lang: '',
  pinned: false,
  archived: false,
  deletedAt: null,
  meta: {},
  ...f,
});
const page = (id: string, title: string, f: Partial<Note> = {}) => note(id, { title, collectionId: 'diary-m2026-03', meta: { diary: { events: [], attached: [] } }, ...f });

const TREE = [col('diary-root', 'Щоденник'), col('diary-y2026', '2026', 'diary-root'), col('diary-m2026-03', '2026-03', 'diary-y2026'), col('work', 'Робота')];

describe('the page of each day', () => {
  it.each([
    ['a page in the month folder', [page('diary-2026-03-01', '2026-03-01, неділя')], 'diary-2026-03-01'],
    ['the page with text over an empty one', [page('a', '2026-03-01'), page('b', '2026-03-01, Sunday', { text: 'hello' })], 'b'],
    ['a page with events over an empty one', [page('a', '2026-03-01'), page('b', '2026-03-01', { meta: { diary: { events: [{ id: 'e', title: 'x' }] } } })], 'b'],
    ['&nbsp; alone is blank', [page('a', '2026-03-01'), page('b', '2026-03-01', { text: '&nbsp; ' })], 'a'],
    ['the first of two with content', [page('a', '2026-03-01', { text: 'x' }), page('b', '2026-03-01', { text: 'y' })], 'a'],
    ['not a page in the trash', [page('a', '2026-03-01', { deletedAt: 5 })], undefined],
    ['not a dated note elsewhere', [note('a', { title: '2026-03-01 plan', collectionId: 'work' })], undefined],
    ['the diary’s own page moved elsewhere still counts', [page('diary-2026-03-01', 'trip', { collectionId: 'work' })], 'diary-2026-03-01'],
    ['a moved page yields to one in the folder', [page('diary-2026-03-01', 'x', { collectionId: 'work' }), page('b', '2026-03-01')], 'b'],
  ] as const)('%s', (_n, notes, want) => {
    expect(lookupDayPages(notes as readonly Note[], diaryFolderSet(TREE)).get('2026-03-01')?.id).toBe(want);
  });
});

describe('folding duplicate diary folders into the main one', () => {
  it('moves pages to their month folder, keeps shared folders and the user’s, removes the emptied', () => {
    const cols = [
      ...TREE,
      col('other', 'Щоденник', null, 5),
      col('o-2026', '2026', 'other'),
      col('o-m', '2026-03', 'o-2026'),
      col('mine', 'Поїздки', 'other'),
      col('diary-y2027', '2027', 'other'),
      col('foreign-y', '2026', 'diary-root'),
    ];
    const notes = [
      note('p1', { title: '2026-03-05, четвер', collectionId: 'o-m' }),
      note('p2', { title: 'shopping', collectionId: 'other' }),
      note('p3', { title: 'trip notes', collectionId: 'mine' }),
      note('p4', { title: '2026-03-06', collectionId: 'foreign-y' }),
    ];
    const plan = planFolderMerge(cols, notes)!;
    expect(plan.moves).toEqual([
      { id: 'p1', collectionId: 'diary-m2026-03', day: { y: 2026, m: 3, d: 5 } },
      { id: 'p2', collectionId: 'diary-root', day: null },
      { id: 'p3', collectionId: 'diary-root', day: null },
      { id: 'p4', collectionId: 'diary-m2026-03', day: { y: 2026, m: 3, d: 6 } },
    ]);
    expect(plan.reparent).toEqual([{ id: 'diary-y2027', parentId: 'diary-root' }]);
    expect(plan.remove).toEqual(expect.arrayContaining(['o-m', 'o-2026', 'mine', 'other', 'foreign-y']));
    expect(plan.remove.indexOf('o-m')).toBeLessThan(plan.remove.indexOf('o-2026'));
    expect(plan.remove.indexOf('mine')).toBeLessThan(plan.remove.indexOf('other'));
  });

  it('has nothing to do in a tidy tree', () => {
    expect(planFolderMerge(TREE, [page('diary-2026-03-01', '2026-03-01')])).toBeNull();
    expect(planFolderMerge([col('work', 'Робота')], [])).toBeNull();
  });

  it('the oldest diary folder is the main one', () => {
    const plan = planFolderMerge([col('new', 'Щоденник', null, 9), col('old', 'Щоденник', null, 2)], [note('x', { collectionId: 'new' })])!;
    expect(plan.moves).toEqual([{ id: 'x', collectionId: 'old', day: null }]);
    expect(plan.remove).toEqual(['new']);
  });
});

describe('carrying unfinished tasks over', () => {
  it.each([
    ['- [ ] call', ['call']],
    ['  * [ ]   indented  ', ['indented']],
    ['+ [ ] plus\n- [x] done\n- [ ]\n-  [ ] two blanks\n- [ ] call\n- [ ] call', ['plus', 'call', 'call']],
  ])('reads %j', (text, tasks) => {
    expect(unfinishedTasks(text)).toEqual(tasks);
  });

  it('takes every line of a task written twice and carries both, newest day first', () => {
    const { changed, carried } = carryOver([
      { id: 'd2', day: { y: 2026, m: 3, d: 2 }, text: 'notes\n- [ ] call\n  - [ ] call\n- [x] done' },
      { id: 'd1', day: { y: 2026, m: 3, d: 1 }, text: '- [ ] buy milk' },
    ]);
    expect(changed).toEqual([
      { id: 'd2', text: 'notes\n- [x] done' },
      { id: 'd1', text: '' },
    ]);
    expect(carried).toEqual(['- [ ] call', '- [ ] call', '- [ ] buy milk']);
  });

  it.each([
    ['', '\n## Carried over\n\n- [ ] a\n'],
    ['text', 'text\n\n## Carried over\n\n- [ ] a\n'],
    ['text\n', 'text\n\n## Carried over\n\n- [ ] a\n'],
  ])('appends under the heading to %j', (text, want) => {
    expect(withCarried(text, '## Carried over', ['- [ ] a'])).toBe(want);
    expect(withCarried(text, '## Carried over', [])).toBe(text);
  });

  it('reads the 14 days before the day, newest first', () => {
    const days = [0, 1, 14, 15, -1].map((back) => ({ id: String(back), day: { y: 2026, m: 3, d: 20 - back } }));
    expect(carrySources(days, { y: 2026, m: 3, d: 20 }).map((p) => p.id)).toEqual(['1', '14']);
  });
});

describe('month book', () => {
  it('writes the pages in day order with events, attachments and text; a locked page stays closed', () => {
    const text = monthBookText(
      [
        {
          key: '2026-03-02',
          title: '02.03.2026, понеділок',
          text: '  Went well. ',
          diary: normaliseDiary({
            events: [
              { id: 'a', title: 'Lunch', start: '13:00', emoji: '🍽️', place: 'Lavender', noteId: 'n1', desc: 'with Ann\nand Bob' },
              { id: 'b', title: 'Holiday' },
            ],
            attached: ['n1', 'gone'],
          }),
        },
        { key: '2026-03-01', title: '', text: null, diary: normaliseDiary({}) },
      ],
      {
        heading: 'March 2026',
        allDay: '(all day)',
        attached: (j) => `Attached: ${j}`,
        locked: '(locked)',
        noteTitle: (id) => (id === 'n1' ? 'Menu' : undefined),
      },
    );
    expect(text).toBe(
      [
        '# March 2026',
        '',
        '## 2026-03-01',
        '',
        '(locked)',
        '',
        '## 02.03.2026, понеділок',
        '',
        '- 13:00 🍽️ Lunch, Lavender [[Menu]]',
        '  > with Ann',
        '  > and Bob',
        '- (all day) Holiday',
        '',
        'Attached: [[Menu]]',
        '',
        'Went well.',
        '',
      ].join('\n'),
    );
  });
});

describe('writing diary data back', () => {
  it('keeps fields and records this version cannot read', () => {
    const raw = { events: [{ id: 'a', title: 'A' }, { title: 'old, no id' }], future: 1, removed: { x: 3 } };
    const out = storedDiary(raw, { ...normaliseDiary(raw), removed: {} });
    expect(out).toEqual({ events: [{ id: 'a', kind: 'event', title: 'A', fired: [] }, { title: 'old, no id' }], attached: [], future: 1 });
  });
});
