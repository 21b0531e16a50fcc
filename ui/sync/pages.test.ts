import { afterEach, describe, expect, it, vi } from 'vitest';
import { rawAll, noteRecord, settle, twoPages } from '../notes/testkit';
import { mergeDiary, type Diary } from './lib/diary';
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

describe('two pages of one profile changing one day page', () => {
  const ev = (id: string, changed: number) => ({ id, title: id, start: '09:00', changed });
  type Day = { events: { id: string }[]; removed?: Record<string, number> };
  const dayOf = (p: Awaited<ReturnType<typeof twoPages>>['a']): Day => (p.store.noteById('d')!.meta as { diary: Day }).diary;

  it('keeps the events each page added and does not bring back one the other deleted', async () => {
    const { a, b } = await twoPages([noteRecord('d', { text: '', updated: 1_000, meta: { diary: { events: [ev('old', 500), ev('keep', 500)] } } })]);
    for (const p of [a, b]) p.contribute(p.db.metaMerge, { key: 'diary', merge: (o, t, oursNewer) => mergeDiary(o as Diary, t as Diary, !oursNewer) });
    const change = (p: typeof a, fn: (d: Day) => Day) => p.store.updateNote('d', { meta: { ...p.store.noteById('d')!.meta, diary: fn(dayOf(p)) } });
    change(a, (d) => ({ ...d, events: [...d.events, ev('from-a', 2_000)] }));
    change(b, (d) => ({ events: [...d.events.filter((e) => e.id !== 'old'), ev('from-b', 2_100)], removed: { old: 2_100 } }));
    await a.db.flushSaves();
    await settle(20);
    await b.db.flushSaves();
    await settle(20);
    const stored = (await rawAll('tavlet', 'notes'))[0] as { meta: { diary: Day } };
    const ids = (d: Day) => d.events.map((e) => e.id).sort();
    expect(ids(stored.meta.diary)).toEqual(['from-a', 'from-b', 'keep']);
    expect(stored.meta.diary.removed).toEqual({ old: 2_100 });
    for (const p of [a, b]) expect(ids(dayOf(p))).toEqual(['from-a', 'from-b', 'keep']);
  });
});
