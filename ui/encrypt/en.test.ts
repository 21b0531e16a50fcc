import { describe, expect, it } from 'vitest';
import { brokenPlaceholders, missingEnglish, shownSources, QUOTED } from '../tests/catalogue';
import en from './en';

// Every text the encryption shows goes through t(), directly, as a table
// row, or as an error or lock reason translated where it is shown; each
// needs its English twin. The passphrase rules live in the sync layer's
// pure code and are shown by this dialog.

describe('English catalogue of encryption', () => {
  const dir = new URL('.', import.meta.url).pathname;

  it('has every text shown', () => {
    expect(missingEnglish([...shownSources(dir), new URL('../sync/lib/e2e.ts', import.meta.url).pathname], en, QUOTED)).toEqual([]);
  });

  it('keeps placeholders intact in translation', () => {
    expect(brokenPlaceholders(en)).toEqual([]);
  });
});
