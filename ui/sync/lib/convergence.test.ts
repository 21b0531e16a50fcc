import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { stampFieldTimes } from '../../notes/lib/fieldTimes';
import type { Note } from '../../base/lib/records';
import { base64ToBytes } from './base64';
import { mergeIncoming } from './merge';
import { collectOutgoing } from './outgoing';
import { TextStates } from './textstate';
import { rng } from '../../tests/rng';

// Randomised devices that edit, go offline and sync through a server that
// only keeps the newest record it was given (it never merges). After everyone
// syncs, every device must hold one and the same text per note, and every
// character ever typed must be there unless some device deleted it.

interface Device {
  notes: Note[];
  texts: TextStates;
  pulled: number;
  pushed: number;
  online: boolean;
  /** Notes typed into since their last save (the store's pending saves). */
  unsaved: Set<string>;
  /** Every text-state client this device has used. */
  clients: Set<number>;
}

interface Server {
  records: Map<string, { note: Note; at: number }>;
}

function blank(id: string, text: string, at: number): Note {
  return { id, title: '', text, created: at, updated: at, source: '', tags: [], collectionId: 'inbox', lang: '', pinned: false, archived: false, deletedAt: null, meta: {} };
}

/** Splits into code points so no edit ever cuts a surrogate pair, as an editor would not. */
const points = (s: string) => Array.from(s);

function simulate(seed: number, deviceCount: number, rounds: number, locked = false, idle = false) {
  const random = rng(seed);
  let clock = 1_000_000;
  const tick = () => (clock += 1 + Math.floor(random() * 50));
  const server: Server = { records: new Map() };
  const devices: Device[] = [];
  for (let i = 0; i < deviceCount; i++) devices.push({ notes: [], texts: new TextStates(random), pulled: 0, pushed: 0, online: true, unsaved: new Set(), clients: new Set() });
  const typed = new Set<string>();
  const deleted = new Set<string>();
  let nextChar = 0;
  // Unique characters: BMP CJK and astral CJK (surrogate pairs) alternately.
  const fresh = () => {
    const n = nextChar++;
    const ch = n % 3 === 2 ? String.fromCodePoint(0x20000 + n) : String.fromCodePoint(0x4e00 + n);
    typed.add(ch);
    return ch;
  };
  const noteIds = ['n1', 'n2'];
  // Locked notes: every edit re-encrypts, replacing the whole envelope.
  const envelopes = new Set<string>();
  const envelope = () => {
    const e = 'tvlock1:' + Math.floor(random() * 1e9).toString(36) + ':' + nextChar++;
    envelopes.add(e);
    return e;
  };
  const conflictTexts: string[] = [];
  // Both notes start on device 0 and reach the others through the server.
  for (const id of noteIds) {
    const n = blank(id, '', tick());
    let text = '';
    for (let i = 0; i < 6; i++) text += fresh();
    n.text = locked ? envelope() : text;
    devices[0].texts.refresh(n);
    devices[0].notes.push(n);
  }

  // The last title set per note, with its time: the one every device must end with.
  const lastTitle = new Map<string, { title: string; at: number }>();
  const save = (d: Device) => {
    for (const n of d.notes) if (d.unsaved.delete(n.id)) d.texts.refresh(n);
  };
  const edit = (d: Device) => {
    const idx = Math.floor(random() * d.notes.length);
    const n = d.notes[idx];
    if (!n) return;
    if (!locked && random() < 0.2) {
      const at = tick();
      const next = { ...n, title: 'title ' + nextChar++, updated: at };
      stampFieldTimes(n, next);
      lastTitle.set(n.id, { title: next.title, at });
      d.notes[idx] = next;
      return;
    }
    d.texts.prepare(n); // the store prepares the document before a new text
    if (locked) {
      const next = { ...n, text: envelope(), updated: tick() };
      d.texts.refresh(next);
      d.notes[idx] = next;
      return;
    }
    const cps = points(n.text);
    const pos = Math.floor(random() * (cps.length + 1));
    if (random() < 0.35 && cps.length > 0) {
      const len = 1 + Math.floor(random() * Math.min(3, cps.length - Math.min(pos, cps.length - 1)));
      const at = Math.min(pos, cps.length - 1);
      for (const ch of cps.slice(at, at + len)) deleted.add(ch);
      cps.splice(at, len);
    } else {
      const count = 1 + Math.floor(random() * 3);
      const ins: string[] = [];
      for (let i = 0; i < count; i++) ins.push(fresh());
      cps.splice(pos, 0, ...ins);
    }
    const next = { ...n, text: cps.join(''), updated: tick() };
    stampFieldTimes(n, next);
    d.notes[idx] = next;
    // Saved 300 ms later, or later still: until then the text is ahead of its state.
    d.unsaved.add(n.id);
    if (random() < 0.5) save(d);
  };

  const sync = (d: Device) => {
    save(d); // every run first writes the pending saves
    // A keystroke between that write and the request being built.
    if (!locked && d !== devices[devices.length - 1] && random() < 0.3) edit(d);
    if (idle && d === devices[devices.length - 1]) d.unsaved.clear();
    const start = tick();
    const after = Math.max(0, d.pushed - 1000);
    const out = collectOutgoing(d.notes, after, false, d.texts).outNotes.map((n) => structuredClone(n));
    d.unsaved.clear();
    const now = tick();
    // The server keeps the newest record per id; an older copy sent again
    // inside the upload overlap must not replace it.
    for (const n of out) {
      const cur = server.records.get(n.id);
      if (!cur || n.updated >= cur.note.updated) server.records.set(n.id, { note: n, at: now });
    }
    const answer = [...server.records.values()].filter((r) => r.at > d.pulled).map((r) => structuredClone(r.note));
    const r = mergeIncoming(
      {
        notes: d.notes,
        collections: [{ id: 'inbox', name: 'inbox', parentId: null, created: 0 }],
        incomingNotes: answer,
        incomingCollections: [],
        incomingTombstones: [],
        localTombstones: new Map(),
        pushed: d.pushed,
      },
      { texts: d.texts, appNow: () => tick() },
    );
    if (locked) conflictTexts.push(...r.conflicts.map((c) => c.text));
    else expect(r.conflicts, `seed ${seed}`).toEqual([]);
    d.notes = r.notes;
    d.pulled = Math.max(0, now - 5000);
    d.pushed = start;
    if (idle) for (const n of d.notes) d.clients.add(d.texts.docFor(n).clientID);
  };

  for (let round = 0; round < rounds; round++) {
    const d = devices[Math.floor(random() * devices.length)];
    const roll = random();
    const reader = idle && d === devices[devices.length - 1];
    if (roll < 0.55) {
      if (!reader) edit(d);
    }
    else if (roll < 0.65) d.online = !d.online;
    else if (d.online) sync(d);
  }
  // Everyone comes online and syncs until nothing changes.
  for (const d of devices) d.online = true;
  // Each pass lets the newest merge travel one hop further; a chain of
  // merges across three devices needs a few.
  const settled = () =>
    noteIds.every((id) => {
      const rec = server.records.get(id)?.note;
      return devices.every((d) => {
        const n = d.notes.find((x) => x.id === id);
        return n?.text === rec?.text && n?.title === rec?.title;
      });
    });
  for (let pass = 0; pass < 40 && !(pass > 1 && settled()); pass++) for (const d of devices) sync(d);

  for (const id of noteIds) {
    const texts = devices.map((d) => d.notes.find((n) => n.id === id)?.text);
    const label = `seed ${seed}, note ${id}`;
    for (const t of texts) expect(t, label).toBe(texts[0]);
    expect(server.records.get(id)?.note.text, label).toBe(texts[0]);
  }
  for (const [id, { title }] of lastTitle) {
    for (const d of devices) expect(d.notes.find((n) => n.id === id)?.title, `seed ${seed}, note ${id}: the last title set`).toBe(title);
  }
  if (idle) {
    // The device that only read never wrote a character of its own.
    const reader = devices[devices.length - 1];
    for (const n of reader.notes) {
      const owners = Y.decodeStateVector(Y.encodeStateVectorFromUpdate(base64ToBytes(n.ystate!)));
      for (const c of owners.keys()) expect(reader.clients.has(c), `seed ${seed}, note ${n.id}: the reading device authored text`).toBe(false);
    }
  }
  if (locked) {
    // Never a mix of two envelopes: each text is one that some device wrote.
    for (const d of devices) for (const n of d.notes) expect(envelopes.has(n.text), `seed ${seed}: mixed envelope ${n.text}`).toBe(true);
    for (const c of conflictTexts) expect(envelopes.has(c), `seed ${seed}: mixed conflict copy`).toBe(true);
    return;
  }
  const all = devices[0].notes.map((n) => n.text).join('');
  const chars = points(all);
  expect(new Set(chars).size, `seed ${seed}: a character appears twice`).toBe(chars.length);
  for (const ch of typed) if (!deleted.has(ch)) expect(chars.includes(ch), `seed ${seed}: lost ${ch}`).toBe(true);
  expect(all, `seed ${seed}: lone surrogate`).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/);
}

describe('convergence of random multi-device editing', () => {
  const base = Number(process.env.SYNC_FUZZ_SEED ?? 20261214);
  it('two devices, 200 runs', () => {
    for (let i = 0; i < 200; i++) simulate(base + i, 2, 60);
  }, 120_000);
  it('three devices, 150 runs', () => {
    for (let i = 0; i < 150; i++) simulate(base + 10_000 + i, 3, 80);
  }, 120_000);
  it('three devices, one only reading, 150 runs: the reader authors nothing', () => {
    for (let i = 0; i < 150; i++) simulate(base + 30_000 + i, 3, 80, false, true);
  }, 120_000);
  it('locked notes on three devices, 100 runs: whole envelopes only, one per note everywhere', () => {
    for (let i = 0; i < 100; i++) simulate(base + 20_000 + i, 3, 60, true);
    // Two devices settle the same conflict in opposite order while the third
    // holds a third version: the settlements must not take turns for ever.
    simulate(20_311_230, 3, 60, true);
  }, 120_000);
});
