import { describe, expect, it } from 'vitest';
import type { Collection, Note } from '../../base/lib/records';
import { newNote } from '../../base/lib/records';
import {
  canMoveFolder,
  childFolders,
  dropZoneAt,
  folderCounts,
  folderPath,
  folderPathText,
  folderSubtree,
  iconMatches,
  iconOrder,
  iconWords,
  isEmojiIcon,
  parseIcon,
  planDeleteKeep,
  planDeleteWithContents,
  planDrop,
  shownColour,
  type DropZone,
} from './folders';

const opts = { locale: 'uk-UA' };

function col(id: string, parentId: string | null = null, extra: Partial<Collection> = {}): Collection {
  return { id, name: extra.name ?? id, parentId, created: 1, updated: 1, ...extra };
}

function note(id: string, collectionId: string, extra: Partial<Note> = {}): Note {
  return newNote({ id, collectionId, created: 1, ...extra });
}

const ids = (cs: Collection[]) => cs.map((c) => c.id);

describe('tree order', () => {
  const cols = [
    col('inbox', null, { name: 'Без теки' }),
    col('templates', null, { name: 'Шаблони' }),
    col('__tags', null, { name: 'Теги' }),
    col('__dgroups', null, { name: 'Групи календаря' }),
    col('diary-root', null, { name: 'Щоденник' }),
    col('b', null, { name: 'бета' }),
    col('a', null, { name: 'Альфа' }),
    col('z', null, { name: 'яблуко', order: 0 }),
    col('y', null, { name: 'їжак', order: 1 }),
    col('n10', null, { name: 'тека 10' }),
    col('n2', null, { name: 'тека 2' }),
    col('child', 'a', { name: 'дитина' }),
  ];
  it.each([
    ['ordered first, then by name, hidden records out', {}, ['z', 'y', 'a', 'inbox', 'b', 'n2', 'n10', 'diary-root']],
    ['templates shown while the module is on', { templatesOn: true }, ['z', 'y', 'a', 'inbox', 'b', 'n2', 'n10', 'templates', 'diary-root']],
    ['diary folder hidden while the diary is on', { diaryOn: true }, ['z', 'y', 'a', 'inbox', 'b', 'n2', 'n10']],
    ['sidebars leave out inbox', { sidebar: true }, ['z', 'y', 'a', 'b', 'n2', 'n10', 'diary-root']],
  ])('%s', (_name, extra, expected) => {
    expect(ids(childFolders(cols, null, { ...opts, ...extra }))).toEqual(expected);
  });
  it('lists children of a folder', () => {
    expect(ids(childFolders(cols, 'a', opts))).toEqual(['child']);
  });
});

describe('paths and subtrees', () => {
  const cols = [col('a'), col('b', 'a'), col('c', 'a'), col('d', 'b'), col('x', 'y'), col('y', 'x')];
  it('subtree is breadth-first and survives a loop', () => {
    expect(folderSubtree(cols, 'a')).toEqual(['a', 'b', 'c', 'd']);
    expect(folderSubtree(cols, 'x')).toEqual(['x', 'y']);
    expect(folderSubtree(cols, 'missing')).toEqual([]);
  });
  it('path runs root to leaf and stops at a repeated id', () => {
    expect(ids(folderPath(cols, 'd'))).toEqual(['a', 'b', 'd']);
    expect(ids(folderPath(cols, 'x'))).toEqual(['y', 'x']);
    expect(folderPathText(cols, 'd', 'Без теки')).toBe('a › b › d');
    expect(folderPathText(cols, 'nope', 'Без теки')).toBe('Без теки');
    // The inbox keeps the name it was created under; it reads in the current language.
    expect(folderPathText([col('inbox', null, { name: 'Без теки' }), ...cols], 'inbox', 'No folder')).toBe('No folder');
  });
});

describe('drag and drop', () => {
  const base = () => [
    col('inbox', null, { name: 'Без теки' }),
    col('a', null, { name: 'a' }),
    col('b', null, { name: 'b' }),
    col('c', null, { name: 'c' }),
    col('a1', 'a', { name: 'a1' }),
    col('a11', 'a1', { name: 'a11' }),
    col('s', null, { name: 's', smart: '#x' }),
    col('__tags', null, { name: 'Теги' }),
  ];
  const cases: [string, string, string, DropZone, [string, number, string | null][] | null][] = [
    ['before a sibling renumbers every visible sibling', 'c', 'a', 'before', [['c', 0, null], ['a', 1, null], ['b', 2, null], ['s', 3, null]]],
    ['after the last sibling', 'a', 's', 'after', [['b', 0, null], ['c', 1, null], ['s', 2, null], ['a', 3, null]]],
    ['into another folder goes to its end', 'b', 'a', 'into', [['a1', 0, 'a'], ['b', 1, 'a']]],
    ['before a child re-parents', 'c', 'a1', 'before', [['c', 0, 'a'], ['a1', 1, 'a']]],
    ['into its own child is refused', 'a', 'a1', 'into', null],
    ['into its own grandchild is refused', 'a', 'a11', 'into', null],
    ['before its own grandchild is refused', 'a', 'a11', 'before', null],
    ['onto itself is refused', 'a', 'a', 'before', null],
    ['into a smart folder is refused', 'a', 's', 'into', null],
    ['into inbox is refused', 'a', 'inbox', 'into', null],
    ['into the tag records is refused', 'a', '__tags', 'into', null],
    ['a special folder cannot be dragged', 'inbox', 'a', 'before', null],
    ['a missing target is refused', 'a', 'zz', 'after', null],
  ];
  it.each(cases)('%s', (_n, dragged, target, zone, expected) => {
    const plan = planDrop(base(), dragged, target, zone, opts);
    if (expected === null) expect(plan).toBeNull();
    else expect(plan!.map((c) => [c.id, c.order, c.parentId])).toEqual(expected);
  });
  it.each([
    [0, false, 'before'],
    [8, false, 'before'],
    [9, false, 'into'],
    [21, false, 'into'],
    [22, false, 'after'],
    [30, false, 'after'],
    [14, true, 'before'],
    [15, true, 'after'],
  ] as const)('pointer %i px into a 30 px row (smart %s) is %s', (dy, smart, zone) => {
    expect(dropZoneAt({ top: 100, height: 30 }, 100 + dy, smart)).toBe(zone);
  });
  it('writes only siblings whose order changed', () => {
    const cols = [col('a', null, { order: 0 }), col('b', null, { order: 1 }), col('c', null, { order: 2 })];
    expect(planDrop(cols, 'c', 'b', 'before', opts)!.map((c) => c.id)).toEqual(['c', 'b']);
  });
  it.each([
    ['to the root', 'a1', null, true],
    ['under a sibling', 'b', 'a', true],
    ['into own subtree', 'a', 'a11', false],
    ['into itself', 'a', 'a', false],
    ['into a smart folder', 'a', 's', false],
    ['into inbox', 'a', 'inbox', false],
    ['a special folder', 'inbox', 'a', false],
  ] as const)('menu move %s', (_n, id, parent, ok) => {
    expect(canMoveFolder(base(), id, parent)).toBe(ok);
  });
});

describe('deleting a folder', () => {
  const cols = [col('inbox'), col('root'), col('sub', 'root'), col('deep', 'sub'), col('top'), col('mid', 'top')];
  const notes = [
    note('n1', 'root'),
    note('n2', 'sub'),
    note('n3', 'deep', { archived: true }),
    note('n4', 'deep', { deletedAt: 5 }),
    note('n5', 'mid'),
    note('n6', 'top'),
  ];
  it('keeping contents at the root sends notes to inbox and subfolders to the root', () => {
    expect(planDeleteKeep(cols, notes, 'root')).toEqual({
      notes: [{ id: 'n1', collectionId: 'inbox' }],
      folders: [{ id: 'sub', parentId: null }],
      removed: 'root',
      showInstead: 'inbox',
    });
  });
  it('keeping contents below the root moves everything one level up', () => {
    expect(planDeleteKeep(cols, notes, 'mid')).toEqual({
      notes: [{ id: 'n5', collectionId: 'top' }],
      folders: [],
      removed: 'mid',
      showInstead: 'top',
    });
  });
  it('with contents trashes live notes, restamps trashed ones and removes the subtree', () => {
    expect(planDeleteWithContents(cols, notes, 'sub')).toEqual({
      removed: ['sub', 'deep'],
      trash: ['n2', 'n3'],
      restamp: ['n4'],
      target: 'root',
    });
  });
  it.each(['inbox', 'missing'])('refuses %s', (id) => {
    expect(planDeleteKeep(cols, notes, id)).toBeNull();
    expect(planDeleteWithContents(cols, notes, id)).toBeNull();
  });
});

describe('counts', () => {
  it('counts the subtree without the trash, archived notes included, and smart folders by query', () => {
    const cols = [col('a'), col('b', 'a'), col('c'), col('s', null, { smart: ' #x ' })];
    const notes = [note('1', 'a'), note('2', 'b', { archived: true }), note('3', 'b', { deletedAt: 1 }), note('4', 'c')];
    const counts = folderCounts(cols, notes, (q) => (q === '#x' ? 42 : -1));
    expect(Object.fromEntries(counts)).toEqual({ a: 2, b: 1, c: 1, s: 42 });
  });
});

describe('colours', () => {
  it.each([
    [undefined, false, '#8E8B82'],
    ['', true, '#9A978D'],
    ['#5e8fd6', true, '#86AEE8'],
    ['#5E8FD6', false, '#5E8FD6'],
    ['#123456', true, '#123456'],
    ['red;background:url(x)', false, '#8E8B82'],
    ['#12345', false, '#8E8B82'],
  ])('%s (dark %s) shows %s', (stored, dark, shown) => {
    expect(shownColour(stored, dark)).toBe(shown);
  });
});

describe('icons', () => {
  it('orders preferred names first and drops aliases', () => {
    const drawing = (n: string) => ({ n });
    const folder = drawing('folder');
    const set = { Zebra: drawing('z'), Home: drawing('h'), Folder: folder, FolderClosed: folder, Apple: drawing('a') };
    expect(iconOrder(set)).toEqual(['Folder', 'Home', 'Apple', 'Zebra']);
  });
  it.each([
    ['ShoppingCart', ['shopping', 'cart']],
    ['Gamepad2', ['gamepad2']],
    ['Heading1Icon', ['heading1', 'icon']],
    ['CPU', ['cpu']],
  ])('words of %s', (name, words) => expect(iconWords(name)).toEqual(words));
  it.each([
    ['ShoppingCart', 'cart', true],
    ['ShoppingCart', 'pingca', true],
    ['ShoppingCart', ' CART ', true],
    ['Home', 'music', false],
  ])('%s matches %s: %s', (name, q, ok) => expect(iconMatches(name, q)).toBe(ok));
  it.each([
    ['📁', true],
    ['👩‍💻', true],
    ['🇺🇦', true],
    ['1️⃣', true],
    ['📁📁', false],
    ['a', false],
    ['<img>', false],
    ['', false],
  ])('emoji %s: %s', (v, ok) => expect(isEmojiIcon(v)).toBe(ok));
  it.each([
    ['l:BookOpen', { kind: 'icon', name: 'BookOpen' }],
    ['l:Nope', { kind: 'none' }],
    ['l:"><svg', { kind: 'none' }],
    ['🎵', { kind: 'emoji', text: '🎵' }],
    ['', { kind: 'none' }],
  ])('parses %s', (v, out) => expect(parseIcon(v, (n) => n === 'BookOpen')).toEqual(out));
});
