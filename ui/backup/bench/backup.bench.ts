// Backup speed against reading the same records from the same database in
// the same run: a full ZIP backup (pending saves flushed, every note, folder
// and stored file collected, named and written into the archive) and a full
// JSON backup, each of 10,000 notes with their text states and 50 pictures.
// Writes build/bench/backup.tsv.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { freshApp, noteRecord } from '../../notes/testkit';

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

const PARAGRAPH = 'Зустріч з командою: **план** на *тиждень*, ~~старе~~ і `код`; посилання [сайт](https://example.com). ';
const N = 10_000;
const PICS = 50;

function seed() {
  const notes = Array.from({ length: N }, (_, i) => {
    const text = `# Тема ${i}\n\n${PARAGRAPH.repeat(6)}` + (i < PICS ? `\n\n![фото ${i}](tv:picture-${i})` : '');
    return noteRecord(`n${i}`, {
      title: `Нотатка ${i}`,
      text,
      tags: i % 3 ? ['робота'] : [],
      collectionId: `f${i % 20}`,
      updated: 1_000 + i,
      // a text state is about as long as its text
      ystate: Buffer.from(text).toString('base64'),
    });
  });
  const collections = [
    { id: 'inbox', name: 'Без теки', parentId: null, created: 1, updated: 1 },
    ...Array.from({ length: 20 }, (_, i) => ({ id: `f${i}`, name: `Тека ${i}`, parentId: null, created: 1, updated: 1 })),
  ];
  const files = Array.from({ length: PICS }, (_, i) => ({
    id: `picture-${i}`, name: '', type: 'image/webp', size: 20_000, noteId: null, created: 1,
    blob: new Blob([new Uint8Array(20_000).fill(i)], { type: 'image/webp' }),
  }));
  return { notes, collections, files };
}

it('full backup of 10,000 notes against reading the same records', async () => {
  const app = await freshApp({ seed: seed() as never });
  await app.db.loadAll();
  const backup = await import('../backup');
  const { writeZip } = await import('../../transfer/lib/zip');
  const read = async () => {
    const [notes, cols, files] = await Promise.all([app.db.getAll('notes'), app.db.getAll('collections'), app.db.getAll<{ blob: Blob }>('files')]);
    const bytes = await Promise.all(files.map((f) => f.blob.arrayBuffer()));
    return notes.length + cols.length + bytes.length;
  };
  const zipOurs: number[] = [];
  const jsonOurs: number[] = [];
  const reads: number[] = [];
  for (let r = 0; r < 5; r++) {
    let t0 = performance.now();
    expect(await read()).toBe(N + 21 + PICS);
    reads.push(performance.now() - t0);
    t0 = performance.now();
    const { entries, missing } = await backup.zipBackupEntries(Date.now());
    const zip = writeZip(entries);
    zipOurs.push(performance.now() - t0);
    expect(missing).toBe(0);
    expect(entries).toHaveLength(1 + PICS);
    expect(zip.length).toBeGreaterThan(N * 500);
    t0 = performance.now();
    const json = JSON.stringify(await backup.currentBackup(Date.now()), null, 2);
    jsonOurs.push(performance.now() - t0);
    expect(json.length).toBeGreaterThan(N * 500);
  }
  record('backup-zip-10k-notes (vs reading the same records)', median(zipOurs), median(reads));
  record('backup-json-10k-notes (vs reading the same records)', median(jsonOurs), median(reads));
}, 600_000);

const rows: string[] = [];
function record(name: string, value: number, baseline: number): void {
  rows.push(`${name}\t${value.toFixed(1)}\t${baseline.toFixed(1)}\tms`);
  const dir = join(process.cwd(), '..', 'build', 'bench');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'backup.tsv'), rows.join('\n') + '\n');
  console.log(`${name}: ${value.toFixed(1)} ms against ${baseline.toFixed(1)} ms`);
}
