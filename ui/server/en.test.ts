import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import en from './en';

// Every text this folder shows goes through t() (tr() in its pure rules, or a
// label translated where it is drawn); each needs its English twin.

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'e2e' ? [] : sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.ts$/.test(name) && name !== 'en.ts' ? [path] : [];
  });
}

const PATTERNS = [/\bt[r]?\(\s*(['"])((?:\\.|(?!\1).)*)\1/g, /\blabel: (['"])((?:\\.|(?!\1).)*)\1/g];

describe('English catalogue', () => {
  it('has every text shown', () => {
    const dir = new URL('.', import.meta.url).pathname;
    const missing: string[] = [];
    for (const f of sources(dir)) {
      const text = readFileSync(f, 'utf8');
      for (const re of PATTERNS)
        for (const m of text.matchAll(re)) {
          const s = m[2].replace(/\\(['"\\])/g, '$1');
          if (/[а-яіїєґ]/i.test(s) && !(s in en)) missing.push(`${f.slice(dir.length)}: ${s}`);
        }
    }
    expect(missing).toEqual([]);
  });

  it('keeps placeholders intact in translation', () => {
    const names = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    expect(Object.entries(en).filter(([uk, eng]) => names(uk).join() !== names(eng).join())).toEqual([]);
  });
});
