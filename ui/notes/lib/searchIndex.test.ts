import { describe, expect, it } from 'vitest';
import { newNote, type Note } from '../../base/lib/records';
import { matchesQuery, folderNamesLookup, parseQuery } from './query';
import { createSearchIndex, pack, searchText, termsMatch } from './searchIndex';

function rng(seed: number) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 2 ** 32;
  };
}

// Characters that exercise every branch of the packing: ASCII, the packed
// Cyrillic range and its edges, letters just outside it, Latin-1, a lower-case
// form of two units (İ), astral characters, and units whose low six bits
// equal those of common letters.
const ALPHABET = [
  ...'abcXYZ 019.,#:"\n',
  ...'абвяАБЯѐџЀЏіїєґІЇЄҐ',
  ...'éÉßüÜ«»’—',
  'İ', 'Σ', 'ς', 'σ', '😀', '🀄', '\u0400', '\u042f', '\u0460', '\u04c0', '\u2c00', '\uffff',
];

function randomText(r: () => number, len: number): string {
  let s = '';
  for (let i = 0; i < len; i++) s += ALPHABET[Math.floor(r() * ALPHABET.length)];
  return s;
}

describe('packed search text', () => {
  it('a packed term occurs in a packed text exactly when the term occurs in the text', () => {
    const r = rng(42);
    for (let i = 0; i < 3000; i++) {
      const text = randomText(r, 1 + Math.floor(r() * 40)).toLowerCase();
      const from = Math.floor(r() * text.length);
      // Half the terms are taken from the text, half are random.
      const term = r() < 0.5 ? text.slice(from, from + 1 + Math.floor(r() * 5)) : randomText(r, 1 + Math.floor(r() * 3)).toLowerCase();
      expect(pack(text).includes(pack(term)), JSON.stringify([text, term])).toBe(text.includes(term));
    }
  });

  it('packs Cyrillic and ASCII one byte per character and leaves ASCII as it is', () => {
    expect(pack('hello world')).toBe('hello world');
    expect(pack('привіт, світе').length).toBe('привіт, світе'.length);
    expect(pack('ґ').length).toBe(3);
    expect([...pack('привіт')].every((c) => c.charCodeAt(0) < 256)).toBe(true);
  });
});

describe('search index', () => {
  const names = folderNamesLookup([]);
  const notes: Note[] = [
    newNote({ id: 'a', title: 'План', text: 'Зустріч у середу', tags: ['Робота/Ядро'], created: 1 }),
    newNote({ id: 'b', title: '', text: 'Ґанок і «лапки» 😀 Straße', source: 'https://Example.com', created: 2 }),
    newNote({ id: 'locked', title: 'Сейф', text: 'tvlock1:зустріч план секрет', created: 3 }),
  ];
  const queries = ['зустріч', 'план', 'робота/ядро', 'ґанок', '«лапки»', '😀', 'straße', 'example.com', 'секрет', 'tvlock1', 'сейф', 'у сер', 'нема'];

  it('matches as a scan of the lower-cased texts does, and never reads a locked text', () => {
    const index = createSearchIndex();
    expect(index.fill(notes, () => true)).toBe(true);
    for (const q of queries) {
      const terms = parseQuery(q, 0).terms;
      for (const n of notes) {
        const scan = terms.every((t) => searchText(n).includes(t));
        expect(termsMatch(n, terms, index), `${q} in ${n.id}`).toBe(scan);
        expect(termsMatch(n, terms, createSearchIndex()), `${q} in ${n.id}, no index`).toBe(scan);
      }
    }
    const locked = notes[2]!;
    expect(termsMatch(locked, ['секрет'], index)).toBe(false);
    expect(termsMatch(locked, ['сейф'], index)).toBe(true);
  });

  it('serves only the very note object it indexed, and keeps within its budget', () => {
    const index = createSearchIndex(60);
    index.fill(notes, () => true);
    expect(index.size).toBeLessThanOrEqual(60);
    const edited = { ...notes[0]!, text: 'Інший текст' };
    expect(index.get(edited)).toBeUndefined();
    expect(termsMatch(edited, ['зустріч'], index)).toBe(false);
    expect(termsMatch(edited, ['інший'], index)).toBe(true);
    // Notes left out for the budget still match, by a scan.
    for (const n of notes) expect(termsMatch(n, ['зустріч'], index)).toBe(searchText(n).includes('зустріч'));
    index.prune([edited]);
    expect(index.get(notes[1]!)).toBeUndefined();
  });

  it('fills in slices and says when it is done', () => {
    const index = createSearchIndex();
    let budget = 2;
    expect(index.fill(notes, () => budget-- > 0)).toBe(false);
    expect(index.get(notes[0]!)).toBeDefined();
    expect(index.get(notes[2]!)).toBeUndefined();
    expect(index.fill(notes, () => true)).toBe(true);
    expect(matchesQuery(notes[2]!, parseQuery('сейф', 0), names)).toBe(true);
  });
});
