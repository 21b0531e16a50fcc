import { describe, expect, it } from 'vitest';
import { newNote, type Collection, type Note } from '../../base/lib/records';
import {
  boardCards,
  checklist,
  filterKey,
  filterLayout,
  fullIndex,
  layoutBoard,
  neighbour,
  placeOf,
  planAdd,
  planMove,
  type BoardLayout,
  type PlaceChange,
} from './board';
import { DEFAULT_COLUMNS, type BoardConfig } from './settings';

const OPTS = { locale: 'uk-UA' };
const folder = (id: string, parentId: string | null, extra: Partial<Collection> = {}): Collection => ({ id, name: id, parentId, created: 1, ...extra });
const card = (id: string, fields: Partial<Note> & { board?: Record<string, unknown> } = {}): Note => {
  const { board, ...rest } = fields;
  return { ...newNote({ created: 1, updated: 1, collectionId: 'b' }), id, ...rest, meta: board ? { board } : {} };
};
const STATUS: BoardConfig = { mode: 'status', cols: DEFAULT_COLUMNS.map((c) => ({ ...c })) };
const FOLDERS: BoardConfig = { mode: 'folders', cols: [] };

/** Column id → card ids, as the board shows them. */
const shape = (l: BoardLayout) => Object.fromEntries(l.columns.map((c) => [`${c.kind}:${c.id}`, c.cards.map((n) => n.id)]));

/** The notes after a plan is applied, to read the order back through the layout. */
function applied(notes: Note[], changes: PlaceChange[]): Note[] {
  return notes.map((n) => {
    const ch = changes.find((c) => c.id === n.id);
    return ch ? { ...n, collectionId: ch.collectionId ?? n.collectionId, meta: { ...n.meta, board: ch.board } } : n;
  });
}

describe('cards of a board', () => {
  it('are the live notes of the folder and its subfolders', () => {
    const notes = [
      card('here'),
      card('below', { collectionId: 'sub' }),
      card('elsewhere', { collectionId: 'other' }),
      card('archived', { archived: true }),
      card('trashed', { deletedAt: 5 }),
    ];
    expect(boardCards(notes, new Set(['b', 'sub'])).map((n) => n.id)).toEqual(['here', 'below']);
  });

  it('reads only usable places', () => {
    expect([
      placeOf(card('a', { board: { status: 'doing', ord: 2000 } })),
      placeOf(card('b', { board: { status: '', ord: Number.NaN } })),
      placeOf(card('c', { board: { ord: '3000' } })),
      placeOf({ ...card('d'), meta: { board: ['x'] } } as unknown as Note),
      placeOf({ ...card('e'), meta: undefined } as unknown as Note),
    ]).toEqual([{ status: 'doing', ord: 2000 }, {}, { ord: 3000 }, {}, {}]);
  });

  it('filter by title, text or tag, trimmed and in any case', () => {
    const notes = [card('t', { title: 'Купити Молоко' }), card('x', { text: 'ще молоко' }), card('g', { tags: ['МОЛОКО/свіже'] }), card('n', { title: 'хліб' })];
    const l = filterLayout(layoutBoard('b', STATUS, [folder('b', null)], notes, OPTS), filterKey('  молоко '));
    expect(l.columns[0]!.cards.map((n) => n.id).sort()).toEqual(['g', 't', 'x']);
  });

  it('sort by ord, cards without one last, then the newest first', () => {
    const notes = [card('late', { updated: 9 }), card('second', { board: { ord: 2000 } }), card('new', { updated: 50 }), card('first', { board: { ord: 1000 }, updated: 1 })];
    expect(shape(layoutBoard('b', STATUS, [folder('b', null)], notes, OPTS))['status:todo']).toEqual(['first', 'second', 'new', 'late']);
  });

  it.each([
    ['- [ ] a\n- [x] b\n  * [X] c\n+ [ ] d', { done: 2, all: 4 }],
    ['-[ ] no space\n- [y] other\ntext [x]\n1. [ ] numbered', { done: 0, all: 0 }],
    ['\t- [x] tab\r\n- [x] crlf', { done: 2, all: 2 }],
  ])('counts the checklist of %j', (text, want) => {
    expect(checklist(text)).toEqual(want);
  });
});

describe('status columns', () => {
  it('put a card without status in the first column and one with an unknown status in a visible "No column"', () => {
    const notes = [card('plain'), card('doing', { board: { status: 'doing' } }), card('gone', { board: { status: 's-deleted' } })];
    const l = layoutBoard('b', STATUS, [folder('b', null)], notes, OPTS);
    expect(shape(l)).toEqual({ 'none:': ['gone'], 'status:todo': ['plain'], 'status:doing': ['doing'], 'status:done': [] });
    expect(l.columns[0]!.accepts).toBe(false);
  });

  it('show no "No column" while every status is known', () => {
    const l = layoutBoard('b', STATUS, [folder('b', null)], [card('a', { board: { status: 'done' } })], OPTS);
    expect(l.columns.map((c) => c.id)).toEqual(['todo', 'doing', 'done']);
  });
});

describe('folder columns', () => {
  const folders = [folder('b', null), folder('z', 'b'), folder('a', 'b'), folder('a1', 'a'), folder('saved', 'b', { smart: 'tag:x' })];

  it('have one column per real subfolder in tree order, holding its whole subtree', () => {
    const notes = [card('deep', { collectionId: 'a1' }), card('top', { collectionId: 'a' }), card('zed', { collectionId: 'z' })];
    expect(shape(layoutBoard('b', FOLDERS, folders, notes, OPTS))).toEqual({ 'folder:a': ['deep', 'top'], 'folder:z': ['zed'] });
  });

  it('show "No column" for cards directly in the board, or when there are no subfolders', () => {
    expect(shape(layoutBoard('b', FOLDERS, folders, [card('root')], OPTS))).toEqual({ 'none:b': ['root'], 'folder:a': [], 'folder:z': [] });
    expect(shape(layoutBoard('b', FOLDERS, [folder('b', null)], [], OPTS))).toEqual({ 'none:b': [] });
  });
});

describe('moving a card', () => {
  const col = (ids: string[], status?: string) => ids.map((id, i) => card(id, { board: { ...(status ? { status } : {}), ord: (i + 1) * 1000 } }));

  it('renumbers the column to 1000, 2000, 3000 and writes only what changed', () => {
    const notes = col(['a', 'b', 'c', 'd'], 'todo');
    const l = layoutBoard('b', STATUS, [folder('b', null)], notes, OPTS);
    const plan = planMove(l, [], 'c', 'todo', 0);
    expect(plan).toEqual([
      { id: 'c', board: { status: 'todo', ord: 1000 } },
      { id: 'a', board: { status: 'todo', ord: 2000 } },
      { id: 'b', board: { status: 'todo', ord: 3000 } },
    ]);
    expect(shape(layoutBoard('b', STATUS, [folder('b', null)], applied(notes, plan), OPTS))['status:todo']).toEqual(['c', 'a', 'b', 'd']);
  });

  it.each([
    ['down past its own place', 'a', 3, ['b', 'c', 'a', 'd']],
    ['onto itself', 'b', 1, ['a', 'b', 'c', 'd']],
    ['just below itself', 'b', 2, ['a', 'b', 'c', 'd']],
    ['beyond the end', 'a', 99, ['b', 'c', 'd', 'a']],
    ['before the start', 'd', -5, ['d', 'a', 'b', 'c']],
  ])('inside its column: %s', (_, id, index, want) => {
    const notes = col(['a', 'b', 'c', 'd'], 'todo');
    const l = layoutBoard('b', STATUS, [folder('b', null)], notes, OPTS);
    const after = layoutBoard('b', STATUS, [folder('b', null)], applied(notes, planMove(l, [], id, 'todo', index)), OPTS);
    expect(after.columns[0]!.cards.map((n) => n.id)).toEqual(want);
  });

  it('to another status column gives the card that status and leaves unique ords everywhere', () => {
    const notes = [...col(['a', 'b'], 'todo'), ...col(['x', 'y'], 'done')];
    // duplicated ords, as two devices may leave them, are renumbered away
    notes.push(card('dup', { board: { status: 'done', ord: 1000 }, updated: 5 }));
    const l = layoutBoard('b', STATUS, [folder('b', null)], notes, OPTS);
    const plan = planMove(l, [], 'a', 'done', 1);
    const after = layoutBoard('b', STATUS, [folder('b', null)], applied(notes, plan), OPTS);
    expect(shape(after)).toMatchObject({ 'status:todo': ['b'], 'status:done': ['dup', 'a', 'x', 'y'] });
    const ords = after.columns.find((c) => c.id === 'done')!.cards.map((n) => placeOf(n).ord);
    expect(ords).toEqual([1000, 2000, 3000, 4000]);
    expect(plan.find((c) => c.id === 'a')!.board).toEqual({ status: 'done', ord: 2000 });
  });

  it('out of "No column" in status mode, never into it', () => {
    const notes = [card('lost', { board: { status: 'gone', ord: 7, extra: 1 } }), ...col(['a'], 'todo')];
    const l = layoutBoard('b', STATUS, [folder('b', null)], notes, OPTS);
    expect(planMove(l, [], 'a', '', 0)).toEqual([]);
    expect(neighbour(l, 'todo', -1)).toBeNull();
    expect(neighbour(l, '', 1)!.id).toBe('todo');
    expect(planMove(l, [], 'lost', 'todo', 5)).toEqual([{ id: 'lost', board: { status: 'todo', ord: 2000, extra: 1 } }]);
  });

  it('refuses unknown cards and columns', () => {
    const l = layoutBoard('b', STATUS, [folder('b', null)], col(['a'], 'todo'), OPTS);
    expect([planMove(l, [], 'nobody', 'todo', 0), planMove(l, [], 'a', 'nowhere', 0)]).toEqual([[], []]);
  });

  describe('in folder mode', () => {
    const folders = [folder('b', null), folder('s1', 'b'), folder('s2', 'b'), folder('s1deep', 's1')];

    it('moves a card from "No column" into the subfolder', () => {
      const notes = [card('r')];
      const l = layoutBoard('b', FOLDERS, folders, notes, OPTS);
      expect(planMove(l, folders, 'r', 's2', 0)).toEqual([{ id: 'r', board: { ord: 1000 }, collectionId: 's2' }]);
    });

    it('keeps a card of a sub-subfolder where it is when dropped on its own top column', () => {
      const notes = [card('deep', { collectionId: 's1deep' }), card('top', { collectionId: 's1', board: { ord: 1000 } })];
      const l = layoutBoard('b', FOLDERS, folders, notes, OPTS);
      expect(planMove(l, folders, 'deep', 's1', 0)).toEqual([
        { id: 'deep', board: { ord: 1000 } },
        { id: 'top', board: { ord: 2000 } },
      ]);
    });

    it('moves a card back into the board folder when dropped on "No column"', () => {
      const notes = [card('r'), card('deep', { collectionId: 's1deep', board: { status: 'doing' } })];
      const l = layoutBoard('b', FOLDERS, folders, notes, OPTS);
      expect(planMove(l, folders, 'deep', 'b', 1)).toEqual([
        { id: 'r', board: { ord: 1000 } },
        { id: 'deep', board: { status: 'doing', ord: 2000 }, collectionId: 'b' },
      ]);
    });
  });
});

describe('a drop among filtered cards', () => {
  const all = ['a', 'b', 'c', 'd', 'e'].map((id) => card(id));
  const shown = [all[1]!, all[3]!];
  it.each([
    [0, 1],
    [1, 3],
    [2, 4],
  ])('shown index %i lands at %i among all', (i, want) => {
    expect(fullIndex(all, shown, i)).toBe(want);
  });
  it('an empty shown column lands at the end', () => {
    expect(fullIndex(all, [], 0)).toBe(5);
  });
});

describe('adding a card', () => {
  it('takes an ord above every ord of the column, never a repeat', () => {
    // the last card in order has no ord: "its ord (none, so 0) + 1000" would repeat the first card's 1000
    const notes = [card('a', { board: { status: 'todo', ord: 1000 } }), card('b', { board: { status: 'todo', ord: 3000 } }), card('c', { board: { status: 'todo' } })];
    const l = layoutBoard('b', STATUS, [folder('b', null)], notes, OPTS);
    const plan = planAdd(l, 'todo')!;
    expect(plan).toEqual({ collectionId: 'b', board: { status: 'todo', ord: 5000 }, changes: [{ id: 'c', board: { status: 'todo', ord: 4000 } }] });
    const added = [...applied(notes, plan.changes), card('new', { board: { ...plan.board } })];
    const after = layoutBoard('b', STATUS, [folder('b', null)], added, OPTS).columns[0]!.cards;
    expect(after.map((n) => n.id)).toEqual(['a', 'b', 'c', 'new']);
    expect(new Set(after.map((n) => placeOf(n).ord)).size).toBe(4);
  });

  it.each([
    ['an empty status column', STATUS, [], 'doing', { collectionId: 'b', board: { status: 'doing', ord: 1000 }, changes: [] }],
    ['a subfolder column', FOLDERS, [card('x', { collectionId: 's', board: { ord: 2500 } })], 's', { collectionId: 's', board: { ord: 3500 }, changes: [] }],
  ] as const)('in %s', (_, cfg, notes, column, want) => {
    const l = layoutBoard('b', cfg, [folder('b', null), folder('s', 'b')], [...notes], OPTS);
    expect(planAdd(l, column)).toEqual(want);
  });

  it('is refused in the status "No column"', () => {
    const l = layoutBoard('b', STATUS, [folder('b', null)], [card('lost', { board: { status: 'gone' } })], OPTS);
    expect(planAdd(l, '')).toBeNull();
  });
});
