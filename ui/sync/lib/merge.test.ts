import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { base64ToBytes } from './base64';
import { newNote, type Collection, type Note } from '../../base/lib/records';
import { conflictTitle, mergeIncoming, type MergeInput } from './merge';
import { buildDoc, encodeDoc, TextStates, applyText } from './textstate';

const NOW = 1_000_000;

function note(id: string, fields: Partial<Note> = {}): Note {
  return newNote({ id, created: 100, updated: 100, ...fields });
}
const folder = (id: string, fields: Partial<Collection> = {}): Collection => ({ id, name: id, parentId: null, created: 100, ...fields });
const INBOX = folder('inbox');

function run(p: Partial<MergeInput>, texts = new TextStates()) {
  return mergeIncoming(
    {
      notes: [],
      collections: [INBOX],
      incomingNotes: [],
      incomingCollections: [],
      incomingTombstones: [],
      localTombstones: new Map(),
      pushed: 0,
      ...p,
    },
    { texts, appNow: () => NOW },
  );
}

const withState = (n: Note): Note => ({ ...n, ystate: encodeDoc(buildDoc(undefined, n.text)) });

describe('mergeIncoming: folders', () => {
  it.each([
    ['newer replaces every field', { updated: 300, name: 'new' }, { updated: 200, name: 'old', color: '#fff' }, 'new', undefined],
    ['older is ignored', { updated: 100, name: 'new' }, { updated: 200, name: 'old', color: '#fff' }, 'old', '#fff'],
    ['equal time keeps local', { updated: 200, name: 'new' }, { updated: 200, name: 'old' }, 'old', undefined],
  ] as const)('%s', (_n, inc, loc, name, color) => {
    const r = run({ collections: [INBOX, folder('f', loc)], incomingCollections: [folder('f', inc)] });
    const f = r.collections.find((c) => c.id === 'f')!;
    expect(f.name).toBe(name);
    expect(f.color).toBe(color);
  });

  it('a folder with a local tombstone at or after its change time stays deleted', () => {
    const r = run({ incomingCollections: [folder('f', { updated: 500 })], localTombstones: new Map([['f', 500]]) });
    expect(r.collections.map((c) => c.id)).toEqual(['inbox']);
  });
});

describe('mergeIncoming: notes', () => {
  it('adds an unknown note and gives it an empty meta', () => {
    const inc = { ...note('a', { text: 'hi' }) } as Partial<Note>;
    delete inc.meta;
    const r = run({ incomingNotes: [inc] });
    expect(r.notes[0].meta).toEqual({});
    expect(r.count).toBe(1);
  });

  it('ignores a note whose local tombstone is at least as new', () => {
    const r = run({ incomingNotes: [note('a', { updated: 500 })], localTombstones: new Map([['a', 500]]) });
    expect(r.notes).toEqual([]);
  });

  it('never overwrites a local-only note', () => {
    const local = withState(note('a', { text: 'mine', meta: { localOnly: true }, updated: 100 }));
    const inc = withState(note('a', { text: 'theirs', updated: 900 }));
    const r = run({ notes: [local], incomingNotes: [inc] });
    expect(r.notes[0].text).toBe('mine');
    expect(r.count).toBe(0);
  });

  it('merges text states and takes the newer record fields', () => {
    const base = withState(note('a', { text: 'alpha beta gamma', updated: 100 }));
    const devA = new TextStates();
    const devB = new TextStates();
    const a = { ...base, text: 'ALPHA beta gamma', updated: 200 };
    devA.refresh(a);
    const b = { ...base, text: 'alpha beta GAMMA', updated: 300, title: 'B title' };
    devB.refresh(b);
    const r = run({ notes: [a], incomingNotes: [b], pushed: 150 }, devA);
    expect(r.notes[0].text).toBe('ALPHA beta GAMMA');
    expect(r.notes[0].title).toBe('B title');
    // The merged text differs from what the server holds, so it goes back.
    expect(r.notes[0].updated).toBe(NOW);
    expect(r.conflicts).toEqual([]);
  });

  it('on equal times the local record fields stay, and the texts still merge', () => {
    const base = withState(note('a', { text: 'one two', updated: 100 }));
    const devA = new TextStates();
    const devB = new TextStates();
    const a = { ...base, text: 'one two three', title: 'mine', updated: 500 };
    devA.refresh(a);
    const b = { ...base, text: 'zero one two', title: 'theirs', updated: 500 };
    devB.refresh(b);
    const r = run({ notes: [a], incomingNotes: [b] }, devA);
    expect(r.notes[0].title).toBe('mine');
    expect(r.notes[0].text).toBe('zero one two three');
  });

  it('an echo of the same state changes nothing', () => {
    const a = withState(note('a', { text: 'same', updated: 300 }));
    const r = run({ notes: [a], incomingNotes: [{ ...a }] });
    expect(r.count).toBe(0);
    expect(r.writeNotes).toEqual([]);
  });

  describe('older-format notes (no ystate)', () => {
    it.each([
      ['edited locally since the upload: conflict copy', 'local text', 200, 150, 1],
      ['not edited since the upload: no copy', 'local text', 100, 2000, 0],
      ['blank local text: no copy', '  ', 200, 150, 0],
      ['same text: no copy', 'incoming', 200, 150, 0],
    ] as const)('%s', (_n, text, updated, pushed, copies) => {
      const local = note('a', { text, updated, title: 'T', tags: ['x'], collectionId: 'inbox' });
      const r = run({ notes: [local], incomingNotes: [note('a', { text: 'incoming', updated: 900 })], pushed });
      expect(r.notes[0].text).toBe('incoming');
      expect(r.conflicts.length).toBe(copies);
      if (copies) expect(r.conflicts[0]).toEqual({ title: 'T', text, collectionId: 'inbox', tags: ['x'] });
    });

    it('an older incoming note is ignored', () => {
      const r = run({ notes: [note('a', { text: 'mine', updated: 900 })], incomingNotes: [note('a', { text: 'old', updated: 100 })] });
      expect(r.notes[0].text).toBe('mine');
    });
  });

  it('conflict titles name the conflict in the interface language', () => {
    expect(conflictTitle('Plan', (s) => s)).toBe('Plan (конфлікт)');
    expect(conflictTitle('', (s) => s)).toBe('Без назви (конфлікт)');
  });
});

describe('mergeIncoming: locked notes', () => {
  const lockA = 'tvlock1:AAAAencryptedA';
  const lockB = 'tvlock1:BBBBencryptedB';

  it('concurrent envelopes: the newer wins whole and the other becomes a conflict copy', () => {
    const base = withState(note('a', { text: 'tvlock1:base', updated: 100 }));
    const devA = new TextStates();
    const devB = new TextStates();
    const a = { ...base, text: lockA, updated: 200 };
    devA.refresh(a);
    const b = { ...base, text: lockB, updated: 300 };
    devB.refresh(b);
    const r = run({ notes: [a], incomingNotes: [b] }, devA);
    expect(r.notes[0].text).toBe(lockB);
    expect(r.conflicts.map((c) => c.text)).toEqual([lockA]);
    // The other device, receiving the result, sees it covers its own version.
    const r2 = run({ notes: [b], incomingNotes: [r.notes[0]] }, devB);
    expect(r2.notes[0].text).toBe(lockB);
    expect(r2.conflicts).toEqual([]);
  });

  it('a newer envelope that already saw the local one replaces it without a copy', () => {
    const devA = new TextStates();
    const a = withState(note('a', { text: lockA, updated: 100 }));
    devA.docFor(a);
    const bDoc = buildDoc(a.ystate, '');
    applyText(bDoc, lockB);
    const r = run({ notes: [a], incomingNotes: [{ ...a, text: lockB, ystate: encodeDoc(bDoc), updated: 300 }] }, devA);
    expect(r.notes[0].text).toBe(lockB);
    expect(r.conflicts).toEqual([]);
  });

  it('locking on one device while the other edits the plain text never mixes the two', () => {
    const base = withState(note('a', { text: 'plain words', updated: 100 }));
    const devA = new TextStates();
    const devB = new TextStates();
    const a = { ...base, text: 'plain words and more', updated: 200 };
    devA.refresh(a);
    const b = { ...base, text: lockB, updated: 300 };
    devB.refresh(b);
    const r = run({ notes: [a], incomingNotes: [b] }, devA);
    expect(r.notes[0].text).toBe(lockB);
    expect(r.conflicts.map((c) => c.text)).toEqual(['plain words and more']);
  });
});

describe('mergeIncoming: day pages', () => {
  const day = 'diary-2026-12-14';
  it.each([
    ['content beats empty (incoming has it)', { text: '' }, { text: 'went hiking' }, 'went hiking'],
    ['content beats empty (local has it)', { text: 'local words' }, { text: '&nbsp;' }, 'local words'],
    ['neither: the earlier created wins', { text: '', created: 50 }, { text: '', created: 70, title: 'later' }, ''],
  ] as const)('%s', (_n, loc, inc, text) => {
    const local = withState(note(day, { created: 60, updated: 100, ...loc }));
    const incoming = withState(note(day, { created: 80, updated: 200, ...inc }));
    const r = run({ notes: [local], incomingNotes: [incoming] });
    expect(r.notes[0].text).toBe(text);
  });

  it('both with content: events merge by id and fired days are kept', () => {
    const ev1 = { id: 'e1', title: 'Dentist', fired: [] as string[] };
    const ev2 = { id: 'e2', title: 'Call mum' };
    const local = withState(note(day, { created: 60, updated: 100, text: 'x', meta: { diary: { events: [ev1, ev2] } } }));
    const incoming = withState(note(day, { created: 60, updated: 200, text: 'x', meta: { diary: { events: [{ ...ev1, fired: ['2026-12-14'] }], mood: 4 } } }));
    const r = run({ notes: [local], incomingNotes: [incoming] });
    const d = r.notes[0].meta.diary as { events: { id: string; fired?: string[] }[]; mood: number };
    expect(d.events.map((e) => e.id)).toEqual(['e1', 'e2']);
    expect(d.events[0].fired).toEqual(['2026-12-14']);
    expect(d.mood).toBe(4);
    // The merged page holds more than the server's copy, so it goes back.
    expect(r.notes[0].updated).toBe(NOW);
  });
});

describe('mergeIncoming: events of a day page edited on two devices', () => {
  const day = 'diary-2026-12-14';
  const ev = (id: string, changed: number, title = id) => ({ id, title, changed, fired: [] as string[] });
  const page = (updated: number, events: object[], removed: Record<string, number> = {}) =>
    withState(note(day, { created: 60, updated, text: 'x', meta: { diary: { events, removed } } }));
  const ids = (n: Note) => (n.meta.diary as { events: { id: string; title: string }[] }).events.map((e) => `${e.id}:${e.title}`);

  it.each([
    // local (updated 100) | incoming (updated 200) | merged events
    ['an event added on each side is kept on both', page(100, [ev('a', 10), ev('l', 90)]), page(200, [ev('a', 10), ev('i', 150)]), ['a:a', 'i:i', 'l:l']],
    ['deleted here, still held there: stays deleted', page(100, [], { a: 90 }), page(200, [ev('a', 10), ev('i', 150)]), ['i:i']],
    ['deleted there, still held here: stays deleted', page(300, [ev('a', 10), ev('l', 90)]), page(200, [], { a: 150 }), ['l:l']],
    ['edited after the deletion elsewhere: the edit stays', page(100, [ev('a', 120, 'moved')]), page(200, [ev('b', 5)], { a: 110 }), ['b:b', 'a:moved']],
    ['the later edit of one event wins, whichever page is newer', page(100, [ev('a', 180, 'late')]), page(200, [ev('a', 170, 'early')]), ['a:late']],
  ] as const)('%s', (_n, local, incoming, events) => {
    const r = run({ notes: [local], incomingNotes: [incoming] });
    expect(ids(r.notes[0])).toEqual(events);
  });
});

describe('mergeIncoming: tombstones and repairs', () => {
  it.each([
    ['deletes a note not changed since', 500, 400, true],
    ['keeps a note changed after the deletion', 500, 600, false],
    ['deletes at equal times', 500, 500, true],
  ] as const)('%s', (_n, at, updated, gone) => {
    const r = run({ notes: [note('a', { updated })], incomingTombstones: [{ id: 'a', kind: 'note', at }] });
    expect(r.notes.length).toBe(gone ? 0 : 1);
    expect(r.tombstones).toEqual([{ id: 'a', kind: 'note', at }]);
  });

  it('never deletes a local-only note or a special folder', () => {
    const r = run({
      notes: [note('a', { meta: { localOnly: true } })],
      collections: [INBOX, folder('templates')],
      incomingTombstones: [
        { id: 'a', kind: 'note', at: 9e12 },
        { id: 'inbox', kind: 'collection', at: 9e12 },
        { id: 'templates', kind: 'collection', at: 9e12 },
      ],
    });
    expect(r.notes.length).toBe(1);
    expect(r.collections.map((c) => c.id)).toEqual(['inbox', 'templates']);
  });

  it('moves notes of a deleted folder to inbox and lifts orphaned subfolders to the root', () => {
    const r = run({
      notes: [note('a', { collectionId: 'f' })],
      collections: [INBOX, folder('f', { updated: 100 }), folder('sub', { parentId: 'f' }), folder('tag:x', { parentId: '__tags' })],
      incomingTombstones: [{ id: 'f', kind: 'collection', at: 200 }],
    });
    expect(r.notes[0].collectionId).toBe('inbox');
    expect(r.collections.find((c) => c.id === 'sub')!.parentId).toBeNull();
    expect(r.collections.find((c) => c.id === 'tag:x')!.parentId).toBe('__tags');
    expect(r.deletedCollections).toEqual(['f']);
    expect(r.writeNotes.map((n) => n.id)).toEqual(['a']);
    expect(r.count).toBe(1);
  });

  it('skips malformed incoming records', () => {
    const r = run({ incomingNotes: [null, 5, { title: 'no id' }], incomingCollections: ['x'], incomingTombstones: [{ id: 'z', kind: 'weird', at: 1 }] });
    expect(r.notes).toEqual([]);
    expect(r.tombstones).toEqual([]);
  });
});

describe('mergeIncoming: fields merge by their own change times', () => {
  const ft = (times: Record<string, number>) => ({ fieldTimes: times });
  // [name, local, incoming, expected fields, goes back to the server]
  const cases: [string, Partial<Note>, Partial<Note>, Partial<Note>, boolean][] = [
    [
      'a title changed offline survives a later edit elsewhere',
      { title: 'B title', updated: 200, ...ft({ _: 100, title: 200 }) },
      { title: 'old', pinned: true, updated: 300, ...ft({ _: 100, pinned: 300 }) },
      { title: 'B title', pinned: true },
      true,
    ],
    [
      'a later incoming title wins over an earlier local one',
      { title: 'L', updated: 300, ...ft({ _: 100, title: 150 }) },
      { title: 'I', updated: 250, ...ft({ _: 100, title: 250 }) },
      { title: 'I' },
      false,
    ],
    [
      'different fields on each side both stay',
      { title: 'L', updated: 200, ...ft({ _: 100, title: 200 }) },
      { collectionId: 'f', tags: ['x'], updated: 300, ...ft({ _: 100, collectionId: 300, tags: 300 }) },
      { title: 'L', collectionId: 'f', tags: ['x'] },
      true,
    ],
    [
      'trashed here, renamed there: both',
      { deletedAt: 5, updated: 250, ...ft({ _: 100, deletedAt: 250 }) },
      { title: 'renamed', updated: 300, ...ft({ _: 100, title: 300 }) },
      { deletedAt: 5, title: 'renamed' },
      true,
    ],
    [
      'records without field times: the newer one wins whole',
      { title: 'L', pinned: true, updated: 200 },
      { title: 'I', updated: 300 },
      { title: 'I', pinned: false },
      false,
    ],
    [
      'an older record without times cannot undo a newer local field',
      { title: 'L', updated: 300, ...ft({ _: 100, title: 300 }) },
      { title: 'I', updated: 250 },
      { title: 'L' },
      true,
    ],
  ];
  it.each(cases)('%s', (_name, loc, inc, want, back) => {
    const base = withState(note('a', { text: 'same', title: 'old' }));
    const local = { ...base, ...loc };
    const incoming = { ...base, ...inc };
    const r = run({ collections: [INBOX, folder('f')], notes: [local], incomingNotes: [incoming] });
    expect(r.notes[0]).toMatchObject(want);
    // What the server lacks goes back to it, stamped later than its copy
    // (a local record newer than the incoming one goes out as it is).
    expect(r.notes[0].updated === NOW).toBe(back);
    // Merging the result again on the other side changes nothing more.
    const again = run({ collections: [INBOX, folder('f')], notes: [incoming], incomingNotes: [r.notes[0]] });
    expect(again.notes[0]).toMatchObject(want);
  });

  it('the echo of a record with field times changes nothing', () => {
    const local = withState(note('a', { text: 'x', title: 't', updated: 300, ...ft({ _: 100, title: 300 }) }));
    const r = run({ notes: [local], incomingNotes: [structuredClone(local)] });
    expect([r.count, r.writeNotes.length]).toEqual([0, 0]);
  });

});

describe('mergeIncoming: a received note is not re-authored here', () => {
  it('a new note whose text runs ahead of its state takes the state text, and this device owns no item', () => {
    const a = new TextStates();
    const sent = note('a', { text: 'words.' });
    a.refresh(sent);
    // Typed after the save, before the request was built: text ahead of state.
    const inc = { ...sent, text: 'words.Xs' };
    const b = new TextStates();
    const r = run({ incomingNotes: [inc] }, b);
    expect(r.notes[0].text).toBe('words.');
    // The sender's next upload carries the rest, once.
    a.prepare(sent);
    const next = { ...sent, text: 'words.Xs', updated: 200 };
    a.refresh(next);
    const r2 = run({ notes: r.notes, incomingNotes: [next] }, b);
    expect(r2.notes[0].text).toBe('words.Xs');
    const mine = b.docFor(r2.notes[0]).clientID;
    const owners = [...Y.decodeStateVector(Y.encodeStateVectorFromUpdate(base64ToBytes(r2.notes[0].ystate!))).keys()];
    expect(owners).not.toContain(mine);
  });
});

describe('mergeIncoming: a note reminder fires once across devices', () => {
  const fired = { at: 5000, fired: true };
  const pending = { at: 5000 };
  it.each([
    // name, local (meta, updated), incoming (meta, updated), merged reminder, whether it goes back to the server
    ['fired here, an older-seen edit arrives newer', { remind: fired }, 200, { remind: pending }, 300, fired, true],
    ['fired there, an older record; edited here later', { remind: pending }, 300, { remind: fired }, 200, fired, true],
    ['both fired offline', { remind: fired }, 200, { remind: fired }, 300, fired, false],
    ['a new time set there wins over the fired one', { remind: fired }, 200, { remind: { at: 9000 } }, 300, { at: 9000 }, false],
    ['a new time set here stays', { remind: { at: 9000 } }, 300, { remind: fired }, 200, { at: 9000 }, false],
    ['removed there, later', { remind: fired }, 200, {}, 300, undefined, false],
  ] as const)('%s', (_n, lm, lu, im, iu, want, resent) => {
    for (const state of [true, false]) {
      const mk = (meta: object, updated: number) => {
        const n = note('a', { text: 'same', meta: { ...meta } as Note['meta'], updated });
        return state ? withState(n) : n;
      };
      const r = run({ notes: [mk(lm, lu)], incomingNotes: [mk(im, iu)] });
      expect(r.notes[0].meta.remind, `with text state: ${state}`).toEqual(want);
      // a result that differs from what the server holds goes back to it, stamped later
      if (resent) expect(r.notes[0].updated, `with text state: ${state}`).toBeGreaterThan(Math.max(lu, iu));
      if (resent) expect(r.writeNotes.map((n) => n.meta.remind)).toContainEqual(want);
    }
  });
});
