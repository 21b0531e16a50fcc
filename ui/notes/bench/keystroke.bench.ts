// What a keystroke in the open note costs the notes core as the library
// grows: the store's update plus everything the frame reads after it (the
// list, the sidebar, tag and folder counts), with 10,000 notes against the
// same with 20 notes in the same run. Writes build/bench/ui-keystroke.tsv.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { freshApp } from '../testkit';
import type { Collection, Note } from '../../base/lib/records';

const KEYS = 400;

function library(count: number): { notes: Note[]; cols: Collection[] } {
  const cols: Collection[] = [
    { id: 'inbox', name: 'Без теки', parentId: null, created: 0 },
    { id: 'work', name: 'Робота', parentId: null, created: 0 },
    { id: 'work-a', name: 'Проєкт', parentId: 'work', created: 0 },
    { id: 'smart', name: 'План', parentId: null, created: 0, smart: 'план #робота' },
  ];
  const folders = ['inbox', 'work', 'work-a'];
  const notes: Note[] = [];
  for (let i = 0; i < count; i++) {
    notes.push({
      id: `n${i}`, title: '', text: `# Нотатка ${i}\n\nплан зустрічі ${i}. `.repeat(4), created: i, updated: i, source: '',
      tags: i % 3 ? ['робота'] : ['дім', `тег${i % 50}`], collectionId: folders[i % 3]!, lang: '', pinned: i % 97 === 0,
      archived: i % 41 === 0, deletedAt: i % 53 === 0 ? i : null, meta: {},
    });
  }
  return { notes, cols };
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

async function perKey(count: number): Promise<number> {
  const { store, state, db } = await freshApp();
  const list = await import('../list');
  const tags = await import('../tags');
  const folders = await import('../folders');
  const { setNotes, setCollections } = await import('../noteIndex');
  const lib = library(count);
  setCollections(lib.cols);
  setNotes(lib.notes);
  state.ready.value = true;
  const read = () => {
    list.listResult.value;
    list.sidebarCounts.value;
    tags.tagCountList.value;
    folders.folderCountMap.value;
  };
  read();
  const id = `n${count - 1}`;
  const base = lib.notes[count - 1]!.text;
  const times: number[] = [];
  for (let k = 0; k < KEYS; k++) {
    const t0 = performance.now();
    store.updateNote(id, { text: base + 'x'.repeat(k + 1) });
    read();
    times.push(performance.now() - t0);
  }
  expect(list.listResult.value.notes.find((n) => !n.pinned)!.id).toBe(id);
  db.cancelSave(id);
  return median(times.slice(KEYS / 4));
}

it('keystroke cost with 20 and 10,000 notes', async () => {
  // Alternate the sizes so that neither always runs on a warmer engine.
  const small: number[] = [];
  const large: number[] = [];
  for (let r = 0; r < 3; r++) {
    small.push(await perKey(20));
    large.push(await perKey(10_000));
  }
  const value = median(large);
  const baseline = median(small);
  const dir = join(process.cwd(), '..', 'build', 'bench');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'ui-keystroke.tsv'), `ui-keystroke-notes-core-10k (vs 20 notes)\t${(value * 1000).toFixed(1)}\t${(baseline * 1000).toFixed(1)}\tus\n`);
  console.log(`keystroke: ${(value * 1000).toFixed(1)} us with 10,000 notes, ${(baseline * 1000).toFixed(1)} us with 20`);
}, 600_000);
