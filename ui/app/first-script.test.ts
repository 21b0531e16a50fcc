// The first script must stay small: the editor and ProseMirror load on demand.
// This walks the static imports from the entry point (dynamic `import()` and
// type-only imports do not pull code into the first chunk) and fails when any
// path reaches editor-only code.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, it } from 'vitest';

const UI = resolve(dirname(fileURLToPath(import.meta.url)), '..');

function resolveLocal(from: string, specifier: string): string | null {
  const base = resolve(dirname(from), specifier);
  for (const c of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    if (existsSync(c) && /\.(ts|tsx)$/.test(c)) return c;
  }
  return null;
}

/** Static value imports and re-exports of a source file. */
function staticImports(file: string): string[] {
  const src = readFileSync(file, 'utf8')
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/^\s*\/\/.*$/gm, '');
  const out: string[] = [];
  const re = /(?:^|[;\n])\s*(import|export)\s+(type\s+)?([^'";]*?)\s*(?:from\s+)?['"]([^'"]+)['"]/g;
  for (const m of src.matchAll(re)) {
    if (m[2]) continue;
    if (m[1] === 'export' && !/\bfrom\b/.test(m[0])) continue;
    // `import { type A, type B } from` brings no code either.
    const names = m[3] ?? '';
    if (/^\{[^}]*\}$/.test(names.trim()) && names.replace(/[{}\s]/g, '').split(',').filter(Boolean).every((n) => n.startsWith('type'))) continue;
    out.push(m[4]!);
  }
  return out;
}

/** The chain of files from the entry to the first file for which `bad` holds, or null. */
function findPath(entry: string, bad: (specifier: string, file: string | null) => boolean): string[] | null {
  const seen = new Set<string>([entry]);
  const queue: [string, string[]][] = [[entry, [relative(UI, entry)]]];
  while (queue.length) {
    const [file, path] = queue.shift()!;
    for (const specifier of staticImports(file)) {
      const local = specifier.startsWith('.') ? resolveLocal(file, specifier) : null;
      if (bad(specifier, local)) return [...path, local ? relative(UI, local) : specifier];
      if (local && !seen.has(local)) {
        seen.add(local);
        queue.push([local, [...path, relative(UI, local)]]);
      }
    }
  }
  return null;
}

it('the entry script reaches neither ProseMirror nor the editor view by static imports', () => {
  const entry = join(UI, 'app', 'main.tsx');
  const editorOnly = new Set(['editor/Editor.tsx', 'editor/actions.ts', 'editor/commands.ts', 'editor/schema.ts', 'editor/plugins.ts']);
  const path = findPath(entry, (specifier, local) => specifier.startsWith('prosemirror-') || (local !== null && editorOnly.has(relative(UI, local))));
  expect(path).toBeNull();
});
