import * as Y from 'yjs';
import { describe, expect, it } from 'vitest';
import { newNote, type Note } from '../../base/lib/records';
import { base64ToBytes } from './base64';
import { approxSize, collectOutgoing, noteRefusals, readRefused, splitBatches } from './outgoing';
import { stateText, TextStates } from './textstate';

const note = (id: string, fields: Partial<Note> = {}): Note => newNote({ id, created: 100, updated: 100, ...fields });

describe('splitBatches', () => {
  it.each([
    ['nothing', [], 3, 100, []],
    ['by count', [1, 1, 1, 1, 1, 1, 1], 3, 100, [[1, 1, 1], [1, 1, 1], [1]]],
    ['by bytes', [40, 40, 40, 10], 10, 100, [[40, 40], [40, 10]]],
    ['an item larger than the limit goes alone', [10, 500, 10], 10, 100, [[10], [500], [10]]],
  ] as const)('%s', (_n, items, count, bytes, want) => {
    expect(splitBatches(items, (x) => x, count, bytes)).toEqual(want);
  });

  it('a big note counts by its text and state, not by the note count', () => {
    expect(approxSize({ text: 'x'.repeat(1000), ystate: 'y'.repeat(2000) })).toBeGreaterThanOrEqual(5000);
  });
});

describe('collectOutgoing', () => {
  it('a note typed into after its save goes out with a state that holds its text', () => {
    const texts = new TextStates();
    const saved = note('a', { text: 'alpha', updated: 500 });
    texts.refresh(saved);
    texts.prepare(saved);
    const typed = { ...saved, text: 'alpha beta', updated: 600 };
    const lo = note('lo', { meta: { localOnly: true }, updated: 700 });
    const old = note('old', { text: 'x', updated: 10 });
    const { outNotes, localOnly } = collectOutgoing([typed, lo, old], 100, false, texts);
    expect(outNotes.map((n) => n.id)).toEqual(['a']);
    expect(localOnly).toEqual(['lo']);
    expect(stateText(outNotes[0].ystate!)).toBe('alpha beta');
    expect(collectOutgoing([typed, lo], 100, true, texts).outNotes).toEqual([]);
  });

  it('a received note that nobody touched goes out with its state unchanged', () => {
    const sender = new TextStates();
    const n = note('a', { text: 'received', updated: 500 });
    sender.refresh(n);
    const texts = new TextStates();
    texts.docFor(n);
    const before = n.ystate;
    const { outNotes } = collectOutgoing([{ ...n }], 0, false, texts);
    const sv = (y: string) => [...Y.decodeStateVector(Y.encodeStateVectorFromUpdate(base64ToBytes(y))).entries()];
    expect(sv(outNotes[0].ystate!)).toEqual(sv(before!));
  });
});

describe('refusals', () => {
  it('reads the answer list and drops malformed entries', () => {
    expect(readRefused([{ id: 'a', kind: 'note', reason: 'size' }, { id: '' }, 7, { id: 'c', kind: 'collection', reason: 'x' }, { id: 'd', kind: 'note', reason: 'invalid', tombstone: true }, { id: null, index: 3, reason: 'invalid' }])).toEqual([
      { id: 'a', kind: 'note', reason: 'size' },
      { id: 'c', kind: 'collection', reason: 'invalid' },
    ]);
    expect(readRefused(undefined)).toEqual([]);
  });

  it('remembers the refused version, forgets one that has now arrived and one that no longer exists', () => {
    const prev = { old: { reason: 'size' as const, updated: 1 }, gone: { reason: 'invalid' as const, updated: 1 }, kept: { reason: 'size' as const, updated: 5 } };
    const sent = [note('old', { updated: 9 }), note('big', { updated: 7 })];
    const r = noteRefusals(prev, sent, [{ id: 'big', kind: 'note', reason: 'size' }], (id) => id !== 'gone');
    expect(r).toEqual({ kept: { reason: 'size', updated: 5 }, big: { reason: 'size', updated: 7 } });
    expect(noteRefusals(undefined, sent, [], () => true)).toBeNull();
  });
});
