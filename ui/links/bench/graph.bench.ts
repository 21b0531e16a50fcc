// The link graph for 5,000 notes with 20,000 links: the whole computation the
// tool runs when it opens (edges by title, degrees, the 120 busiest notes and
// 220 rounds of layout), against the least any graph must do in the same
// run: reading every note's link targets once. Writes build/bench/links-graph.tsv.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { newNote, type Note } from '../../base/lib/records';
import { linkTargets } from '../../format/text';
import { buildGraph, MAX_NODES } from '../lib/graph';

const NOTES = 5_000;
const LINKS = 20_000;

function library(): Note[] {
  let x = 7;
  const rnd = () => (x = (x * 1103515245 + 12345) % 2147483648) / 2147483648;
  const notes = Array.from({ length: NOTES }, (_, i) => newNote({ id: `n${i}`, created: 1, updated: i, title: `Нотатка ${i}`, text: `Текст нотатки ${i}.` }));
  for (let k = 0; k < LINKS; k++) {
    // a few notes are linked far more often than the rest, as in a real library
    const to = rnd() < 0.3 ? Math.floor(rnd() * 50) : Math.floor(rnd() * NOTES);
    const from = notes[Math.floor(rnd() * NOTES)]!;
    from.text += ` див. [[Нотатка ${to}]]`;
  }
  return notes;
}

function best(run: () => unknown, rounds = 5): number {
  run();
  let min = Infinity;
  for (let i = 0; i < rounds; i++) {
    const t = performance.now();
    run();
    min = Math.min(min, performance.now() - t);
  }
  return min;
}

it('the link graph of 5,000 notes with 20,000 links', () => {
  const notes = library();
  let targets = 0;
  const scan = best(() => {
    targets = 0;
    for (const n of notes) targets += linkTargets(n.text).length;
  });
  expect(targets).toBe(LINKS);
  let nodes = 0;
  const graph = best(() => (nodes = buildGraph(notes, { showUnlinked: false, untitled: 'Без назви' }).nodes.length), 3);
  expect(nodes).toBe(MAX_NODES);
  const out = join(new URL('../../..', import.meta.url).pathname, 'build', 'bench');
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'links-graph.tsv'), `link graph, 5000 notes / 20000 links (vs reading the link targets)\t${graph.toFixed(1)}\t${scan.toFixed(1)}\tms\n`);
});
