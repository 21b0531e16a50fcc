import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import en from './en';

// Every text the editor shows goes through t(), directly or as a label of a
// bar button or menu entry; each needs its English twin.

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'e2e' || name === 'lib' ? [] : sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.ts$/.test(name) && name !== 'en.ts' ? [path] : [];
  });
}

const PATTERNS = [/\bt\(\s*'((?:\\.|[^'\\])*)'/g, /\blabel: '((?:\\.|[^'\\])*)'/g, /\bplural\([^,]+, \['([^']*)', '([^']*)', '([^']*)'\]/g];

describe('English catalogue of the editor', () => {
  it('has every text shown', () => {
    const dir = new URL('.', import.meta.url).pathname;
    const missing: string[] = [];
    for (const f of sources(dir)) {
      const text = readFileSync(f, 'utf8');
      for (const re of PATTERNS) {
        for (const m of text.matchAll(re)) {
          for (const s of m.slice(1)) if (s && /[а-яіїєґ]/i.test(s) && !(s in en)) missing.push(`${f.slice(dir.length)}: ${s}`);
        }
      }
    }
    expect(missing).toEqual([]);
  });

  it('keeps placeholders intact in translation', () => {
    const names = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    expect(Object.entries(en).filter(([uk, eng]) => names(uk).join() !== names(eng).join())).toEqual([]);
  });
});
