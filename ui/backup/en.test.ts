import { describe, expect, it } from 'vitest';
import { brokenPlaceholders, missingEnglish, shownSources, QUOTED } from '../tests/catalogue';
import en from './en';

// Every Ukrainian text in the backup code is shown somewhere (a button, a
// notice, an error), so each needs its English twin.

describe('English catalogue of backups', () => {
  const dir = new URL('.', import.meta.url).pathname;

  it('has every text shown', () => {
    expect(missingEnglish(shownSources(dir), en, QUOTED)).toEqual([]);
  });

  it('keeps placeholders intact in translation', () => {
    expect(brokenPlaceholders(en)).toEqual([]);
  });
});
