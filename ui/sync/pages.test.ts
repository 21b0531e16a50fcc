import { afterEach, describe, expect, it, vi } from 'vitest';
import { rawAll, noteRecord, settle, twoPages } from '../notes/testkit';
import { TextStates } from './lib/textstate';

// Two pages of one profile editing one note at once: each page's text states
// merge the other's characters in, as they do for another device's.

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('two pages of one profile', () => {
  it.each([
    ['b writes before a’s message arrives', false],
    ['b writes after a’s message arrived', true],
  ])('two pages typing in one text keep the characters of both (%s)', async (_name, messageFirst) => {
    const { a, b } = await twoPages([noteRecord('n', { text: 'one two', updated: 1_000 })]);
    // each page has its text states, as the sync code gives them
    for (const p of [a, b]) {
      const texts = new TextStates();
      p.contribute(p.store.beforeTextChange, (n) => texts.prepare(n));
      p.contribute(p.db.textStateRefreshers, (n) => texts.refresh(n));
      p.contribute(p.db.textMerge, (ours, theirs) => (theirs.ystate ? texts.merge(ours, theirs.ystate) : null));
    }
    a.store.updateNote('n', { text: 'one two three' });
    b.store.updateNote('n', { text: 'zero one two' });
    await a.db.flushSaves();
    if (messageFirst) await settle(20);
    await b.db.flushSaves();
    await settle(20);
    expect((await rawAll('tavlet', 'notes'))[0]!.text).toBe('zero one two three');
    for (const p of [a, b]) expect(p.store.noteById('n')!.text).toBe('zero one two three');
    // typing goes on from the merged text on either page
    b.store.updateNote('n', { text: 'zero one two three four' });
    await b.db.flushSaves();
    await settle(20);
    a.store.updateNote('n', { text: 'zero, one two three four' });
    await a.db.flushSaves();
    await settle(20);
    expect((await rawAll('tavlet', 'notes'))[0]!.text).toBe('zero, one two three four');
    for (const p of [a, b]) expect(p.store.noteById('n')!.text).toBe('zero, one two three four');
  });
});
