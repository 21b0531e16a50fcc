import * as Y from 'yjs';
import { base64ToBytes, bytesToBase64 } from './base64';

// The text state of a note: a Yjs document with one shared text `t` whose
// encoded update travels as the note's `ystate`. Devices merge these states
// instead of comparing texts, so concurrent edits combine character by
// character.

const TEXT = 't';

// A document's guid only matters for sub-documents and providers, neither of
// which is used; the library's default guid costs 31 secure random draws,
// which dominates building thousands of documents.
const newDoc = () => new Y.Doc({ guid: 'quelvo-note-text' });

/**
 * Client id used for the first insertion of a text. Two devices that build a
 * state from the same text make the identical insertion, so merging their
 * states yields the text once instead of twice.
 */
export function seedId(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return (h >>> 2) + 1;
}

/** A fresh random client id, never 0 or 1, so it cannot collide with the reserved ones. */
export function randomClientId(random: () => number = Math.random): number {
  return Math.floor(random() * 2 ** 31) + 2;
}

export interface TextChange {
  /** UTF-16 position where the change starts. */
  index: number;
  /** Code units removed at `index`. */
  remove: number;
  /** Text inserted at `index`. */
  insert: string;
}

const isHigh = (u: number) => u >= 0xd800 && u <= 0xdbff;
const isLow = (u: number) => u >= 0xdc00 && u <= 0xdfff;

/**
 * The single replaced range that turns `prev` into `next`, never splitting a
 * surrogate pair (a split pair would leave lone surrogates in the merged text
 * when another device edits next to it). Null when the texts are equal.
 */
export function diffTexts(prev: string, next: string): TextChange | null {
  if (prev === next) return null;
  const min = Math.min(prev.length, next.length);
  let i = 0;
  while (i < min && prev.charCodeAt(i) === next.charCodeAt(i)) i++;
  // Step back out of a pair before matching the end: two emoji that share a
  // high surrogate would otherwise stop the prefix mid-pair, the end match
  // would then be cut short, and the change would delete and re-insert a
  // neighbouring character. Two devices doing that concurrently each insert
  // their own copy of it, and the merged text shows it twice.
  if (i > 0 && isHigh(prev.charCodeAt(i - 1))) i--;
  let o = prev.length;
  let s = next.length;
  while (o > i && s > i && prev.charCodeAt(o - 1) === next.charCodeAt(s - 1)) {
    o--;
    s--;
  }
  if (o < prev.length && isLow(prev.charCodeAt(o))) {
    o++;
    s++;
  }
  return { index: i, remove: o - i, insert: next.slice(i, s) };
}

export function docText(doc: Y.Doc): string {
  return doc.getText(TEXT).toString();
}

/** Brings the document's text up to `text` with one minimal change. */
export function applyText(doc: Y.Doc, text: string): boolean {
  const yt = doc.getText(TEXT);
  const change = diffTexts(yt.toString(), text);
  if (!change) return false;
  doc.transact(() => {
    if (change.remove > 0) yt.delete(change.index, change.remove);
    if (change.insert) yt.insert(change.index, change.insert);
  });
  return true;
}

export function decodeState(ystate: string): Uint8Array | null {
  return decode(ystate);
}

function decode(ystate: string): Uint8Array | null {
  try {
    return base64ToBytes(ystate);
  } catch {
    return null;
  }
}

/** A document for a note: from its `ystate` when it applies, else seeded from its text. */
export function buildDoc(ystate: string | undefined | null, text: string, random: () => number = Math.random): Y.Doc {
  if (ystate) {
    const bytes = decode(ystate);
    if (bytes) {
      const doc = newDoc();
      try {
        Y.applyUpdate(doc, bytes);
        doc.clientID = randomClientId(random);
        return doc;
      } catch {
        doc.destroy();
      }
    }
  }
  const doc = newDoc();
  if (text) {
    doc.clientID = seedId(text);
    doc.getText(TEXT).insert(0, text);
    doc.clientID = randomClientId(random);
  }
  return doc;
}

export function encodeDoc(doc: Y.Doc): string {
  return bytesToBase64(Y.encodeStateAsUpdate(doc));
}

/** Applies an encoded state; false when it cannot be read (the document is then unchanged). */
export function applyState(doc: Y.Doc, ystate: string): boolean {
  const bytes = decode(ystate);
  if (!bytes) return false;
  // Parse it fully before touching the live document: a malformed update
  // could otherwise throw half-way and leave the document partly changed.
  try {
    Y.decodeUpdate(bytes);
  } catch {
    return false;
  }
  try {
    Y.applyUpdate(doc, bytes);
  } catch {
    return false;
  }
  return true;
}

/** Merges two states with no local document: the merged text and state, or null when either fails. */
export function mergeStates(a: string, b: string): { text: string; ystate: string } | null {
  const doc = newDoc();
  try {
    const ba = decode(a);
    const bb = decode(b);
    if (!ba || !bb) return null;
    Y.applyUpdate(doc, ba);
    Y.applyUpdate(doc, bb);
    return { text: docText(doc), ystate: encodeDoc(doc) };
  } catch {
    return null;
  } finally {
    doc.destroy();
  }
}

/** Per-client clock of an encoded state; null when unreadable. */
export function stateVector(ystate: string): Map<number, number> | null {
  const bytes = decode(ystate);
  if (!bytes) return null;
  try {
    return Y.decodeStateVector(Y.encodeStateVectorFromUpdate(bytes));
  } catch {
    return null;
  }
}

export function docStateVector(doc: Y.Doc): Map<number, number> {
  return Y.decodeStateVector(Y.encodeStateVector(doc));
}

/**
 * True when applying `extra` (an encoded state) to `base` would change
 * nothing: neither a new insertion nor a new deletion. State vectors alone
 * miss deletions, which do not advance them.
 */
export function stateContains(base: Uint8Array, extra: string): boolean {
  const bytes = decode(extra);
  if (!bytes) return false;
  const doc = newDoc();
  try {
    Y.applyUpdate(doc, base);
    const before = Y.encodeStateAsUpdate(doc);
    Y.applyUpdate(doc, bytes);
    const after = Y.encodeStateAsUpdate(doc);
    if (before.length !== after.length) return false;
    for (let i = 0; i < before.length; i++) if (before[i] !== after[i]) return false;
    return true;
  } catch {
    return false;
  } finally {
    doc.destroy();
  }
}

export function encodeDocBytes(doc: Y.Doc): Uint8Array {
  return Y.encodeStateAsUpdate(doc);
}

/** True when every change recorded in `b` is also in `a`. */
export function covers(a: Map<number, number>, b: Map<number, number>): boolean {
  for (const [client, clock] of b) if ((a.get(client) ?? 0) < clock) return false;
  return true;
}

interface NoteText {
  id: string;
  text: string;
  ystate?: string;
}

/** The text an encoded state holds; null when it cannot be read. */
export function stateText(ystate: string): string | null {
  const bytes = decode(ystate);
  if (!bytes) return null;
  const doc = newDoc();
  try {
    Y.applyUpdate(doc, bytes);
    return docText(doc);
  } catch {
    return null;
  } finally {
    doc.destroy();
  }
}

/**
 * The in-memory documents of the notes, built lazily and kept per note id.
 * A document always describes the last text that was persisted or merged;
 * `refresh` catches it up with the note before each save.
 *
 * A note's record can be replaced behind the document's back (another tab, a
 * restore, a merge that kept the record): the document first takes in the
 * state the record carries, so that only text this device actually typed is
 * ever written as its own insertion. Text that is already in some state is
 * never inserted again under this device's client.
 */
export class TextStates {
  private docs = new Map<string, Y.Doc>();
  /** The encoded state each document last took in or gave out, per note id. */
  private known = new Map<string, string>();

  constructor(private random: () => number = Math.random) {}

  /** The note's document, building it on first use. */
  docFor(note: NoteText): Y.Doc {
    let doc = this.docs.get(note.id);
    if (!doc) {
      doc = buildDoc(note.ystate, note.text, this.random);
      this.docs.set(note.id, doc);
      if (note.ystate) this.known.set(note.id, note.ystate);
    }
    return doc;
  }

  /** The note's document, holding at least everything in the note's own `ystate`. */
  private current(note: NoteText): Y.Doc {
    const built = this.docs.has(note.id);
    const doc = this.docFor(note);
    const y = note.ystate;
    if (built && y && y !== this.known.get(note.id)) {
      // Comparing strings is cheap next to decoding: most calls carry the very
      // string this class produced last.
      applyState(doc, y);
      this.known.set(note.id, y);
    }
    return doc;
  }

  has(id: string): boolean {
    return this.docs.has(id);
  }

  /** Brings the document up to the note's text (before the store applies an edit). */
  prepare(note: NoteText): void {
    applyText(this.current(note), note.text);
  }

  /** Brings the document up to the note's text and stores the encoded state on the note. */
  refresh(note: NoteText): string {
    const doc = this.current(note);
    applyText(doc, note.text);
    note.ystate = encodeDoc(doc);
    this.known.set(note.id, note.ystate);
    return note.ystate;
  }

  /**
   * Merges an incoming state into the note's text. Returns the merged text and
   * state, or null when the state cannot be applied (the note keeps its text).
   */
  merge(note: NoteText, incoming: string): { text: string; ystate: string } | null {
    const doc = this.current(note);
    applyText(doc, note.text);
    if (!applyState(doc, incoming)) return null;
    const ystate = encodeDoc(doc);
    this.known.set(note.id, ystate);
    return { text: docText(doc), ystate };
  }

  /** Forgets a note's document; the next use rebuilds it from the note. */
  drop(id: string): void {
    const doc = this.docs.get(id);
    if (doc) {
      doc.destroy();
      this.docs.delete(id);
    }
    this.known.delete(id);
  }

  clear(): void {
    for (const doc of this.docs.values()) doc.destroy();
    this.docs.clear();
    this.known.clear();
  }

  get size(): number {
    return this.docs.size;
  }
}
