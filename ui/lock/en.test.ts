import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import en from './en';

// Every text the lock shows goes through t(), directly, as a menu or button
// label, or as a message its pure part returns; each needs its English twin.

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'e2e' ? [] : sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.ts$/.test(name) && name !== 'en.ts' ? [path] : [];
  });
}

const PATTERNS = [/\bt\(\s*'((?:\\.|[^'\\])*)'/g, /\blabel: '((?:\\.|[^'\\])*)'/g, /\breturn '((?:\\.|[^'\\])*)'/g, /\bCORRUPTED = '((?:\\.|[^'\\])*)'/g];

describe('English catalogue of the note lock', () => {
  it('has every text shown', () => {
    const dir = new URL('.', import.meta.url).pathname;
    const missing: string[] = [];
    for (const f of sources(dir)) {
      const text = readFileSync(f, 'utf8');
      for (const re of PATTERNS) {
        for (const m of text.matchAll(re)) if (/[а-яіїєґ]/i.test(m[1]) && !(m[1] in en)) missing.push(`${f.slice(dir.length)}: ${m[1]}`);
      }
    }
    expect(missing).toEqual([]);
  });

  it('keeps placeholders intact in translation', () => {
    const names = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    expect(Object.entries(en).filter(([uk, eng]) => names(uk).join() !== names(eng).join())).toEqual([]);
  });
});
