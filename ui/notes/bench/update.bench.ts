// updateNote for 10,000 notes in a row, with the save scheduler running,
// against the same patches assigned to plain objects in a plain array.
// Writes build/bench/ui-store.tsv.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { freshApp } from '../testkit';
import type { Note } from '../../base/lib/records';

const COUNT = 10_000;
const ROUNDS = 5;

function makeNotes(): Note[] {
  const out: Note[] = [];
  for (let i = 0; i < COUNT; i++) {
    out.push({
      id: `n${i}`, title: '', text: 'x'.repeat(200), created: i, updated: i, source: '', tags: [], collectionId: 'inbox',
      lang: '', pinned: false, archived: false, deletedAt: null, meta: {},
    });
  }
  return out;
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

it('updateNote over 10,000 notes', async () => {
  const { store, state, db } = await freshApp();
  const storeTimes: number[] = [];
  const plainTimes: number[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    state.notes.value = makeNotes();
    const t0 = performance.now();
    for (let i = 0; i < COUNT; i++) store.updateNote(`n${i}`, { text: `edit ${r} ${i}` });
    storeTimes.push(performance.now() - t0);
    expect(db.hasPendingSaves()).toBe(true);
    // Drop the pending saves without writing: the write path is not measured here.
    for (let i = 0; i < COUNT; i++) db.cancelSave(`n${i}`);

    const plain = makeNotes();
    const byId = new Map(plain.map((n) => [n.id, n]));
    const t1 = performance.now();
    for (let i = 0; i < COUNT; i++) Object.assign(byId.get(`n${i}`)!, { text: `edit ${r} ${i}`, updated: Date.now() });
    plainTimes.push(performance.now() - t1);
  }
  const value = median(storeTimes);
  const base = median(plainTimes);
  const dir = join(process.cwd(), '..', 'build', 'bench');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'ui-store.tsv'), `ui-store-updateNote-10k (vs plain assign)\t${value.toFixed(1)}\t${base.toFixed(1)}\tms\n`);
  console.log(`updateNote x${COUNT}: ${value.toFixed(1)} ms; plain assign ${base.toFixed(1)} ms`);
});
