import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

// The checks every folder's English catalogue passes: each Ukrainian text its
// code can show has an English twin, and no translation loses a placeholder.

/** The code files below `dir` that can show text: not tests, browser tests, benches or the catalogue itself. */
export function shownSources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'e2e' || name === 'bench' ? [] : shownSources(path);
    return /\.tsx?$/.test(name) && !/\.test\.ts$/.test(name) && name !== 'en.ts' ? [path] : [];
  });
}

/** Texts passed to t() (or tr()) and menu or command labels. */
export const SHOWN = [/\bt[r]?\(\s*(['"])((?:\\.|(?!\1).)*)\1/g, /\blabel: (['"])((?:\\.|(?!\1).)*)\1/g];
/** Every single-quoted literal: for code that hands texts around before they are translated. */
export const QUOTED = [/(')((?:\\.|[^'\\\n])*)'/g];

const UKRAINIAN = /[а-яіїєґ]/i;

/**
 * The Ukrainian texts in `files` that `en` lacks, as "file: text". Each
 * pattern's second group is the text.
 */
export function missingEnglish(files: readonly string[], en: Readonly<Record<string, string>>, patterns: readonly RegExp[] = SHOWN, except: readonly string[] = []): string[] {
  const missing: string[] = [];
  for (const f of files) {
    const code = readFileSync(f, 'utf8');
    for (const re of patterns)
      for (const m of code.matchAll(re)) {
        const s = m[2].replace(/\\n/g, '\n').replace(/\\(['"\\])/g, '$1');
        if (UKRAINIAN.test(s) && !(s in en) && !except.includes(s)) missing.push(`${f}: ${s}`);
      }
  }
  return missing;
}

/** Translations whose placeholders differ from the original's. */
export function brokenPlaceholders(en: Readonly<Record<string, string>>): [string, string][] {
  const names = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort().join();
  return Object.entries(en).filter(([uk, eng]) => names(uk) !== names(eng));
}
