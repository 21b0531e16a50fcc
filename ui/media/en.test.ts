import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import en from './en';

// Every text the media feature shows (notices, the recorder bar, command
// labels) needs its English twin.

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'e2e' ? [] : sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.ts$/.test(name) && name !== 'en.ts' ? [path] : [];
  });
}

const PATTERNS = [/\bt\(\s*'((?:\\.|[^'\\])*)'/g, /\blabel: '((?:\\.|[^'\\])*)'/g];

describe('English catalogue of media', () => {
  it('has every text shown', () => {
    const dir = new URL('.', import.meta.url).pathname;
    const missing: string[] = [];
    for (const f of sources(dir)) {
      for (const re of PATTERNS) {
        for (const m of readFileSync(f, 'utf8').matchAll(re)) {
          if (/[а-яіїєґ]/i.test(m[1]) && !(m[1] in en)) missing.push(`${f.slice(dir.length)}: ${m[1]}`);
        }
      }
    }
    expect(missing).toEqual([]);
  });
});
