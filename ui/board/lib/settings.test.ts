import { describe, expect, it } from 'vitest';
import type { Collection } from '../../base/lib/records';
import { chooseBoard, configOf, DEFAULT_COLUMNS, eligibleBoards, newColumnId, readSettings, withConfig } from './settings';

const folder = (id: string, parentId: string | null, extra: Partial<Collection> = {}): Collection => ({ id, name: id, parentId, created: 1, ...extra });

describe('stored settings', () => {
  it.each([null, 'text', [1], 5, { boardId: 3, cfgs: [] }])('read %j as empty', (raw) => {
    expect(readSettings(raw)).toEqual({ cfgs: {} });
  });

  it('keep usable entries and drop the rest', () => {
    const raw = JSON.parse(
      '{"boardId":"f","cfgs":{"f":{"mode":"status","cols":[{"id":"a","title":"A"},{"id":"a","title":"again"},{"title":"no id"},{"id":"b"}]},' +
        '"g":{"mode":"grid"},"h":{"mode":"folders"},"__proto__":{"mode":"status","cols":[]}}}',
    );
    const s = readSettings(raw);
    expect(s).toEqual({
      boardId: 'f',
      cfgs: {
        f: { mode: 'status', cols: [{ id: 'a', title: 'A' }, { id: 'b', title: '' }] },
        h: { mode: 'folders', cols: DEFAULT_COLUMNS },
      },
    });
    expect(Object.getPrototypeOf(s.cfgs)).toBe(Object.prototype);
  });
});

describe('configuration of a folder', () => {
  const cols = [folder('plain', null), folder('parent', null), folder('child', 'parent'), folder('searchy', null), folder('q', 'searchy', { smart: 'x' })];

  it.each([
    ['plain', 'status'],
    ['parent', 'folders'],
    ['searchy', 'status'],
  ])('defaults for %s to %s mode with the three default columns', (id, mode) => {
    expect(configOf({ cfgs: {} }, id, cols)).toEqual({ mode, cols: DEFAULT_COLUMNS });
  });

  it('is the stored one, written whole and copied', () => {
    const stored = withConfig({ cfgs: {} }, 'parent', { mode: 'status', cols: [{ id: 'x', title: 'X' }] });
    const cfg = configOf(stored, 'parent', cols);
    expect(cfg).toEqual({ mode: 'status', cols: [{ id: 'x', title: 'X' }] });
    cfg.cols[0]!.title = 'changed';
    expect(stored.cfgs.parent!.cols[0]!.title).toBe('X');
    expect(withConfig(stored, '__proto__', cfg)).toBe(stored);
  });

  it('names a new column "s" and the time in base 36, unique', () => {
    expect(newColumnId(1_700_000_000_000, [])).toBe('s' + (1_700_000_000_000).toString(36));
    const first = newColumnId(5, []);
    expect(newColumnId(5, [{ id: first, title: '' }])).not.toBe(first);
  });
});

describe('boards to choose from', () => {
  const cols = [
    folder('inbox', null, { name: 'Без теки' }),
    folder('templates', null, { name: 'Шаблони' }),
    folder('tpl-sub', 'templates'),
    folder('__tags', null),
    folder('tag:x', '__tags'),
    folder('Робота', null),
    folder('Проєкт', 'Робота'),
    folder('Пошук', null, { smart: 'tag:x' }),
    folder('Архів', null),
  ];

  it('are the tree without special folders and saved searches, with depth', () => {
    expect(eligibleBoards(cols, { locale: 'uk-UA', templatesOn: true })).toEqual([
      { id: 'Архів', name: 'Архів', depth: 0 },
      { id: 'Робота', name: 'Робота', depth: 0 },
      { id: 'Проєкт', name: 'Проєкт', depth: 1 },
    ]);
  });

  it.each([
    ['the folder the list shows', 'Проєкт', 'Архів', 'Проєкт'],
    ['the stored board when the list shows none', null, 'Робота', 'Робота'],
    ['the first when the stored one is gone', 'templates', 'deleted', 'Архів'],
  ])('choose %s', (_, list, stored, want) => {
    expect(chooseBoard(eligibleBoards(cols, { locale: 'uk-UA' }), list, stored)).toBe(want);
  });

  it('choose none without folders', () => {
    expect(chooseBoard([], null, 'x')).toBeNull();
  });
});
