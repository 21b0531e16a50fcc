// Export speed, each against a reference measured in the same run:
// - a Markdown ZIP of 10,000 notes (each file made from its note and written
//   into the archive) against fflate zipping the same names and bytes, stored;
// - a Word file of a 200 KB note against markdown-it rendering the same text.
// Writes build/bench/transfer-export.tsv.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { zipSync, type Zippable } from 'fflate';
import MarkdownIt from 'markdown-it';
import { expect, it } from 'vitest';
import type { Note } from '../../base/lib/records';
import { writeDocx } from '../lib/docx';
import { notesArchive } from '../lib/export';
import { readZip } from '../lib/zip';

/** A full collection between runs, where the bench is run with --expose-gc, so neither side pays for the other's garbage. */
function settle(): void {
  (globalThis as { gc?: () => void }).gc?.();
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

const PARAGRAPH = 'Зустріч з командою: **план** на *тиждень*, ~~старе~~ і `код`; посилання [сайт](https://example.com). ';

function notes(count: number): Note[] {
  const out: Note[] = [];
  for (let i = 0; i < count; i++) {
    out.push({
      id: `n${i}`, title: i % 7 ? `Нотатка ${i % 2000}` : '', text: `# Тема ${i}\n\n${PARAGRAPH.repeat(8)}\n\n- [x] пункт\n- [ ] ще\n`,
      created: i * 1000, updated: i * 1000 + 1, source: '', tags: i % 3 ? ['робота'] : [], collectionId: `f${i % 20}`,
      lang: '', pinned: false, archived: false, deletedAt: null, meta: {},
    });
  }
  return out;
}

const FOLDERS = Array.from({ length: 20 }, (_, i) => (i % 4 ? ['Робота', `Проєкт ${i}`] : [`Тека ${i}`]));

function ours(list: Note[]): Promise<Uint8Array> {
  return notesArchive({
    format: 'md',
    notes: list,
    folderNames: (n) => FOLDERS[Number(n.collectionId.slice(1))]!,
    noFolder: 'Без теки',
    untitled: 'Без назви',
    loadMedia: async () => null,
    wordFile: async () => new Uint8Array(),
    now: 0,
  });
}

it('ZIP export of 10,000 notes against fflate storing the same bytes', async () => {
  const list = notes(10_000);
  const sample = readZip(await ours(list));
  const same: Zippable = Object.fromEntries(sample.map((e) => [e.name, [e.read(), { level: 0 }]]));
  const mine: number[] = [];
  const theirs: number[] = [];
  // The first runs warm the compiler up and are not counted.
  for (let r = 0; r < 20; r++) {
    settle();
    let t0 = performance.now();
    const a = await ours(list);
    const ta = performance.now() - t0;
    const aLength = a.length;
    settle();
    t0 = performance.now();
    const b = zipSync(same);
    const tb = performance.now() - t0;
    expect(Math.abs(aLength - b.length)).toBeLessThan(aLength / 10);
    if (r < 5) continue;
    mine.push(ta);
    theirs.push(tb);
  }
  record('transfer-zip-export-10k-notes (vs fflate zipSync stored)', median(mine), median(theirs));
}, 600_000);

it('Word file of a 200 KB note against markdown-it rendering it', () => {
  const blocks: string[] = [];
  for (let i = 0; blocks.join('\n\n').length < 200_000; i++) {
    blocks.push(`## Розділ ${i}`, PARAGRAPH.repeat(3), `- пункт ${i}\n  - вкладений\n- [x] зроблено`, `| А | Б |\n| --- | --- |\n| ${i} | **${i}** |`);
  }
  const text = blocks.join('\n\n');
  const md = new MarkdownIt();
  const mine: number[] = [];
  const theirs: number[] = [];
  for (let r = 0; r < 15; r++) {
    let t0 = performance.now();
    const doc = writeDocx('Довга нотатка', text, 0);
    mine.push(performance.now() - t0);
    t0 = performance.now();
    const html = md.render(text);
    theirs.push(performance.now() - t0);
    expect(doc.length).toBeGreaterThan(100_000);
    expect(html.length).toBeGreaterThan(100_000);
  }
  record('transfer-docx-200kb-note (vs markdown-it render)', median(mine), median(theirs));
}, 600_000);

const rows: string[] = [];
function record(name: string, value: number, baseline: number): void {
  rows.push(`${name}\t${value.toFixed(1)}\t${baseline.toFixed(1)}\tms`);
  const dir = join(process.cwd(), '..', 'build', 'bench');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'transfer-export.tsv'), rows.join('\n') + '\n');
  console.log(`${name}: ${value.toFixed(1)} ms against ${baseline.toFixed(1)} ms`);
}
