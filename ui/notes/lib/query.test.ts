import { describe, expect, it } from 'vitest';
import type { Collection, Note } from '../../base/lib/records';
import { newNote } from '../../base/lib/records';
import {
  combineQueries,
  DAY_MS,
  folderNamesLookup,
  isEmptyQuery,
  matchesQuery,
  parseQuery,
  searchNotesIn,
  searchSnippet,
  tokenize,
} from './query';

const NOW = new Date(2026, 5, 15, 14, 30).getTime();
const MIDNIGHT = new Date(2026, 5, 15).getTime();

const col = (id: string, name: string, parentId: string | null = null, extra: Partial<Collection> = {}): Collection => ({
  id,
  name,
  parentId,
  created: 1,
  ...extra,
});
const cols: Collection[] = [
  col('inbox', 'Без теки'),
  col('mine', 'My notes'),
  col('sub', 'Deep', 'mine'),
  col('nts', 'Notes'),
  col('nsub', 'Child', 'nts'),
  col('other', 'Other'),
  col('templates', 'Шаблони'),
];

let n = 0;
function note(extra: Partial<Note>): Note {
  return newNote({ id: `n${++n}`, created: NOW - DAY_MS, updated: NOW - DAY_MS, ...extra });
}

describe('parsing', () => {
  it.each([
    ['', {}],
    ['hello World', { terms: ['hello', 'world'] }],
    ['"quoted phrase" x', { terms: ['quoted phrase', 'x'] }],
    ['#Work tag:#Home тег:дім', { tags: ['work', 'home', 'дім'] }],
    ['#', { terms: ['#'] }],
    ['in:"My notes" тека:Дім колекція:a в:b', { collections: ['my notes', 'дім', 'a', 'b'] }],
    ['has:Checklist є:таблиця', { has: ['checklist', 'таблиця'] }],
    ['modified:7', { modifiedSince: NOW - 7 * DAY_MS }],
    ['modified:7d', { modifiedSince: NOW - 7 * DAY_MS }],
    ['змінено:"3 днів"', { modifiedSince: NOW - 3 * DAY_MS }],
    ['modified:today created:week', { modifiedSince: MIDNIGHT, createdSince: NOW - 7 * DAY_MS }],
    ['створено:місяць modified:1 modified:2d', { createdSince: NOW - 30 * DAY_MS, modifiedSince: NOW - 2 * DAY_MS }],
    ['modified:yesterday', { terms: ['modified:yesterday'] }],
    ['in:', { terms: ['in:'] }],
    ['in:""', { terms: ['in:""'.replace(/^"|"$/g, '')] }],
    ['https://example.com/a', { terms: ['https://example.com/a'] }],
    ['foo:bar', { terms: ['foo:bar'] }],
    ['"unclosed words', { terms: ['unclosed', 'words'] }],
  ])('%j', (text, expected) => {
    expect(parseQuery(text, NOW)).toEqual({ terms: [], tags: [], collections: [], has: [], ...expected });
  });

  it('tokenises keys with quoted values and leaves an unmatched quote in its run', () => {
    expect(tokenize('in:"a b" x"y z" "c d"')).toEqual(['in:"a b"', 'x"y', 'z"', '"c d"']);
  });

  it('an empty query is empty; combining keeps the later date', () => {
    expect(isEmptyQuery(parseQuery('   ', NOW))).toBe(true);
    expect(isEmptyQuery(parseQuery('modified:1', NOW))).toBe(false);
    const c = combineQueries(parseQuery('a modified:7', NOW), parseQuery('#b modified:1 created:2', NOW));
    expect(c).toEqual({ terms: ['a'], tags: ['b'], collections: [], has: [], modifiedSince: NOW - DAY_MS, createdSince: NOW - 2 * DAY_MS });
  });
});

describe('matching', () => {
  const names = folderNamesLookup(cols);
  const notes = {
    work: note({ tags: ['work'] }),
    alpha: note({ tags: ['Work/alpha'] }),
    shop: note({ tags: ['workshop'] }),
    mine: note({ collectionId: 'mine', title: 'Plan' }),
    deep: note({ collectionId: 'sub' }),
    child: note({ collectionId: 'nsub' }),
    inbox: note({}),
    check: note({ text: 'list\n  - [x] done' }),
    noCheck: note({ text: '-[ ] not a task' }),
    table: note({ text: 'a\n | x | \n' }),
    link: note({ text: 'see [[Other note]]' }),
    url: note({ text: 'at https://example.com' }),
    image: note({ text: 'pic ![](tv:abc)' }),
    pinned: note({ pinned: true, fav: true }),
    old: note({ updated: NOW - 10 * DAY_MS, created: NOW - 40 * DAY_MS }),
    phrase: note({ text: 'The Quoted Phrase here', source: 'Telegram' }),
    locked: note({ title: 'Secret title', text: 'tvlock1:quoted phrase payload' }),
  };
  type K = keyof typeof notes;
  const select = (q: string) =>
    (Object.keys(notes) as K[]).filter((k) => matchesQuery(notes[k], parseQuery(q, NOW), names));

  it.each<[string, K[]]>([
    ['#Work', ['work', 'alpha']],
    ['tag:work/ALPHA', ['alpha']],
    ['in:"My notes"', ['mine', 'deep']],
    ['in:notes', ['mine', 'deep', 'child']],
    ['in:"без теки" #workshop', ['shop']],
    ['has:checklist', ['check']],
    ['has:table', ['table']],
    ['has:link', ['link', 'url']],
    ['has:image', ['image']],
    ['є:закріплена has:fav', ['pinned']],
    ['has:foo', []],
    ['"quoted phrase"', ['phrase']],
    ['quoted telegram', ['phrase']],
    ['secret', ['locked']],
    ['payload', []],
  ])('%s', (q, expected) => {
    expect(select(q)).toEqual(expected);
  });

  it('modified:7 equals modified:7d; created narrows by creation', () => {
    expect(select('modified:7')).toEqual(select('modified:7d'));
    expect(select('modified:7')).not.toContain('old');
    expect(select('created:30d')).not.toContain('old');
    expect(select('modified:30')).toContain('old');
  });

  it('searches outside views without trash, archive and templates', () => {
    const list = [
      note({ id: 'ok', text: 'needle' }),
      note({ id: 'trashed', text: 'needle', deletedAt: 1 }),
      note({ id: 'archived', text: 'needle', archived: true }),
      note({ id: 'tpl', text: 'needle', collectionId: 'templates' }),
    ];
    expect(searchNotesIn(list, cols, 'needle', NOW).map((x) => x.id)).toEqual(['ok']);
  });
});

describe('snippets', () => {
  const long = (at: number, word: string) => 'x'.repeat(at) + word + ' ' + 'y'.repeat(300);
  it.each([
    ['match near the start: from 0, no leading ellipsis', long(10, 'needle'), ['needle'], /^x{10}<mark>needle<\/mark> y+…$/],
    ['match at 200 of a long text: from 165 with ellipses', long(200, 'needle'), ['needle'], /^…x{35}<mark>needle<\/mark> y{98}…$/],
    ['no match shows the start', 'short text', ['zzz'], /^short text$/],
  ])('%s', (_n, text, terms, re) => {
    expect(searchSnippet(note({ text }), terms)).toMatch(re);
  });

  it('escapes the matched text as well as the rest, and strips markup', () => {
    const s = searchSnippet(note({ text: '# Title\n- [ ] <b>x</b> & "q" ![a](tv:1) [[Link]]' }), ['<b', '"q"']);
    // `>` is markup and becomes a blank; `<`, `&` and quotes are escaped, inside the mark too.
    expect(s).toBe('Title - <mark>&lt;b</mark> x&lt;/b &amp; <mark>&quot;q&quot;</mark> Link');
  });

  it('treats special characters of a term literally and ignores case', () => {
    expect(searchSnippet(note({ text: 'a (b) A (B)' }), ['(b)'])).toBe('a <mark>(b)</mark> A <mark>(B)</mark>');
  });

  it('is empty without terms and for a locked note', () => {
    expect(searchSnippet(note({ text: 'abc' }), [])).toBe('');
    expect(searchSnippet(note({ text: 'tvlock1:abc' }), ['abc'])).toBe('');
  });
});
