import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshApp, noteRecord, rawAll, settle } from '../notes/testkit';
import type { Note } from '../base/lib/records';

// Automatic copies through the real store and both databases (in memory),
// with the clock moved by hand.

vi.setConfig({ testTimeout: 60_000 });
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

interface Copy {
  id: string;
  at: number;
  kind: string;
  count: number;
  notes: Note[];
}

/** The copies as stored, read without touching the database's version. */
function readCopies(): Promise<Copy[]> {
  return new Promise((ok, fail) => {
    const open = indexedDB.open('quelvo-backups');
    open.onerror = () => fail(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const r = db.transaction('copies').objectStore('copies').getAll();
      r.onsuccess = () => {
        db.close();
        ok(r.result as Copy[]);
      };
      r.onerror = () => fail(r.error);
    };
  });
}

const at = (d: number, h = 9) => new Date(2026, 2, d, h).getTime();

async function setUp(start: number) {
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
  vi.setSystemTime(start);
  const app = await freshApp({
    seed: {
      notes: [noteRecord('n1', { text: 'one', updated: start - 1000, ystate: 'c3RhdGU=' }), noteRecord('n2', { text: 'two', updated: start - 1000 }), noteRecord('n3', { text: 'three', collectionId: 'f1', updated: start - 1000 })],
      collections: [
        { id: 'inbox', name: 'Без теки', parentId: null, created: 1, updated: 1 },
        { id: 'f0', name: 'Top', parentId: null, created: 1, updated: 1 },
        { id: 'f1', name: 'Sub', parentId: 'f0', created: 1, updated: 1 },
      ],
    },
  });
  await app.db.loadAll();
  await settle();
  const engine = await import('../sync/engine');
  engine.installSyncEngine({ scheduleSync: vi.fn(), markFilesPending: vi.fn() } as unknown as ReturnType<typeof engine.createSyncEngine>);
  const auto = await import('./auto');
  const copies = () => readCopies();
  const stored = async () => new Map((await rawAll<Note>('tavlet', 'notes')).map((n) => [n.id, n]));
  return { app, auto, copies, stored };
}

describe('automatic copies', () => {
  it('the timer copies once a day when something changed, and over 10 days keeps the rule’s set', async () => {
    const { app, auto, copies } = await setUp(at(2));
    const stop = auto.startCopies();
    const tick = async (ms: number) => {
      await vi.advanceTimersByTimeAsync(ms);
      await settle(20);
    };
    await tick(auto.FIRST_CHECK_MS);
    expect((await copies()).map((c) => c.at)).toEqual([at(2) + auto.FIRST_CHECK_MS]);
    const first = (await copies())[0];
    expect(first.notes.every((n) => !('ystate' in n))).toBe(true);
    expect(first).toMatchObject({ db: 'tavlet', kind: 'auto', count: 3 });

    // Ten days, hourly checks; a note changes every day but the 6th.
    for (let day = 1; day <= 10; day++) {
      for (let h = 0; h < 24; h++) {
        if (h === 12 && day !== 6) app.store.updateNote('n1', { text: `day ${day}` });
        await tick(auto.CHECK_EVERY_MS);
      }
    }
    stop();
    const days = (await copies()).map((c) => new Date(c.at).getDate()).sort((a, b) => a - b);
    // The edits fall at 21:00 on the 2nd to the 11th but the 7th. Until the
    // 7th the first check after midnight copies the evening's edit; the 8th
    // begins with nothing new and copies only after its own edit, and so on,
    // which leaves a copy on every day from the 2nd to the 11th. Kept: the 7
    // newest days; the older ones (2nd to 4th) lie in the week of Monday
    // 2 March, which the 5th to 8th have taken already.
    expect(days).toEqual([5, 6, 7, 8, 9, 10, 11]);
    const times = (await copies()).map((c) => new Date(c.at).getHours());
    expect(times).toEqual([0, 0, 0, 22, 22, 22, 22]);
  });

  it('restoring one note from a copy changes only that note, brings back its folders, and makes a copy first', async () => {
    const { app, auto, copies, stored } = await setUp(at(2));
    const copy = (await auto.makeCopy('manual'))!;
    vi.setSystemTime(at(2, 11));
    app.store.updateNote('n1', { text: 'one changed' });
    app.store.updateNote('n2', { text: 'two changed' });
    await app.store.deleteNotesForever(['n3']);
    const folders = await import('../notes/folders');
    await folders.removeCollections(['f1', 'f0']);
    await app.db.flushSaves();
    await settle();

    const diff = await auto.copyDifferences(copy.id);
    expect(diff.map((d) => [d.id, d.kind])).toEqual([
      ['n3', 'deleted'],
      ['n1', 'changed'],
      ['n2', 'changed'],
    ]);
    vi.setSystemTime(at(2, 12));
    const before = (await stored()).get('n2');
    expect(await auto.restoreFromCopy(copy.id, ['n1'])).toBe(1);
    await settle();
    const db = await stored();
    expect(db.get('n1')).toMatchObject({ text: 'one' });
    expect(db.get('n1')!.updated).toBe(at(2, 12));
    expect(db.get('n2')).toEqual(before);
    expect(db.has('n3')).toBe(false);
    expect((await copies()).map((c) => c.kind).sort()).toEqual(['before', 'manual']);

    expect(await auto.restoreFromCopy(copy.id, ['n3'])).toBe(1);
    await settle();
    expect((await stored()).get('n3')).toMatchObject({ text: 'three', collectionId: 'f1', deletedAt: null });
    const cols = app.state.collections.peek();
    expect(cols.find((c) => c.id === 'f1')).toMatchObject({ parentId: 'f0' });
    expect(cols.find((c) => c.id === 'f0')).toMatchObject({ parentId: null });
    expect((await auto.copyDifferences(copy.id)).map((d) => d.id)).toEqual(['n2']);
  });

  it('a copy that cannot be written fails alone: notes still save', async () => {
    const { app, auto, stored } = await setUp(at(2));
    const open = indexedDB.open.bind(indexedDB);
    vi.spyOn(indexedDB, 'open').mockImplementation((name: string, version?: number) => {
      if (name === 'quelvo-backups') throw new DOMException('disk full', 'QuotaExceededError');
      return open(name, version);
    });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const stop = auto.startCopies();
    app.store.updateNote('n1', { text: 'typed while copies fail' });
    await vi.advanceTimersByTimeAsync(auto.FIRST_CHECK_MS);
    await settle(20);
    await expect(auto.makeCopy('manual')).rejects.toThrow('disk full');
    app.store.updateNote('n2', { text: 'and after' });
    await app.db.flushSaves();
    stop();
    const db = await stored();
    expect(db.get('n1')!.text).toBe('typed while copies fail');
    expect(db.get('n2')!.text).toBe('and after');
    expect(errors).toHaveBeenCalledWith('the automatic copy failed', expect.anything());
  });

  it('a copy larger than its limit is not stored', async () => {
    const { auto, copies } = await setUp(at(2));
    await expect(auto.makeCopy('manual', 500)).rejects.toThrow(/завелика/);
    expect(await copies()).toEqual([]);
    expect(await auto.makeCopy('manual', 50_000)).not.toBeNull();
    expect(await copies()).toHaveLength(1);
  });
});
