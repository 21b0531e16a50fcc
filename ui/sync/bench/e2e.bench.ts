import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { it } from 'vitest';
import type { Note } from '../../base/lib/records';
import { importDataKey, newDataKeyBytes, newEntryId, openRecord, sealRecord } from '../lib/e2e';
import { mergeIncoming } from '../lib/merge';
import { buildDoc, encodeDoc, TextStates } from '../lib/textstate';

// Encryption figures for 10,000 notes, each against the same work with
// encryption off in the same run: sealing what a run sends (against writing
// the plain JSON), opening what it receives (against parsing it), and the
// whole first sync of a device, from the answer's text to merged notes.

const N = 10_000;
const ROOT = resolve(__dirname, '..', '..', '..');

function words(i: number, n = 60): string {
  let s = '';
  for (let k = 0; k < n; k++) s += (k ? ' ' : '') + ((i * 7919 + k * 104729) % 100000).toString(36);
  return s;
}

function makeNote(i: number): Note {
  const text = words(i);
  const doc = buildDoc(undefined, text);
  const n: Note = {
    id: 'n' + i, title: '', text, created: 1000 + i, updated: 2000 + i, source: '', tags: [], collectionId: 'inbox',
    lang: '', pinned: false, archived: false, deletedAt: null, meta: {}, ystate: encodeDoc(doc),
  };
  doc.destroy();
  return n;
}

const input = (incoming: unknown[]) => ({
  notes: [],
  collections: [{ id: 'inbox', name: 'inbox', parentId: null, created: 0 }],
  incomingNotes: incoming,
  incomingCollections: [],
  incomingTombstones: [],
  localTombstones: new Map<string, number>(),
  pushed: 0,
});

async function time(fn: () => Promise<unknown> | unknown): Promise<number> {
  const t0 = performance.now();
  await fn();
  return performance.now() - t0;
}

it('encryption with 10,000 notes', async () => {
  const notes: Note[] = [];
  for (let i = 0; i < N; i++) notes.push(makeNote(i));
  const key = await importDataKey(newDataKeyBytes());
  const rows: string[] = [];

  let entries: { id: string; eid: string; updated: number; enc: string }[] = [];
  const plainSealMs = await time(() => notes.map((n) => JSON.stringify(n)));
  const sealMs = await time(async () => {
    entries = await Promise.all(notes.map(async (n) => ({ id: n.id, eid: newEntryId(), updated: n.updated, enc: await sealRecord(key, n) })));
  });
  rows.push(`e2e.seal_10k_notes\t${sealMs.toFixed(1)}\t${plainSealMs.toFixed(1)}\tms`);

  const plainAnswer = JSON.stringify({ notes });
  const encAnswer = JSON.stringify({ entries });
  const plainOpenMs = await time(() => JSON.parse(plainAnswer));
  const openMs = await time(async () => {
    const a = JSON.parse(encAnswer) as { entries: typeof entries };
    await Promise.all(a.entries.map((e) => openRecord(key, e.enc, e.id)));
  });
  rows.push(`e2e.open_10k_notes\t${openMs.toFixed(1)}\t${plainOpenMs.toFixed(1)}\tms`);

  // A first sync: the answer's text to the merged notes of an empty device.
  const plainFirstMs = await time(() => mergeIncoming(input(JSON.parse(plainAnswer).notes), { texts: new TextStates(), appNow: () => Date.now() }));
  const encFirstMs = await time(async () => {
    const a = JSON.parse(encAnswer) as { entries: typeof entries };
    const opened = await Promise.all(a.entries.map((e) => openRecord(key, e.enc, e.id)));
    mergeIncoming(input(opened), { texts: new TextStates(), appNow: () => Date.now() });
  });
  rows.push(`e2e.first_sync_10k_encrypted_vs_plain\t${encFirstMs.toFixed(1)}\t${plainFirstMs.toFixed(1)}\tms`);

  mkdirSync(join(ROOT, 'build', 'bench'), { recursive: true });
  writeFileSync(join(ROOT, 'build', 'bench', 'e2e.tsv'), rows.join('\n') + '\n');
  console.log(rows.join('\n'));
});
