import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import en from './en';

// Every text the diary writes has its English twin, with the same placeholders.

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'e2e' ? [] : sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.ts$/.test(name) && name !== 'en.ts' ? [path] : [];
  });
}

describe('English catalogue of the diary', () => {
  it('has every text shown', () => {
    const dir = new URL('.', import.meta.url).pathname;
    const missing: string[] = [];
    for (const f of sources(dir))
      for (const m of readFileSync(f, 'utf8').matchAll(/\bt\(\s*'((?:\\.|[^'\\])*)'|'([а-яіїєґʼ’]{2,})'/gi)) {
        const s = m[1] ?? m[2]!;
        if (/[а-яіїєґ]/i.test(s) && !(s in en) && s !== 'Щоденник') missing.push(`${f.slice(dir.length)}: ${s}`);
      }
    expect(missing).toEqual([]);
  });

  it('keeps placeholders intact in translation', () => {
    const names = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    expect(Object.entries(en).filter(([uk, eng]) => names(uk).join() !== names(eng).join())).toEqual([]);
  });
});
