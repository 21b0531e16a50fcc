import { describe, expect, it } from 'vitest';
import type { Note } from '../../notes/lib/records';
import { mergeIncoming } from './merge';
import { TextStates } from './textstate';

// Randomised devices that edit, go offline and sync through a server that
// only keeps the newest record it was given (it never merges). After everyone
// syncs, every device must hold one and the same text per note, and every
// character ever typed must be there unless some device deleted it.

function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

interface Device {
  notes: Note[];
  texts: TextStates;
  pulled: number;
  pushed: number;
  online: boolean;
}

interface Server {
  records: Map<string, { note: Note; at: number }>;
}

function blank(id: string, text: string, at: number): Note {
  return { id, title: '', text, created: at, updated: at, source: '', tags: [], collectionId: 'inbox', lang: '', pinned: false, archived: false, deletedAt: null, meta: {} };
}

/** Splits into code points so no edit ever cuts a surrogate pair, as an editor would not. */
const points = (s: string) => Array.from(s);

function simulate(seed: number, deviceCount: number, rounds: number, locked = false) {
  const random = rng(seed);
  let clock = 1_000_000;
  const tick = () => (clock += 1 + Math.floor(random() * 50));
  const server: Server = { records: new Map() };
  const devices: Device[] = [];
  for (let i = 0; i < deviceCount; i++) devices.push({ notes: [], texts: new TextStates(random), pulled: 0, pushed: 0, online: true });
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

  const edit = (d: Device) => {
    const idx = Math.floor(random() * d.notes.length);
    const n = d.notes[idx];
    if (!n) return;
    d.texts.docFor(n); // the store obtains the document before a new text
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
    d.texts.refresh(next);
    d.notes[idx] = next;
  };

  const sync = (d: Device) => {
    const start = tick();
    const after = Math.max(0, d.pushed - 1000);
    const out = d.notes.filter((n) => n.updated > after).map((n) => structuredClone(n));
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
  };

  for (let round = 0; round < rounds; round++) {
    const d = devices[Math.floor(random() * devices.length)];
    const roll = random();
    if (roll < 0.55) edit(d);
    else if (roll < 0.65) d.online = !d.online;
    else if (d.online) sync(d);
  }
  // Everyone comes online and syncs until nothing changes.
  for (const d of devices) d.online = true;
  // Each pass lets the newest merge travel one hop further; a chain of
  // merges across three devices needs a few.
  const settled = () =>
    noteIds.every((id) => {
      const t = server.records.get(id)?.note.text;
      return devices.every((d) => d.notes.find((n) => n.id === id)?.text === t);
    });
  for (let pass = 0; pass < 12 && !(pass > 1 && settled()); pass++) for (const d of devices) sync(d);

  for (const id of noteIds) {
    const texts = devices.map((d) => d.notes.find((n) => n.id === id)?.text);
    const label = `seed ${seed}, note ${id}`;
    for (const t of texts) expect(t, label).toBe(texts[0]);
    expect(server.records.get(id)?.note.text, label).toBe(texts[0]);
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
  it('locked notes on three devices, 100 runs: whole envelopes only, one per note everywhere', () => {
    for (let i = 0; i < 100; i++) simulate(base + 20_000 + i, 3, 60, true);
  }, 120_000);
});
