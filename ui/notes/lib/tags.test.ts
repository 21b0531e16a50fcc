import { describe, expect, it } from 'vitest';
import type { Collection, Note } from '../../base/lib/records';
import { newNote } from '../../base/lib/records';
import {
  normaliseTag,
  parsePinnedTags,
  pickerCreates,
  pickerRows,
  removeTags,
  renameTags,
  stripTags,
  tagColour,
  tagCounts,
  tagMenuOrder,
  tagTree,
  toggleTag,
} from './tags';

function col(id: string, parentId: string | null, extra: Partial<Collection> = {}): Collection {
  return { id, name: id, parentId, created: 1, ...extra };
}
const note = (id: string, tags: string[], extra: Partial<Note> = {}) => newNote({ id, tags, created: 1, ...extra });

describe('normaliseTag', () => {
  it.each([
    ['#a, b', 'a-b'],
    ['  проєкт/ядро  ', 'проєкт/ядро'],
    ['#', ''],
    ['   ', ''],
    ['/a/b/', 'a/b'],
    ['a,,, ,b\tc', 'a-b-c'],
    ['##x', '#x'],
    ['\u00a0#work\ufeff', 'work'],
    ['Work', 'Work'],
  ])('%j → %j', (input, out) => expect(normaliseTag(input)).toBe(out));
});

describe('counts and the tree', () => {
  const cols = [
    col('templates', null),
    col('tpl-sub', 'templates'),
    col('__tags', null),
    col('tag:колір', '__tags', { color: '#D0524B' }),
    col('tag:a', '__tags'),
  ];
  const notes = [
    note('1', ['a', 'a/b']),
    note('2', ['a/b', 'a/b/c'], { archived: true }),
    note('3', ['a'], { deletedAt: 1 }),
    note('4', ['a'], { collectionId: 'tpl-sub' }),
    note('5', ['b']),
  ];
  const counts = tagCounts(notes, cols, 'uk-UA');
  it('skips trash and templates, keeps archived, lists tag records with 0', () => {
    expect(counts).toEqual([
      { path: 'колір', count: 0 },
      { path: 'a', count: 1 },
      { path: 'a/b', count: 2 },
      { path: 'a/b/c', count: 1 },
      { path: 'b', count: 1 },
    ]);
  });
  it('sums each node over everything at or below it', () => {
    const tree = tagTree(counts);
    const flat = (ns: typeof tree): unknown[] => ns.map((n) => [n.path, n.count, flat(n.children)]);
    expect(flat(tree)).toEqual([
      ['колір', 0, []],
      ['a', 4, [['a/b', 3, [['a/b/c', 1, []]]]]],
      ['b', 1, []],
    ]);
  });
  it('drops empty levels and creates intermediate nodes', () => {
    const tree = tagTree([{ path: 'x//y', count: 2 }]);
    expect(tree[0]).toMatchObject({ path: 'x', count: 2, children: [{ path: 'x/y', name: 'y', count: 2 }] });
  });
});

describe('colour inheritance', () => {
  const cols = [
    col('tag:a', '__tags', { color: '#5E8FD6' }),
    col('tag:a/b', '__tags'),
    col('tag:a/b/c', '__tags', { color: '#3E9B6B' }),
  ];
  it.each([
    ['a', '#5E8FD6'],
    ['a/b', '#5E8FD6'],
    ['a/b/c', '#3E9B6B'],
    ['a/b/c/d', '#3E9B6B'],
    ['a/x', '#5E8FD6'],
    ['ab', ''],
    ['z', ''],
  ])('%s shows %s', (path, colour) => expect(tagColour(cols, path)).toBe(colour));
});

describe('rename, merge and remove', () => {
  it.each([
    ['renames the tag and everything below it', ['проєкт', 'проєкт/ядро', 'інше'], 'проєкт', 'робота', ['робота', 'робота/ядро', 'інше']],
    ['merges into an existing tag without duplicates', ['a', 'b', 'a/x', 'b/x'], 'a', 'b', ['b', 'b/x']],
    ['leaves a tag that only shares a prefix', ['ab', 'a'], 'a', 'z', ['ab', 'z']],
    ['moves a tag under another', ['a/b'], 'a/b', 'c/d', ['c/d']],
  ])('%s', (_n, tags, old, next, out) => expect(renameTags(tags, old, next)).toEqual(out));
  it('removes a tag and its nested tags only', () => {
    expect(removeTags(['a', 'a/b', 'ab', 'b'], 'a')).toEqual(['ab', 'b']);
  });
  it('toggles', () => {
    expect(toggleTag(['a'], 'b')).toEqual(['a', 'b']);
    expect(toggleTag(['a', 'b'], 'a')).toEqual(['b']);
  });
});

describe('pinned tags', () => {
  it.each([
    [null, []],
    ['', []],
    ['not json', []],
    ['{"a":1}', []],
    ['["a","b/c"]', ['a', 'b/c']],
    ['["a",1,null,"a",""]', ['a']],
  ])('%j → %j', (raw, out) => expect(parsePinnedTags(raw)).toEqual(out));
});

describe('strip, menu and picker order', () => {
  const counts = [
    { path: 'a', count: 1 },
    { path: 'b', count: 5 },
    { path: 'c', count: 5 },
    { path: 'd', count: 2 },
    { path: 'e', count: 0 },
    { path: 'f', count: 3 },
    { path: 'g', count: 4 },
  ];
  it('strip shows the six most used without filtered ones', () => {
    expect(stripTags(counts, [], ['b']).map((c) => c.path)).toEqual(['c', 'g', 'f', 'd', 'a']);
  });
  it('strip shows pinned tags that still exist', () => {
    expect(stripTags(counts, ['e', 'gone', 'a'], ['a']).map((c) => c.path)).toEqual(['e']);
  });
  it('menu puts filtered, then pinned, then the rest by path', () => {
    expect(tagMenuOrder(counts, ['f'], ['d'], '', 'uk-UA').map((c) => c.path)).toEqual(['d', 'f', 'a', 'b', 'c', 'e', 'g']);
    expect(tagMenuOrder(counts, [], [], '#C', 'uk-UA').map((c) => c.path)).toEqual(['c']);
  });
  it('picker puts the note tags first, then by count', () => {
    expect(pickerRows(counts, ['a', 'e'], '').map((c) => c.path)).toEqual(['a', 'e', 'b', 'c', 'g', 'f', 'd']);
  });
  it.each([
    ['робота', [], ['робота', 'робота/звіти', 'стара-робота']],
    ['#Робота', ['робота/звіти'], ['робота', 'робота/звіти', 'стара-робота']],
    ['роб', [], ['робота/звіти', 'стара-робота', 'робота']],
  ])('picker puts the tag named exactly by %j first (note tags %j)', (q, own, out) => {
    const work = [
      { path: 'робота', count: 1 },
      { path: 'робота/звіти', count: 7 },
      { path: 'стара-робота', count: 3 },
    ];
    expect(pickerRows(work, own, q).map((c) => c.path)).toEqual(out);
  });
  it.each([
    ['', ''],
    ['#B', ''],
    ['new tag', 'new-tag'],
    [' #x, y ', 'x-y'],
  ])('picker offers to create %j → %j', (q, out) => expect(pickerCreates(counts, [], q)).toBe(out));
});
