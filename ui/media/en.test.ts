import { describe, expect, it } from 'vitest';
import { brokenPlaceholders, missingEnglish, shownSources, SHOWN } from '../tests/catalogue';
import en from './en';

// Every text the media feature shows (notices, the recorder bar, command
// labels) needs its English twin.

describe('English catalogue of media', () => {
  const dir = new URL('.', import.meta.url).pathname;

  it('has every text shown', () => {
    expect(missingEnglish(shownSources(dir), en, SHOWN)).toEqual([]);
  });

  it('keeps placeholders intact in translation', () => {
    expect(brokenPlaceholders(en)).toEqual([]);
  });
});
