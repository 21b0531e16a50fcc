import { afterEach, describe, expect, it, vi } from 'vitest';
import { DAY, freshApp, noteRecord, rawAll, settle } from './testkit';
import * as sel from './lib/selection';

// Trash times a moment ago: old enough to sort, young enough to survive the start-up purge.
const recently = (k: number) => Date.now() - 60_000 + k;

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const INBOX = { id: 'inbox', name: 'Без теки', parentId: null, created: 1 };
const WORK = { id: 'work', name: 'Робота', parentId: null, created: 1 };

async function ready(opts: Parameters<typeof freshApp>[0] = {}) {
  const app = await freshApp({ ...opts, seed: { collections: [INBOX, WORK], ...opts.seed } });
  await app.db.loadAll();
  await settle();
  const commands = await import('./commands');
  const events: [string, unknown][] = [];
  for (const e of ['note:created', 'note:updated', 'note:trashed', 'note:restored', 'note:deleted', 'note:opened']) {
    app.bus.on(e, (p) => events.push([e, p && typeof p === 'object' ? (p as { id: string }).id : p]));
  }
  return { ...app, commands, events };
}

describe('create', () => {
  it.each([
    [{ kind: 'all' }, 'inbox'],
    [{ kind: 'trash' }, 'inbox'],
    [{ kind: 'archive' }, 'inbox'],
    [{ kind: 'fav' }, 'inbox'],
    [{ kind: 'folder', id: 'work' }, 'work'],
    [{ kind: 'folder', id: 'missing' }, 'inbox'],
  ] as const)('in view %o goes to %s', async (view, folder) => {
    const { store, state } = await ready();
    state.view.value = view;
    expect(store.createNote().collectionId).toBe(folder);
  });

  it('builds the defaults, puts the note first, saves at once and raises note:created', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(42_000);
    const { store, state, events } = await ready({ seed: { notes: [noteRecord('older')] } });
    const n = store.createNote({ title: 'line\nbreak', tags: ['a'] });
    expect(n).toMatchObject({
      title: 'line break', text: '', created: 42_000, updated: 42_000, source: '', tags: ['a'],
      lang: '', pinned: false, archived: false, deletedAt: null, meta: {},
    });
    expect(n.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(state.notes.value[0]).toBe(n);
    expect(events).toEqual([['note:created', n.id]]);
    await settle();
    expect((await rawAll('tavlet', 'notes')).map((r) => r.id)).toContain(n.id);
  });

  it('an override id already in use returns that note and overwrites nothing', async () => {
    const { store, events } = await ready({ seed: { notes: [noteRecord('diary-2026-12-14', { text: 'written' })] } });
    const again = store.createNote({ id: 'diary-2026-12-14', text: '' });
    expect(again.text).toBe('written');
    expect(events).toEqual([]);
  });
});

describe('update and toggles', () => {
  it('assigns the patch, stamps the app clock, raises note:updated with the new note', async () => {
    const { store, events } = await ready({ seed: { notes: [noteRecord('n', { title: 'T' })] } });
    const { setClockSkew } = await import('../base/clock');
    vi.spyOn(Date, 'now').mockReturnValue(100_000);
    setClockSkew(5_000);
    store.updateNote('n', { text: 'new', title: 'a\r\nb' });
    expect(store.noteById('n')).toMatchObject({ text: 'new', title: 'a b', updated: 105_000 });
    expect(events).toEqual([['note:updated', 'n']]);
    store.updateNote('nobody', { text: 'x' });
    expect(events).toHaveLength(1);
  });

  it('lets sync prepare the merge document before a text change only', async () => {
    const { store, contribute } = await ready({ seed: { notes: [noteRecord('n', { text: 'old' })] } });
    const seen: string[] = [];
    contribute(store.beforeTextChange, (note) => void seen.push(note.text));
    store.updateNote('n', { title: 'no text here' });
    store.updateNote('n', { text: 'new' });
    expect(seen).toEqual(['old']);
  });

  it('typing held by the live editor is taken in before the save writes, and before any flush', async () => {
    const { store, db, events } = await ready({ seed: { notes: [noteRecord('n', { text: 'old' })] } });
    let typed = 'old and typed';
    const withdraw = store.setLiveTextTaker((id) => {
      if (id === undefined || id === 'n') store.updateNote('n', { text: typed });
    });
    try {
      store.noteTyped('n');
      // nothing changes in the state until the save asks for the text
      expect(store.noteById('n')!.text).toBe('old');
      expect(events).toEqual([]);
      await db.flushSaves();
      expect((await rawAll('tavlet', 'notes')).find((r) => r.id === 'n')!.text).toBe('old and typed');
      typed = 'more';
      store.noteTyped('n');
      await new Promise((r) => setTimeout(r, 400));
      await settle();
      expect((await rawAll('tavlet', 'notes')).find((r) => r.id === 'n')!.text).toBe('more');
    } finally {
      withdraw();
    }
  });

  it('updates several notes as one change, written at once, one note:updated each', async () => {
    const { store, state, events } = await ready({ seed: { notes: [noteRecord('a'), noteRecord('b'), noteRecord('c')] } });
    vi.spyOn(Date, 'now').mockReturnValue(200_000);
    let changes = 0;
    const stop = state.notes.subscribe(() => changes++);
    changes = 0;
    store.updateNotes([
      { id: 'a', patch: { meta: { board: { status: 'doing', ord: 1000 } } } },
      { id: 'nobody', patch: { title: 'x' } },
      { id: 'b', patch: { collectionId: 'work', meta: { board: { ord: 2000 } } } },
      { id: 'a', patch: { title: 'also' } },
    ]);
    stop();
    expect(changes).toBe(1);
    expect(store.noteById('a')).toMatchObject({ title: 'also', meta: { board: { status: 'doing', ord: 1000 } }, updated: 200_000 });
    expect(store.noteById('b')).toMatchObject({ collectionId: 'work', meta: { board: { ord: 2000 } } });
    expect(events).toEqual([['note:updated', 'a'], ['note:updated', 'b']]);
    await settle();
    const stored = await rawAll('tavlet', 'notes');
    expect(stored.find((r) => r.id === 'b')).toMatchObject({ collectionId: 'work', meta: { board: { ord: 2000 } } });
    expect(stored.find((r) => r.id === 'c')!.meta).toEqual({});
  });

  it.each([
    ['togglePinned', 'pinned'],
    ['toggleFavourite', 'fav'],
    ['toggleArchived', 'archived'],
  ] as const)('%s flips %s both ways', async (fn, field) => {
    const { store } = await ready({ seed: { notes: [noteRecord('n')] } });
    store[fn]('n');
    expect(store.noteById('n')![field]).toBe(true);
    store[fn]('n');
    expect(store.noteById('n')![field]).toBe(false);
  });
});

describe('duplicate and move', () => {
  it.each([
    ['uk', 'Plan', 'Plan (копія)'],
    ['en', 'Plan', 'Plan (copy)'],
    ['uk', '', ''],
  ])('(%s) duplicating "%s" gives "%s"', async (lang, title, copyTitle) => {
    const { store } = await ready({ prefs: { 'tavlet.lang': lang }, seed: { notes: [noteRecord('n', { title })] } });
    expect(store.duplicateNote('n')!.title).toBe(copyTitle);
  });

  it('copies text, source, tags, folder, lang and module data, but not flags, share or a shown reminder', async () => {
    const meta = { board: { status: 'doing' }, share: { token: 's' }, remind: { at: 5, fired: true } };
    const { store, events } = await ready({
      seed: {
        notes: [noteRecord('n', { text: 'body', source: 'web', tags: ['t'], collectionId: 'work', lang: 'uk', pinned: true, fav: true, archived: true, icon: '⭐', meta })],
      },
    });
    const copy = store.duplicateNote('n')!;
    expect(copy).toMatchObject({ text: 'body', source: 'web', tags: ['t'], collectionId: 'work', lang: 'uk', pinned: false, archived: false, meta: { board: { status: 'doing' } } });
    expect(copy.fav).toBeUndefined();
    expect(copy.icon).toBeUndefined();
    expect(copy.meta).not.toHaveProperty('share');
    expect(copy.meta).not.toHaveProperty('remind');
    expect(copy.tags).not.toBe(store.noteById('n')!.tags);
    expect(copy.meta.board).not.toBe(store.noteById('n')!.meta.board);
    expect(events).toEqual([['note:created', copy.id]]);
    // A reminder still to come is kept.
    store.updateNote('n', { meta: { remind: { at: 9, fired: false } } });
    expect(store.duplicateNote('n')!.meta.remind).toEqual({ at: 9, fired: false });
  });

  it('moves without an event and writes at once', async () => {
    const { store, events } = await ready({ seed: { notes: [noteRecord('n')] } });
    store.moveNote('n', 'work');
    await settle();
    expect(store.noteById('n')!.collectionId).toBe('work');
    expect(events).toEqual([]);
    expect((await rawAll('tavlet', 'notes'))[0].collectionId).toBe('work');
  });
});

describe('trash, restore, delete for ever', () => {
  it('trash stamps deletedAt with the device clock and updated with the app clock', async () => {
    const { store, events } = await ready({ seed: { notes: [noteRecord('n')] } });
    const { setClockSkew } = await import('../base/clock');
    vi.spyOn(Date, 'now').mockReturnValue(200_000);
    setClockSkew(-10_000);
    store.trashNote('n');
    expect(store.noteById('n')).toMatchObject({ deletedAt: 200_000, updated: 190_000 });
    expect(events).toEqual([['note:trashed', 'n']]);
    await settle();
    expect((await rawAll('tavlet', 'notes'))[0].deletedAt).toBe(200_000);
  });

  it.each([
    ['the next in the open list', ['a', 'b', 'c'], 'b', 'c', 'editor'],
    ['the previous one when it was last', ['a', 'b', 'c'], 'c', 'b', 'editor'],
    ['nothing when it was the only one', ['b'], 'b', null, 'list'],
  ])('trashing the open note opens %s', async (_l, tabs, open, next, pane) => {
    const { store, state } = await ready({ seed: { notes: ['a', 'b', 'c'].map((id) => noteRecord(id)) } });
    for (const id of tabs) store.openNote(id);
    store.openNote(open);
    store.trashNote(open);
    expect(state.selectedId.value).toBe(next);
    expect(state.pane.value).toBe(pane);
    expect(state.tabs.value).toEqual(tabs.filter((x) => x !== open));
  });

  it('restore clears deletedAt, sends an orphan to inbox, raises note:restored and closes it if open', async () => {
    const seed = { notes: [noteRecord('n', { collectionId: 'deleted-folder', deletedAt: recently(1) }), noteRecord('w', { collectionId: 'work', deletedAt: recently(1) })] };
    const { store, state, events } = await ready({ seed });
    store.openNote('n');
    store.restoreNote('n');
    store.restoreNote('w');
    expect(store.noteById('n')).toMatchObject({ deletedAt: null, collectionId: 'inbox' });
    expect(store.noteById('w')!.collectionId).toBe('work');
    expect(state.selectedId.value).toBeNull();
    expect(events).toEqual([['note:opened', 'n'], ['note:restored', 'n'], ['note:restored', 'w']]);
  });

  it('delete for ever removes the note and writes its tombstone; empty trash takes every trashed note', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(300_000);
    const seed = { notes: [noteRecord('live'), noteRecord('t1', { deletedAt: 300_000 - 3 }), noteRecord('t2', { deletedAt: 300_000 - 2 }), noteRecord('t3', { deletedAt: 300_000 - 1 })] };
    const { store, state, events } = await ready({ seed });
    store.openNote('t1');
    await store.deleteNoteForever('t1');
    expect(state.selectedId.value).toBeNull();
    await store.emptyTrash();
    expect(state.notes.value.map((n) => n.id)).toEqual(['live']);
    expect((await rawAll('tavlet', 'notes')).map((n) => n.id)).toEqual(['live']);
    expect((await rawAll('tavlet', 'tombstones')).map((t) => [t.id, t.kind, t.at])).toEqual([
      ['t1', 'note', 300_000],
      ['t2', 'note', 300_000],
      ['t3', 'note', 300_000],
    ]);
    expect(events.filter(([e]) => e === 'note:deleted').map(([, id]) => id)).toEqual(['t1', 't2', 't3']);
  });

  it('delete for ever cancels a pending save so the note does not come back', async () => {
    const { store, db } = await ready({ seed: { notes: [noteRecord('n')] } });
    store.updateNote('n', { text: 'typing' });
    await store.deleteNoteForever('n');
    await db.flushSaves();
    await new Promise((r) => setTimeout(r, 350));
    await settle();
    expect(await rawAll('tavlet', 'notes')).toEqual([]);
  });

  it('the confirmations decide', async () => {
    const { commands, state, dialogs } = await ready({ seed: { notes: [noteRecord('t', { deletedAt: recently(1) })] } });
    const answer = async (value: boolean) => {
      await settle(1);
      const req = dialogs.dialogQueue.value[0];
      expect(req).toMatchObject({ kind: 'confirm', danger: true });
      dialogs.settleDialog(req, value);
    };
    let p = commands.confirmEmptyTrash();
    await answer(false);
    await p;
    expect(state.notes.value).toHaveLength(1);
    p = commands.confirmDeleteForever('t');
    await answer(true);
    await p;
    expect(state.notes.value).toHaveLength(0);
  });
});

describe('change events', () => {
  it('are delivered synchronously in subscription order, and a failing listener does not stop the rest', async () => {
    const { store, bus, state } = await ready();
    const order: string[] = [];
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    bus.on('note:created', () => order.push('first'));
    bus.on('note:created', () => {
      throw new Error('boom');
    });
    bus.on('note:created', (n) => order.push(`third saw ${state.notes.value[0] === n}`));
    store.createNote();
    expect(order).toEqual(['first', 'third saw true']);
  });

  it('a whole life cycle raises its events in order', async () => {
    const { store, events } = await ready();
    const n = store.createNote();
    store.openNote(n.id);
    store.updateNote(n.id, { text: 'x' });
    store.moveNote(n.id, 'work');
    store.trashNote(n.id);
    store.restoreNote(n.id);
    await store.deleteNoteForever(n.id);
    expect(events.map(([e]) => e)).toEqual(['note:created', 'note:opened', 'note:updated', 'note:trashed', 'note:restored', 'note:deleted']);
  });
});

describe('open, select, close', () => {
  it('on a phone, opening remembers the tool and closing brings it back', async () => {
    const { store, state } = await ready({ seed: { notes: [noteRecord('n')] } });
    state.phone.value = true;
    state.tool.value = 'calendar';
    state.preview.value = true;
    store.openNote('n');
    expect([state.tool.value, state.backTool.value, state.pane.value, state.preview.value]).toEqual([null, 'calendar', 'editor', false]);
    store.closeNote();
    expect([state.tool.value, state.backTool.value, state.pane.value, state.selectedId.value]).toEqual(['calendar', null, 'list', null]);
  });

  it('select on a wide layout only selects', async () => {
    const { store, state, events } = await ready({ seed: { notes: [noteRecord('n')] } });
    store.selectNote('n');
    expect([state.selectedId.value, state.pane.value, state.tabs.value]).toEqual(['n', 'list', []]);
    expect(events).toEqual([['note:opened', 'n']]);
    store.openNote('missing');
    expect(state.selectedId.value).toBe('n');
  });
});

describe('find by title', () => {
  it('matches own or derived titles ignoring case, skips the trash, first in list order wins', async () => {
    const seed = {
      notes: [
        noteRecord('a', { title: '', text: '# Shopping list\nmilk' }),
        noteRecord('b', { title: 'Plan' }),
        noteRecord('c', { title: 'plan' }),
        noteRecord('d', { title: 'Gone', deletedAt: 5 }),
      ],
    };
    const { store } = await ready({ seed });
    expect(store.findNoteByTitle('  shopping LIST ')?.id).toBe('a');
    expect(store.findNoteByTitle('PLAN')?.id).toBe('b');
    expect(store.findNoteByTitle('gone')).toBeUndefined();
    expect(store.findNoteByTitle('   ')).toBeUndefined();
  });
});

describe('automatic trash emptying', () => {
  const now = 1000 * DAY;
  const seed = { notes: [noteRecord('d8', { deletedAt: now - 8 * DAY }), noteRecord('d6', { deletedAt: now - 6 * DAY }), noteRecord('live')] };

  it.each([
    ['0', true, ['d6', 'd8', 'live']],
    ['7', true, ['d6', 'live']],
    ['90', true, ['d6', 'd8', 'live']],
    ['7', false, ['d6', 'd8', 'live']],
    ['junk', true, ['d6', 'd8', 'live']],
  ])('period %s, sync caught up %s', async (period, allowed, left) => {
    vi.spyOn(Date, 'now').mockReturnValue(now);
    const { store, state, db, contribute } = await ready({ prefs: { 'tavlet.trashDays': period }, seed });
    contribute(db.trashPurgeGuards, () => allowed);
    await store.runTrashCheck();
    expect(state.notes.value.map((n) => n.id).sort()).toEqual(left);
  });

  it('waits while any guard refuses, and a guard that throws counts as a refusal', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(now);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { store, state, db, contribute } = await ready({ prefs: { 'tavlet.trashDays': '7' }, seed });
    contribute(db.trashPurgeGuards, () => true);
    const withdrawRefusing = contribute(db.trashPurgeGuards, () => false);
    const withdrawThrowing = contribute(db.trashPurgeGuards, () => {
      throw new Error('no answer');
    });
    contribute(db.trashPurgeGuards, () => true);
    await store.runTrashCheck();
    withdrawRefusing();
    await store.runTrashCheck();
    expect(state.notes.value.map((n) => n.id).sort()).toEqual(['d6', 'd8', 'live']);
    withdrawThrowing();
    await store.runTrashCheck();
    expect(state.notes.value.map((n) => n.id).sort()).toEqual(['d6', 'live']);
    error.mockRestore();
  });

  it('runs 20 s after app:ready and then hourly, never before ready', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(now);
    const app = await freshApp({ prefs: { 'tavlet.trashDays': '7' }, seed: { collections: [INBOX], notes: seed.notes } });
    await app.db.loadAll();
    await settle();
    vi.advanceTimersByTime(19_999);
    await settle();
    expect(app.state.notes.value).toHaveLength(3);
    vi.advanceTimersByTime(1);
    await settle();
    expect(app.state.notes.value).toHaveLength(2);
    app.store.createNote({ deletedAt: Date.now() - 8 * DAY });
    vi.advanceTimersByTime(3_600_000 - 20_000 - 1);
    await settle();
    expect(app.state.notes.value).toHaveLength(3);
    vi.advanceTimersByTime(1);
    await settle();
    expect(app.state.notes.value).toHaveLength(2);
    app.store.stopTrashTimer();
  });

  it('choosing a shorter period asks about older notes; a refusal changes nothing', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(now);
    const { store, commands, state, dialogs, contribute } = await ready({ seed });
    const { readPref } = await import('../base/prefs');
    let p = commands.chooseTrashPeriod(7);
    await settle(1);
    expect(dialogs.dialogQueue.value[0].message).toContain(': 1.');
    dialogs.settleDialog(dialogs.dialogQueue.value[0], false);
    expect(await p).toBe(false);
    expect(readPref('tavlet.trashDays')).toBeNull();
    expect(state.notes.value).toHaveLength(3);
    const marked: string[] = [];
    contribute(store.settingChanged, (name) => void marked.push(name));
    p = commands.chooseTrashPeriod(7);
    await settle(1);
    dialogs.settleDialog(dialogs.dialogQueue.value[0], true);
    expect(await p).toBe(true);
    expect(readPref('tavlet.trashDays')).toBe('7');
    expect(marked).toEqual(['trashDays']);
    expect(state.notes.value.map((n) => n.id).sort()).toEqual(['d6', 'live']);
    // Nothing older: stored without asking.
    expect(await commands.chooseTrashPeriod(30)).toBe(true);
    expect(dialogs.dialogQueue.value).toEqual([]);
  });
});

describe('multi-selection rules', () => {
  const shown = ['r1', 'r2', 'r3', 'r4', 'r5', 'r6'];

  it('Ctrl-click on row 2 then Shift-click on row 5 selects exactly rows 2 to 5 in list order', () => {
    let s = sel.toggle(sel.NO_SELECTION, 'r2', null, shown);
    s = sel.range(s, 'r5', null, shown);
    expect(s).toEqual({ on: true, ids: ['r2', 'r3', 'r4', 'r5'], anchor: 'r2' });
  });

  it.each([
    ['a Ctrl-click with another note open and shown starts with the open note', sel.NO_SELECTION, 'toggle', 'r3', 'r1', ['r1', 'r3']],
    ['a Ctrl-click with the open note not shown starts empty', sel.NO_SELECTION, 'toggle', 'r3', 'hidden', ['r3']],
    ['a Shift-click without an anchor ranges from the open note', sel.NO_SELECTION, 'range', 'r3', 'r5', ['r3', 'r4', 'r5']],
    ['a Shift-click with nothing open selects the row', sel.NO_SELECTION, 'range', 'r4', null, ['r4']],
    ['removing the last id leaves selection mode', { on: true, ids: ['r2'], anchor: 'r2' }, 'toggle', 'r2', null, []],
  ] as const)('%s', (_l, start, op, id, open, ids) => {
    const from = { ...start, ids: [...start.ids] } as sel.Selection;
    const s = op === 'toggle' ? sel.toggle(from, id, open, shown) : sel.range(from, id, open, shown);
    expect(s.ids).toEqual(ids);
    expect(s.on).toBe(ids.length > 0);
  });

  it.each([
    ['##plan', 'plan'],
    ['  two  words here ', 'two-words-here'],
    ['#', ''],
    ['проєкт/ядро', 'проєкт/ядро'],
  ])('bulk tag %j becomes %j', (input, out) => {
    expect(sel.bulkTagName(input)).toBe(out);
  });
});

describe('bulk actions', () => {
  const seed = { notes: ['a', 'b', 'c', 'd'].map((id) => noteRecord(id)) };

  async function withSelection(ids: string[], extra: Parameters<typeof ready>[0] = {}) {
    const app = await ready({ seed, ...extra });
    app.store.enterSelection();
    for (const id of ids) app.store.toggleSelected(id, ['a', 'b', 'c', 'd']);
    return app;
  }

  it.each([
    ['bulkMove', ['work'], 'Переміщено нотаток: 3', (n: { collectionId: string }) => n.collectionId === 'work', []],
    ['bulkArchive', [true], 'В архіві нотаток: 3', (n: { archived: boolean }) => n.archived, ['note:updated']],
    ['bulkTrash', [], 'У кошику нотаток: 3', (n: { deletedAt: number | null }) => n.deletedAt !== null, ['note:trashed']],
  ] as const)('%s changes every selected note, writes them, leaves selection mode and counts', async (fn, args, notice, check, evs) => {
    const { store, state, events } = await withSelection(['a', 'b', 'd']);
    (store[fn] as (...a: unknown[]) => void)(...args);
    await settle();
    const changed = state.notes.value.filter((n) => (check as (n: unknown) => boolean)(n)).map((n) => n.id).sort();
    expect(changed).toEqual(['a', 'b', 'd']);
    expect(state.notice.value).toBe(notice);
    expect(store.selection.value.on).toBe(false);
    expect([...new Set(events.map(([e]) => e))]).toEqual(evs);
    const stored = await rawAll('tavlet', 'notes');
    expect(stored.filter((n) => (check as (n: unknown) => boolean)(n)).map((n) => n.id).sort()).toEqual(['a', 'b', 'd']);
  });

  it('tag is appended only where missing, with the counted notice', async () => {
    const { store, state, events } = await withSelection(['a', 'b']);
    store.updateNote('a', { tags: ['plan'] });
    events.length = 0;
    expect(store.bulkTag('  #plan ')).toBe(true);
    expect(state.notes.value.find((n) => n.id === 'a')!.tags).toEqual(['plan']);
    expect(state.notes.value.find((n) => n.id === 'b')!.tags).toEqual(['plan']);
    expect(events).toEqual([['note:updated', 'b']]);
    expect(state.notice.value).toBe('Тег «plan» додано до нотаток: 2');
    expect(store.bulkTag('###')).toBe(false);
  });

  it('restore and delete in the trash view; delete asks first', async () => {
    const trashSeed = { notes: ['a', 'b', 'c'].map((id) => noteRecord(id, { deletedAt: recently(5) })) };
    const { store, commands, state, dialogs } = await ready({ seed: trashSeed, prefs: { 'tavlet.lang': 'en' } });
    store.enterSelection('a');
    store.bulkRestore();
    expect(state.notice.value).toBe('Notes restored: 1');
    store.enterSelection('b');
    store.toggleSelected('c', ['b', 'c']);
    const p = commands.bulkDelete();
    await settle(1);
    expect(dialogs.dialogQueue.value[0].message).toBe('Delete notes (2) for good? They cannot be brought back.');
    dialogs.settleDialog(dialogs.dialogQueue.value[0], true);
    expect(await p).toBe(true);
    expect(state.notes.value.map((n) => n.id)).toEqual(['a']);
    expect(state.notice.value).toBe('Notes deleted: 2');
    expect((await rawAll('tavlet', 'tombstones')).map((t) => t.id).sort()).toEqual(['b', 'c']);
  });
});

describe('leaving selection mode', () => {
  it.each([
    ['the view changes', (s: Awaited<ReturnType<typeof ready>>['state']) => (s.view.value = { kind: 'archive' })],
    ['the search text changes', (s: Awaited<ReturnType<typeof ready>>['state']) => (s.query.value = 'x')],
    ['a tag filter is added', (s: Awaited<ReturnType<typeof ready>>['state']) => (s.tags.value = ['a'])],
  ])('when %s', async (_l, change) => {
    const { store, state } = await ready({ seed: { notes: [noteRecord('a')] } });
    store.enterSelection('a');
    state.sort.value = 'title';
    expect(store.selection.value.on).toBe(true);
    change(state);
    expect(store.selection.value.on).toBe(false);
  });
});

describe('new note from the selection', () => {
  it('trims, opens and announces; blank text does nothing', async () => {
    const { store, state, events } = await ready();
    expect(store.createNoteFromText(' \n ')).toBeUndefined();
    expect(state.notes.value).toEqual([]);
    const n = store.createNoteFromText('\n**bold** part\n')!;
    expect(n.text).toBe('**bold** part');
    expect(state.selectedId.value).toBe(n.id);
    expect(state.notice.value).toBe('Створено нову нотатку');
    expect(events.map(([e]) => e)).toEqual(['note:created', 'note:opened']);
  });
});
