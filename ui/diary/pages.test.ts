import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshApp, noteRecord, rawAll, settle } from '../notes/testkit';
import { mergeDiary } from '../sync/lib/diary';

// The diary's page and event operations over the real store and an
// in-memory database, the way the app runs them.

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.doUnmock('../remind/notifications');
});

const INBOX = { id: 'inbox', name: 'Без теки', parentId: null, created: 1 };
const WORK = { id: 'work', name: 'Робота', parentId: null, created: 1 };
const LOCKED = 'tvlock1:abcdef';

async function diary(seed: { notes?: object[]; collections?: object[] } = {}, now = '2026-03-10T10:00:00') {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(now));
  const app = await freshApp({ seed: { collections: [INBOX, WORK, ...(seed.collections ?? [])], notes: seed.notes ?? [] } });
  const shown: string[] = [];
  vi.doMock('../remind/notifications', () => ({ remind: async (title: string) => void shown.push(title) }));
  await app.db.loadAll();
  await settle();
  app.state.ready.value = true;
  const pages = await import('./pages');
  return { ...app, pages, shown };
}

const diaryOf = (n: { meta: Record<string, unknown> } | undefined) => n?.meta.diary as { events: { id: string; title: string; fired?: string[] }[]; removed?: Record<string, number>; attached: string[] };
const titles = (n: Parameters<typeof diaryOf>[0]) => diaryOf(n).events.map((e) => e.title);

describe('the page of a day', () => {
  it('is made once, in its month folder under its year folder, titled in the interface language', async () => {
    const { pages, store, state } = await diary();
    const id = await pages.ensureDayPage('2026-11-27');
    expect(id).toBe('diary-2026-11-27');
    expect(await pages.ensureDayPage('2026-11-27')).toBe(id);
    expect(store.noteById(id)).toMatchObject({ title: '2026-11-27, пʼятниця', text: '', collectionId: 'diary-m2026-11', meta: { diary: { events: [], attached: [] } } });
    const cols = Object.fromEntries(state.collections.value.map((c) => [c.id, c.parentId]));
    expect(cols).toMatchObject({ 'diary-root': null, 'diary-y2026': 'diary-root', 'diary-m2026-11': 'diary-y2026' });
    await settle();
    expect((await rawAll('tavlet', 'notes')).filter((n) => n.id === id)).toHaveLength(1);
  });

  it.each([
    ['comes back from the trash', { deletedAt: new Date('2026-03-10T09:00:00').getTime() }, null],
    ['is found where the user moved it', { collectionId: 'work' }, 'work'],
  ])('made by the diary %s', async (_n, fields, folder) => {
    const { pages, store } = await diary({ notes: [noteRecord('diary-2026-03-01', { title: 'trip', text: 'kept', meta: { diary: { events: [] } }, ...fields })] });
    expect(await pages.ensureDayPage('2026-03-01')).toBe('diary-2026-03-01');
    expect(store.noteById('diary-2026-03-01')).toMatchObject({ deletedAt: null, text: 'kept', collectionId: folder ?? 'inbox' });
  });

  it('a user’s dated page in the diary folder is the day’s page', async () => {
    const { pages } = await diary({
      collections: [{ id: 'mine', name: 'Щоденник', parentId: null, created: 1 }],
      notes: [noteRecord('n1', { title: '2026-03-02 поїздка', text: 'x', collectionId: 'mine' })],
    });
    expect(await pages.ensureDayPage('2026-03-02')).toBe('n1');
  });
});

describe('events on day pages', () => {
  it('added, edited, moved and deleted through the store; a deletion does not come back from another device', async () => {
    const { pages, store } = await diary();
    const party = await pages.saveEvent('2026-03-10', { title: '  Party ', start: '19:00' });
    const gym = await pages.saveEvent('2026-03-10', { title: 'Gym', kind: 'task' });
    expect(party).toMatchObject({ kind: 'event', title: 'Party', color: '#5E8FD6', tz: Intl.DateTimeFormat().resolvedOptions().timeZone });
    expect(pages.readDayEvents('2026-03-10').map((e) => e.title)).toEqual(['Party', 'Gym']);

    // another device's copy of the page, before our changes below
    const theirs = structuredClone(store.noteById('diary-2026-03-10')!.meta.diary!);

    vi.setSystemTime(new Date('2026-03-10T10:05:00'));
    await pages.saveEvent('2026-03-10', { ...party, title: 'Party!' });
    await pages.moveEvent('2026-03-10', gym.id, '2026-03-12', { start: '08:00' });
    expect(titles(store.noteById('diary-2026-03-10'))).toEqual(['Party!']);
    expect(pages.readDayEvents('2026-03-12')).toMatchObject([{ id: gym.id, title: 'Gym', start: '08:00' }]);
    await pages.deleteEvent('2026-03-10', party.id);
    const ours = store.noteById('diary-2026-03-10')!.meta.diary!;
    expect(diaryOf({ meta: { diary: ours } }).events).toEqual([]);
    // both directions of the merge leave both events gone from this day
    expect((mergeDiary(ours, theirs, false).events as unknown[]).length).toBe(0);
    expect((mergeDiary(theirs, ours, true).events as unknown[]).length).toBe(0);
  });

  it('toggles a task’s done mark and attaches a note once, never the page itself', async () => {
    const { pages, store } = await diary({ notes: [noteRecord('n1', { title: 'Menu' })] });
    const task = await pages.saveEvent('2026-03-10', { title: 'Call', kind: 'task' });
    await pages.toggleDone('2026-03-10', task.id);
    expect(pages.readDayEvents('2026-03-10')[0]!.done).toBe(true);
    await pages.attachToDay('2026-03-10', 'n1');
    await pages.attachToDay('2026-03-10', 'n1');
    await pages.attachToDay('2026-03-10', 'diary-2026-03-10');
    expect(diaryOf(store.noteById('diary-2026-03-10')).attached).toEqual(['n1']);
    await pages.detachFromDay('diary-2026-03-10', 'n1');
    expect(diaryOf(store.noteById('diary-2026-03-10')).attached).toEqual([]);
  });
});

describe('pages ahead of time', () => {
  it.each([
    ['31 December makes only that day', '2026-12-31T12:00:00', ['diary-2026-12-31']],
    ['30 December makes two', '2026-12-30T12:00:00', ['diary-2026-12-30', 'diary-2026-12-31']],
  ])('%s; a second run makes nothing', async (_n, now, ids) => {
    const { pages, state } = await diary({}, now);
    expect(await pages.createPagesAhead()).toBe(ids.length);
    expect(await pages.createPagesAhead()).toBe(0);
    expect(state.notes.value.map((n) => n.id).sort()).toEqual(ids);
  });

  it('1 January makes the new year’s folders and every page of the year', async () => {
    const { pages, state } = await diary({}, '2027-01-01T00:30:00');
    expect(await pages.createPagesAhead()).toBe(365);
    const cols = state.collections.value;
    expect(cols.filter((c) => c.parentId === 'diary-y2027').map((c) => c.name)).toHaveLength(12);
    expect(new Set(state.notes.value.map((n) => n.collectionId)).size).toBe(12);
    expect(await pages.createPagesAhead()).toBe(0);
  });

  it('is off when the device says so', async () => {
    const { pages, state } = await diary();
    localStorage.setItem('tavlet.diary.autopages', '0');
    expect(await pages.createPagesAhead()).toBe(0);
    expect(state.notes.value).toEqual([]);
  });
});

describe('carrying tasks over and the month book', () => {
  const seed = {
    collections: [
      { id: 'diary-root', name: 'Щоденник', parentId: null, created: 1 },
      { id: 'diary-y2026', name: '2026', parentId: 'diary-root', created: 1 },
      { id: 'diary-m2026-03', name: '2026-03', parentId: 'diary-y2026', created: 1 },
    ],
    notes: [
      noteRecord('diary-2026-03-08', { title: '2026-03-08', text: '- [ ] buy milk\n- [x] done', collectionId: 'diary-m2026-03', meta: { diary: { events: [] } } }),
      noteRecord('diary-2026-03-09', { title: '2026-03-09', text: LOCKED, collectionId: 'diary-m2026-03', meta: { diary: { events: [] } } }),
    ],
  };

  it('never reads or rewrites a password-locked page', async () => {
    const { pages, store } = await diary(seed);
    expect(pages.pendingTasks('2026-03-10')).toEqual(['buy milk']);
    expect(await pages.carryOverTasks('2026-03-10')).toBe(1);
    expect(store.noteById('diary-2026-03-08')!.text).toBe('- [x] done');
    expect(store.noteById('diary-2026-03-09')!.text).toBe(LOCKED);
    expect(store.noteById('diary-2026-03-10')!.text).toBe('\n## Перенесено\n\n- [ ] buy milk\n');
    const book = pages.monthBook(2026, 3);
    expect(book).not.toContain(LOCKED);
    expect(book).toContain('(сторінку захищено паролем)');
    expect(book).toContain('- [x] done');
  });
});

describe('the reminder check', () => {
  const page = (key: string, events: object[]) => noteRecord(`diary-${key}`, { title: key, collectionId: 'diary-root', meta: { diary: { events } } });
  const seed = {
    collections: [{ id: 'diary-root', name: 'Щоденник', parentId: null, created: 1 }],
    notes: [
      page('2026-03-10', [{ id: 'day', title: 'Зарядка', remind: 0 }]),
      page('2026-03-09', [
        { id: 'late11', title: 'Пізно, але ще', start: '22:30', remind: 0 },
        { id: 'late13', title: 'Занадто пізно', start: '19:00', remind: 0 },
      ]),
    ],
  };

  it('fires an all-day event at 09:00 once, a reminder 11 hours late, not one 13 hours late', async () => {
    const { pages, store, shown } = await diary(seed, '2026-03-10T08:59:00');
    await pages.checkDiaryReminders();
    expect(shown).toEqual(['Пізно, але ще']);
    vi.setSystemTime(new Date('2026-03-10T09:00:00'));
    await pages.checkDiaryReminders();
    await pages.checkDiaryReminders();
    expect(shown).toEqual(['Пізно, але ще', 'Зарядка']);
    expect(diaryOf(store.noteById('diary-2026-03-10')).events[0]!.fired).toEqual(['2026-03-10']);
    expect(diaryOf(store.noteById('diary-2026-03-09')).events.map((e) => e.fired)).toEqual([['2026-03-09'], []]);
  });

  it('an event edited after its reminder does not remind again for that day; moved later it does', async () => {
    const { pages, shown } = await diary(seed, '2026-03-10T09:01:00');
    await pages.checkDiaryReminders();
    const ev = pages.readDayEvents('2026-03-10')[0]!;
    await pages.saveEvent('2026-03-10', { ...ev, title: 'Зарядка вранці', fired: [] });
    await pages.checkDiaryReminders();
    expect(shown.filter((s) => s.startsWith('Зарядка'))).toEqual(['Зарядка']);
    await pages.saveEvent('2026-03-10', { ...ev, start: '09:30', fired: [] });
    vi.setSystemTime(new Date('2026-03-10T09:30:00'));
    await pages.checkDiaryReminders();
    expect(shown.filter((s) => s.startsWith('Зарядка'))).toEqual(['Зарядка', 'Зарядка']);
  });
});
