import { describe, expect, it } from 'vitest';
import { newNote, type Collection, type Note } from '../../base/lib/records';
import { PICKER_LIMIT, isDayPage, pickerNotes, titleToCreate } from './picker';

const NOW = new Date(2026, 11, 15, 12).getTime();
const col = (id: string, name: string, parentId: string | null = null): Collection => ({ id, name, parentId, created: 1 });
const cols = [col('inbox', 'Без теки'), col('work', 'Робота'), col('templates', 'Шаблони'), col('tsub', 'Листи', 'templates'), col('diary-root', 'Щоденник')];

let n = 0;
const note = (extra: Partial<Note>, age = 1): Note => newNote({ id: `n${++n}`, created: NOW - age * 1000, updated: NOW - age * 1000, ...extra });

const notes: Note[] = [
  note({ id: 'milk', title: 'Buy milk', tags: ['home'] }, 5),
  note({ id: 'plan', title: 'Plan', text: 'milk and bread', collectionId: 'work' }, 1),
  note({ id: 'old', title: 'Old milk recipe' }, 9),
  note({ id: 'trashed', title: 'Trashed milk', deletedAt: NOW }, 2),
  note({ id: 'archived', title: 'Archived milk', archived: true }, 3),
  note({ id: 'tpl', title: 'Milk template', collectionId: 'templates' }, 4),
  note({ id: 'tpl2', title: 'Milk letter', collectionId: 'tsub' }, 4),
  note({ id: 'page', title: '2026-12-15, вівторок', text: 'milk', collectionId: 'diary-root', meta: { diary: { events: [], attached: [] } } }, 6),
  // a date in a title alone does not make a day page, nor diary data alone
  note({ id: 'dated', title: '2026-12-01 trip, milk' }, 7),
  note({ id: 'diaryish', title: 'Milk log', meta: { diary: { events: [], attached: [] } } }, 8),
];

describe('note picker list', () => {
  it.each([
    ['blank text: every live note, newest change first', '', ['plan', 'milk', 'dated', 'diaryish', 'old']],
    ['a word in title or text', 'milk', ['plan', 'milk', 'dated', 'diaryish', 'old']],
    ['two words must both match', 'milk recipe', ['old']],
    ['a tag', '#home', ['milk']],
    ['a folder', 'in:робота', ['plan']],
    ['nothing matches', 'cheese', []],
  ])('%s', (_name, text, ids) => {
    expect(pickerNotes(notes, cols, text, NOW).map((x) => x.id)).toEqual(ids);
  });

  it('stops at the limit, keeping the newest whatever the list order', () => {
    const count = PICKER_LIMIT + 5;
    // ages 1..count in a scattered order
    const many = Array.from({ length: count }, (_, i) => note({ id: `m${(i * 7) % count}`, title: 'm' }, ((i * 7) % count) + 1));
    const shown = pickerNotes(many, cols, '', NOW).map((x) => x.id);
    expect(shown).toEqual(Array.from({ length: PICKER_LIMIT }, (_, i) => `m${i}`));
  });

  it('keeps list order among notes changed at the same time', () => {
    const same = ['a', 'b', 'c'].map((id) => note({ id, title: id }, 3));
    expect(pickerNotes([same[0]!, note({ id: 'new', title: 'x' }, 1), same[1]!, same[2]!], cols, '', NOW).map((x) => x.id)).toEqual(['new', 'a', 'b', 'c']);
  });

  it.each([
    ['2026-12-15, вівторок', true, true],
    ['2026-12-15 my own words', true, true],
    ['2026-02-30', true, false],
    ['Groceries', true, false],
    ['2026-12-15, вівторок', false, false],
  ])('%j with diary data %s is a day page: %s', (title, diary, expected) => {
    expect(isDayPage(note({ title, meta: diary ? { diary: {} } : {} }))).toBe(expected);
  });
});

describe('the create row', () => {
  const listed = [note({ title: ' Buy Milk ' }), note({ title: '', text: 'Groceries' })];
  it.each([
    ['blank', '', null],
    ['blanks only', ' \u00a0\ufeff', null],
    ['a listed title, other case and blanks', '  buy milk\u00a0', null],
    ['a new title, trimmed', '\u00a0Groceries  ', 'Groceries'],
    ['a title that only starts like a listed one', 'Buy', 'Buy'],
  ])('%s', (_name, text, expected) => {
    expect(titleToCreate(text, listed)).toBe(expected);
  });
});

