import { describe, expect, it } from 'vitest';
import { newNote, type Note } from '../../base/lib/records';
import { excerpt, pickerRows, seedQuery } from './picker';

const n = (id: string, title: string, updated: number) => newNote({ created: 1, id, title, updated });
const shown = (rows: ReturnType<typeof pickerRows>) => rows.map((r) => (r.kind === 'note' ? r.note.id : `+${r.title}`));

describe('link picker rows', () => {
  const notes: Note[] = [n('old-plan', 'Plan', 1), n('plans', 'Plans for May', 5), n('my', 'My plan', 9), n('open', 'Plan B', 10), n('blank', '  ', 20)];

  it('rank the same title, then a title that starts with the query, then the rest; newest first within', () => {
    expect(shown(pickerRows(notes, ' plan ', 'open'))).toEqual(['old-plan', 'plans', 'my']);
  });

  it('with an empty query: newest first, titled notes only, not the open note', () => {
    expect(shown(pickerRows(notes, '', 'open'))).toEqual(['my', 'plans', 'old-plan']);
  });

  it('offer to create a note when no row has the title', () => {
    // the search has already kept the notes that match
    const matching = (q: string) => notes.filter((x) => x.title.toLowerCase().includes(q.toLowerCase()));
    expect(shown(pickerRows(matching('Plan B'), 'Plan B', 'open'))).toEqual(['+Plan B']);
    expect(shown(pickerRows(matching('plan b'), 'plan b', 'other'))).toEqual(['open']);
    expect(shown(pickerRows(matching('Plans'), 'Plans', null))).toEqual(['plans', '+Plans']);
  });

  it('show at most 40 notes', () => {
    const many = Array.from({ length: 50 }, (_, i) => n('n' + i, 'Note ' + i, i));
    expect(pickerRows(many, '', null)).toHaveLength(40);
  });
});

describe('link picker texts and keys', () => {
  it('excerpt blanks markup, collapses space, keeps 90 characters', () => {
    expect(excerpt('# Head\n\n> quote *b* `c` ~~s~~ | [[Link]]')).toBe('Head quote b c s Link');
    expect(Array.from(excerpt('я'.repeat(200)))).toHaveLength(90);
  });

  it('the search starts with the selection on one line, at most 80 characters', () => {
    expect(seedQuery('  one\n\ntwo \n')).toBe('one two');
    expect(seedQuery('x'.repeat(100))).toHaveLength(80);
  });
});
