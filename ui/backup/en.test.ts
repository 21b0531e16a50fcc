import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import en from './en';

// Every Ukrainian text in the backup code is shown somewhere (a button, a
// notice, an error), so each needs its English twin.

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'e2e' || name === 'bench' ? [] : sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.ts$/.test(name) && name !== 'en.ts' ? [path] : [];
  });
}

describe('English catalogue of backups', () => {
  it('has every Ukrainian text of the code', () => {
    const dir = new URL('.', import.meta.url).pathname;
    const missing: string[] = [];
    for (const f of sources(dir)) {
      for (const m of readFileSync(f, 'utf8').matchAll(/'((?:\\.|[^'\\\n])*)'/g)) {
        if (/[а-яіїєґ]/i.test(m[1]) && !(m[1] in en)) missing.push(`${f.slice(dir.length)}: ${m[1]}`);
      }
    }
    expect(missing).toEqual([]);
  });

  it('keeps placeholders intact in translation', () => {
    const names = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort().join();
    expect(Object.entries(en).filter(([uk, eng]) => names(uk) !== names(eng))).toEqual([]);
  });
});
