import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import en from './en';
import { DEFAULT_COLUMNS } from './lib/settings';

// Every text the board shows has its English twin; the default column titles
// are stored in Ukrainian and translated when shown.

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'e2e' ? [] : sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.ts$/.test(name) && name !== 'en.ts' ? [path] : [];
  });
}

const PATTERNS = [/\bt\(\s*'((?:\\.|[^'\\])*)'/g, /\blabel: '((?:\\.|[^'\\])*)'/g];

describe('English catalogue of the board', () => {
  it('has every text shown', () => {
    const dir = new URL('.', import.meta.url).pathname;
    const missing: string[] = [];
    for (const f of sources(dir)) {
      for (const re of PATTERNS)
        for (const m of readFileSync(f, 'utf8').matchAll(re)) {
          const s = m[1]!.replace(/\\n/g, '\n').replace(/\\(['"\\])/g, '$1');
          if (/[а-яіїєґ]/i.test(s) && !(s in en)) missing.push(`${f.slice(dir.length)}: ${s}`);
        }
    }
    expect(missing).toEqual([]);
    expect(DEFAULT_COLUMNS.filter((c) => !(c.title in en))).toEqual([]);
  });

  it('keeps placeholders intact in translation', () => {
    const names = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    expect(Object.entries(en).filter(([uk, eng]) => names(uk).join() !== names(eng).join())).toEqual([]);
  });
});
