import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import en from './en';
import { BUILTIN_MODULES } from '../base/builtin-modules';
import { SETTINGS_INDEX } from './lib/settings-search';
import { FONTS } from '../base/appearance';

// Every text the frame passes through t() must have its English twin, or an
// English interface would show Ukrainian in the middle of English.

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'e2e' ? [] : sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.ts$/.test(name) ? [path] : [];
  });
}

const CALL = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;

function literals(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  return [...text.matchAll(CALL)].map((m) => m[2].replace(/\\(['"\\])/g, '$1'));
}

describe('English catalogue of the frame', () => {
  // The frame's catalogue also carries the texts of the base layer below it.
  const dir = new URL('..', import.meta.url).pathname;
  const files = ['app', 'base'].flatMap((d) => sources(join(dir, d))).filter((f) => !f.endsWith('/en.ts'));

  it('has every text passed to t()', () => {
    const missing = files.flatMap((f) => literals(f).filter((s) => !(s in en)).map((s) => `${f.slice(dir.length)}: ${s}`));
    expect(missing).toEqual([]);
  });

  it('has the names, descriptions and slots of the built-in modules', () => {
    const texts = BUILTIN_MODULES.flatMap((m) => [m.name, m.description, ...m.slots]);
    expect(texts.filter((s) => !(s in en))).toEqual([]);
  });

  it('has the texts and keywords of the settings search and the font labels', () => {
    const texts = [...SETTINGS_INDEX.flatMap((e) => [e.text, e.keywords]), ...FONTS.map((f) => f.label)];
    expect(texts.filter((s) => !(s in en) && /[а-яіїєґ]/i.test(s))).toEqual([]);
  });

  it('keeps placeholders intact in translation', () => {
    const names = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    const broken = Object.entries(en).filter(([uk, eng]) => names(uk).join() !== names(eng).join());
    expect(broken).toEqual([]);
  });
});
