// Import speed: a 2,000-note Obsidian-style vault (front matter, note links,
// embedded pictures, nested folders) read from disk and turned into notes,
// folders and picture references, against reading and decoding the same files
// in the same run. Storing the pictures is the media pipeline's own benchmark;
// here the store only hands out ids. Writes build/bench/transfer-import.tsv.
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { JSDOM } from 'jsdom';
import { afterAll, expect, it } from 'vitest';
import { collectEntries, importEntries, type ChosenFile } from '../lib/import';

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

const root = mkdtempSync(join(tmpdir(), 'quelvo-import-bench-'));
afterAll(() => rmSync(root, { recursive: true, force: true }));

const PARAGRAPH = 'Зустріч з командою: **план** на *тиждень*, ~~старе~~ і `код`; посилання [сайт](https://example.com). ';

function makeVault(count: number): string {
  const vault = join(root, 'Vault');
  mkdirSync(join(vault, 'attachments'), { recursive: true });
  for (let p = 0; p < 100; p++) writeFileSync(join(vault, 'attachments', `pic ${p}.png`), new Uint8Array(2048).fill(p));
  for (let i = 0; i < count; i++) {
    const folder = join(vault, `Area ${i % 10}`, `Project ${i % 40}`);
    mkdirSync(folder, { recursive: true });
    const body =
      `---\ntitle: Нотатка ${i}\ntags: [робота, проєкт-${i % 30}]\ncreated: 2023-01-${String((i % 28) + 1).padStart(2, '0')}T10:00:00Z\n---\n` +
      `# Нотатка ${i}\n\n${PARAGRAPH.repeat(6)}\n\nДив. [[Нотатка ${(i + 1) % count}|далі]] і [[Нотатка ${(i + 7) % count}#Розділ]].\n\n` +
      (i % 5 === 0 ? `![[pic ${i % 100}.png]]\n\n` : '') +
      `- [x] пункт\n- [ ] ще ![схема](../../attachments/pic%20${(i + 3) % 100}.png)\n`;
    writeFileSync(join(folder, `Нотатка ${i}.md`), body);
  }
  return vault;
}

function listFiles(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) listFiles(p, out);
    else out.push(p);
  }
  return out;
}

it('importing a 2,000-note vault against reading the same files', async () => {
  const vault = makeVault(2000);
  const paths = listFiles(vault);
  const chosen: ChosenFile[] = paths.map((p) => ({ path: relative(root, p).split('\\').join('/'), modified: 0, type: '', read: async () => new Uint8Array(await readFile(p)) }));
  const { DOMParser } = new JSDOM('').window;
  const run = async () => {
    let n = 0;
    return importEntries(await collectEntries(chosen), 'inbox', {
      collections: [],
      parseHtml: (s) => new DOMParser().parseFromString(s, 'text/html'),
      parseXml: (s) => new DOMParser().parseFromString(s, 'application/xml'),
      storeImage: async () => `p${++n}`,
      storeAttachment: async () => `a${++n}`,
      newId: () => `id${++n}`,
      now: 0,
    });
  };
  const readAll = async () => {
    const dec = new TextDecoder();
    let chars = 0;
    for (const p of paths) chars += dec.decode(await readFile(p)).length;
    return chars;
  };
  const mine: number[] = [];
  const theirs: number[] = [];
  for (let r = 0; r < 7; r++) {
    let t0 = performance.now();
    const result = await run();
    mine.push(performance.now() - t0);
    t0 = performance.now();
    const chars = await readAll();
    theirs.push(performance.now() - t0);
    expect(result.notes).toHaveLength(2000);
    expect(result.images).toBe(100);
    expect(chars).toBeGreaterThan(1_000_000);
  }
  const name = 'transfer-import-vault-2000-notes (vs reading the files)';
  const dir = join(process.cwd(), '..', 'build', 'bench');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'transfer-import.tsv'), `${name}\t${median(mine).toFixed(1)}\t${median(theirs).toFixed(1)}\tms\n`);
  console.log(`${name}: ${median(mine).toFixed(1)} ms against ${median(theirs).toFixed(1)} ms`);
}, 600_000);
