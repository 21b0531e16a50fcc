import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { it } from 'vitest';
import type { Note } from '../../base/lib/records';
import { mergeIncoming } from '../../sync/lib/merge';
import { buildDoc, encodeDoc, TextStates } from '../../sync/lib/textstate';

// Sync figures for 10,000 notes, each against a baseline measured in the same
// run: the first sync into an empty device (against parsing the same answer),
// one incremental sync with 10 changed notes (against indexing the local
// notes by id, the least any merge must do), and the memory that text states
// hold (against the memory of the texts themselves).

const N = 10_000;
const ROOT = resolve(__dirname, '..', '..', '..');

function words(i: number, n = 60): string {
  let s = '';
  for (let k = 0; k < n; k++) s += (k ? ' ' : '') + ((i * 7919 + k * 104729) % 100000).toString(36);
  return s;
}

function makeNote(i: number, text: string): Note {
  const doc = buildDoc(undefined, text);
  const n: Note = {
    id: 'n' + i, title: '', text, created: 1000 + i, updated: 2000 + i, source: '', tags: [], collectionId: 'inbox',
    lang: '', pinned: false, archived: false, deletedAt: null, meta: {}, ystate: encodeDoc(doc),
  };
  doc.destroy();
  return n;
}

const input = (local: Note[], incoming: unknown[]) => ({
  notes: local,
  collections: [{ id: 'inbox', name: 'inbox', parentId: null, created: 0 }],
  incomingNotes: incoming,
  incomingCollections: [],
  incomingTombstones: [],
  localTombstones: new Map<string, number>(),
  pushed: 0,
});

function time(fn: () => void): number {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
}

function heap(): number {
  (globalThis as { gc?: () => void }).gc?.();
  (globalThis as { gc?: () => void }).gc?.();
  return process.memoryUsage().heapUsed;
}

it('sync with 10,000 notes', () => {
  const server: Note[] = [];
  for (let i = 0; i < N; i++) server.push(makeNote(i, words(i)));
  const answer = JSON.stringify({ notes: server });
  const rows: string[] = [];

  // First sync into an empty device.
  let parsed: { notes: Note[] } = { notes: [] };
  const parseMs = time(() => (parsed = JSON.parse(answer)));
  let local: Note[] = [];
  const firstMs = time(() => {
    const r = mergeIncoming(input([], JSON.parse(answer).notes), { texts: new TextStates(), appNow: () => Date.now() });
    local = r.notes;
  });
  rows.push(`sync.first_sync_10k_notes\t${firstMs.toFixed(1)}\t${parseMs.toFixed(1)}\tms`);

  // Incremental: 10 notes changed elsewhere.
  const texts = new TextStates();
  const changed: Note[] = [];
  for (let i = 0; i < 10; i++) {
    const k = i * 997;
    const doc = buildDoc(parsed.notes[k].ystate, '');
    doc.getText('t').insert(0, 'edited ');
    changed.push({ ...parsed.notes[k], text: 'edited ' + parsed.notes[k].text, ystate: encodeDoc(doc), updated: 9_999_999 });
    doc.destroy();
  }
  const indexMs = time(() => {
    const m = new Map<string, Note>();
    for (const n of local) m.set(n.id, n);
  });
  const incMs = time(() => {
    mergeIncoming(input(local, changed), { texts, appNow: () => Date.now() });
  });
  rows.push(`sync.incremental_10_of_10k\t${incMs.toFixed(2)}\t${Math.max(indexMs, 0.01).toFixed(2)}\tms`);

  // Memory of the text states of every note.
  const before = heap();
  const held = new TextStates();
  for (const n of local) held.docFor(n);
  const after = heap();
  const textBytes = local.reduce((s, n) => s + n.text.length * 2, 0);
  rows.push(`sync.text_states_10k_notes\t${((after - before) / 1048576).toFixed(1)}\t${(textBytes / 1048576).toFixed(1)}\tMiB`);
  held.clear();

  mkdirSync(join(ROOT, 'build', 'bench'), { recursive: true });
  writeFileSync(join(ROOT, 'build', 'bench', 'sync.tsv'), rows.join('\n') + '\n');
  console.log(rows.join('\n'));
});
