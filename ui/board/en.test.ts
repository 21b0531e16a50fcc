import { describe, expect, it } from 'vitest';
import { brokenPlaceholders, missingEnglish, shownSources, SHOWN } from '../tests/catalogue';
import en from './en';
import { DEFAULT_COLUMNS } from './lib/settings';

// Every text the board shows has its English twin; the default column titles
// are stored in Ukrainian and translated when shown.

describe('English catalogue of the board', () => {
  const dir = new URL('.', import.meta.url).pathname;

  it('has every text shown', () => {
    expect(missingEnglish(shownSources(dir), en, SHOWN)).toEqual([]);
  });

  it('has the default column titles, which are stored in Ukrainian and translated when shown', () => {
    expect(DEFAULT_COLUMNS.filter((c) => !(c.title in en))).toEqual([]);
  });

  it('keeps placeholders intact in translation', () => {
    expect(brokenPlaceholders(en)).toEqual([]);
  });
});
