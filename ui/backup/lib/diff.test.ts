import { describe, expect, it } from 'vitest';
import { newNote, type Note } from '../../base/lib/records';
import { comparisonText, differences } from './diff';

const note = (id: string, f: Partial<Note> = {}): Note => ({ ...newNote({ created: 1 }), id, ...f });

describe('differences since a copy', () => {
  it('lists deleted notes first, then changed ones, and skips what the copy had in its trash', () => {
    const copy = [note('same', { text: 'a' }), note('changed', { text: 'old' }), note('gone', { text: 'x' }), note('trashed', { text: 'y' }), note('wasTrash', { deletedAt: 5 })];
    const now = new Map<string, Note>([
      ['same', note('same', { text: 'a\n\n  ', updated: 99 })],
      ['changed', note('changed', { text: 'new' })],
      ['trashed', note('trashed', { text: 'y', deletedAt: 7 })],
    ]);
    expect(differences(copy, (id) => now.get(id)).map((d) => [d.id, d.kind])).toEqual([
      ['gone', 'deleted'],
      ['trashed', 'deleted'],
      ['changed', 'changed'],
    ]);
  });

  it.each<[string, Partial<Note>, Partial<Note>, boolean]>([
    ['trailing white space', { text: 'x' }, { text: 'x \n' }, true],
    ['a diary header', { meta: { diary: { day: '2026-01-01' } } }, { meta: { diary: { day: '2026-01-01', header: { w: 1 } } } }, true],
    ['empty event and attached lists', { meta: {} }, { meta: { diary: { events: [], attached: [] } } }, true],
    ['key order in meta', { meta: { a: 1, b: 2 } }, { meta: { b: 2, a: 1 } }, true],
    ['a tag', { tags: ['a'] }, { tags: ['a', 'b'] }, false],
    ['the folder', { collectionId: 'x' }, { collectionId: 'y' }, false],
    ['a real diary event', { meta: {} }, { meta: { diary: { events: [{ id: 1 }] } } }, false],
    ['the title', { title: 'A' }, { title: 'B' }, false],
  ])('comparison ignores or sees %s', (_n, a, b, same) => {
    expect(comparisonText(note('n', a)) === comparisonText(note('n', b))).toBe(same);
  });
});
