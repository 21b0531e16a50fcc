import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import en from './en';

// Every text the encryption shows goes through t(), directly, as a table
// row, or as an error or lock reason translated where it is shown; each
// needs its English twin. The passphrase rules live in the sync layer's
// pure code and are shown by this dialog.

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'e2e' ? [] : sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.ts$/.test(name) && name !== 'en.ts' ? [path] : [];
  });
}

const QUOTED = /'((?:\\.|[^'\\])*)'/g;

describe('English catalogue of encryption', () => {
  it('has every text shown', () => {
    const dir = new URL('.', import.meta.url).pathname;
    const files = [...sources(dir), new URL('../sync/lib/e2e.ts', import.meta.url).pathname];
    const missing: string[] = [];
    for (const f of files) {
      for (const m of readFileSync(f, 'utf8').matchAll(QUOTED)) if (/[а-яіїєґ]/i.test(m[1]) && !(m[1] in en)) missing.push(`${f}: ${m[1]}`);
    }
    expect(missing).toEqual([]);
  });
});
