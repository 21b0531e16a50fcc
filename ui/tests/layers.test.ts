// The UI's folders form one stack and import only downwards. A folder that
// reaches up, or two folders that reach each other, tie subsystems together
// so that neither can change, load or be tested alone; a pure `lib` file that
// reaches into state or views can no longer be tested in Node.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const UI = resolve(dirname(fileURLToPath(import.meta.url)), '..');

/**
 * Lowest first. The note text format is pure and below everything; features
 * (diary, transfer and later ones) share one rank between sync and the frame,
 * and a folder not named here counts as a feature. `tests` holds the browser
 * and server harness, which only test files may use.
 */
const ORDER = ['format', 'base', 'notes', 'editor', 'sync', '*features*', 'app'];
const TESTS = 'tests';
const SKIP = new Set(['node_modules', 'dist', 'public']);

function rank(folder: string): number {
  const i = ORDER.indexOf(folder);
  return i >= 0 ? i : ORDER.indexOf('*features*');
}

/**
 * A file whose code must stay pure: anything under a `lib` folder, and the
 * whole format folder. Their tests may read data from elsewhere.
 */
function isPure(file: string): boolean {
  if (isTestFile(file)) return false;
  return file.startsWith('format/') || file.split('/').slice(0, -1).includes('lib');
}

function isTestFile(file: string): boolean {
  return /\.(test|e2e|bench)\.tsx?$/.test(file) || /(^|\/)(e2e|bench)\//.test(file);
}

type Imports = Map<string, string[]>;

/** Every rule broken by a set of files and the files each imports (paths relative to ui/). */
function layerFaults(imports: Imports): string[] {
  const faults: string[] = [];
  const edges = new Map<string, string>();
  for (const [file, targets] of imports) {
    const from = file.split('/')[0];
    if (!file.includes('/') || from === TESTS) continue;
    for (const target of targets) {
      const to = target.split('/')[0];
      if (!target.includes('/')) {
        faults.push(`${file} imports ${target}, outside every folder`);
        continue;
      }
      if (to === TESTS) {
        if (!isTestFile(file)) faults.push(`${file} imports the test harness ${target}`);
        continue;
      }
      if (isPure(file) && !isPure(target)) faults.push(`${file} is pure but imports ${target}`);
      if (to === from) continue;
      if (rank(to) > rank(from)) faults.push(`${file} imports ${target}: ${from} sits below ${to}`);
      if (!edges.has(`${from}>${to}`)) edges.set(`${from}>${to}`, `${file} -> ${target}`);
    }
  }
  for (const [key, example] of edges) {
    const [from, to] = key.split('>');
    if (from < to && edges.has(`${to}>${from}`)) faults.push(`${from} and ${to} import each other: ${example}; ${edges.get(`${to}>${from}`)}`);
  }
  return faults;
}

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    if (SKIP.has(e.name)) return [];
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.tsx?$/.test(e.name) && !e.name.endsWith('.d.ts') ? [path] : [];
  });
}

const EXTENSIONS = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];

/** The local files each source imports: static, type-only, re-exports, side effects and dynamic `import()`. */
function readImports(): Imports {
  const all = sources(UI);
  const known = new Set(all.map((f) => relative(UI, f)));
  const imports: Imports = new Map();
  for (const file of all) {
    const info = ts.preProcessFile(readFileSync(file, 'utf8'), true, true);
    const targets: string[] = [];
    for (const { fileName } of info.importedFiles) {
      if (!fileName.startsWith('.')) continue;
      const base = relative(UI, resolve(dirname(file), fileName));
      const hit = EXTENSIONS.map((e) => base + e).find((p) => known.has(p));
      // Styles and other assets carry no code dependency.
      targets.push(hit ?? base);
    }
    imports.set(relative(UI, file), targets.filter((t) => /\.tsx?$/.test(t) || !/\.\w+$/.test(t)));
  }
  return imports;
}

describe('UI layers', () => {
  it('the sources import only downwards, never each other, and lib files stay pure', () => {
    expect(layerFaults(readImports())).toEqual([]);
  });

  it('the sources found include every layer (the walk is not looking at an empty tree)', () => {
    const folders = new Set([...readImports().keys()].map((f) => f.split('/')[0]));
    for (const f of ORDER.filter((f) => !f.startsWith('*'))) expect(folders).toContain(f);
  });

  const cases: [string, Record<string, string[]>, RegExp | null][] = [
    ['a downward import', { 'editor/a.ts': ['notes/b.ts', 'base/c.ts', 'format/index.ts'] }, null],
    ['an upward import', { 'notes/a.ts': ['app/actions.ts'] }, /notes sits below app/],
    ['base reaching the notes', { 'base/state.ts': ['notes/lib/records.ts'] }, /base sits below notes/],
    ['format reaching the editor', { 'format/text.ts': ['editor/state.ts'] }, /pure but imports/],
    ['a feature reaching the frame', { 'diary/a.ts': ['app/views/Frame.tsx'] }, /diary sits below app/],
    ['the frame using a feature', { 'app/a.ts': ['diary/b.ts'] }, null],
    ['two features importing each other', { 'diary/a.ts': ['board/b.ts'], 'board/b.ts': ['diary/c.ts'] }, /board and diary import each other/],
    ['a lib file reaching a store', { 'notes/lib/query.ts': ['notes/store.ts'] }, /pure but imports notes\/store/],
    ['a lib file using a lower lib and the format', { 'sync/lib/merge.ts': ['notes/lib/fieldTimes.ts', 'base/lib/records.ts', 'format/text.ts'] }, null],
    ['a lib test reading a catalogue', { 'app/lib/search.test.ts': ['app/en.ts'] }, null],
    ['a test using the browser harness', { 'notes/e2e/list.e2e.ts': ['tests/browser.ts'], 'sync/engine.test.ts': ['tests/rng.ts'] }, null],
    ['production code using the harness', { 'sync/engine.ts': ['tests/rng.ts'] }, /test harness/],
  ];
  it.each(cases)('%s', (_name, files, fault) => {
    const faults = layerFaults(new Map(Object.entries(files)));
    if (fault) expect(faults.join('\n')).toMatch(fault);
    else expect(faults).toEqual([]);
  });
});
