import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import en from './en';

// Every text this folder passes through t() has its English twin.

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'e2e' ? [] : sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.ts$/.test(name) && name !== 'en.ts' ? [path] : [];
  });
}

const CALL = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
// Tab names are looked up through a table before they reach t().
const TABLE_ENTRY = /^\s+\w+: '((?:\\.|[^'])*)',$/gm;

describe('English catalogue of updates and About', () => {
  const dir = new URL('.', import.meta.url).pathname;
  const texts = sources(dir).flatMap((file) => {
    const code = readFileSync(file, 'utf8');
    const table = file.endsWith('AboutDialog.tsx') ? [...code.matchAll(TABLE_ENTRY)].map((m) => m[1]) : [];
    return [...[...code.matchAll(CALL)].map((m) => m[2]), ...table].map((s) => s.replace(/\\(['"\\])/g, '$1'));
  });

  it('has every text passed to t()', () => {
    expect(texts.length).toBeGreaterThan(20);
    expect(texts.filter((s) => !(s in en))).toEqual([]);
  });

  it('keeps placeholders intact in translation', () => {
    const names = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    expect(Object.entries(en).filter(([uk, eng]) => names(uk).join() !== names(eng).join())).toEqual([]);
  });
});
