import { describe, expect, it } from 'vitest';
import { brokenPlaceholders, missingEnglish, shownSources, SHOWN } from '../tests/catalogue';
import en from './en';

// Every text this folder shows goes through t() (tr() in its pure rules, or a
// label translated where it is drawn); each needs its English twin.

describe('English catalogue', () => {
  const dir = new URL('.', import.meta.url).pathname;

  it('has every text shown', () => {
    expect(missingEnglish(shownSources(dir), en, SHOWN)).toEqual([]);
  });

  it('keeps placeholders intact in translation', () => {
    expect(brokenPlaceholders(en)).toEqual([]);
  });
});
