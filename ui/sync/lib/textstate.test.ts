import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { base64ToBytes } from './base64';
import { applyText, buildDoc, diffTexts, docText, encodeDoc, mergeStates, seedId, stateText, TextStates } from './textstate';

const SMILE = '\u{1F600}'; // 😀 = \uD83D\uDE00
const WINK = '\u{1F609}'; // 😉 = \uD83D\uDE09 (same high surrogate)

describe('diffTexts', () => {
  const cases: [string, string, string, { index: number; remove: number; insert: string } | null][] = [
    ['equal', 'abc', 'abc', null],
    ['append', 'abc', 'abcd', { index: 3, remove: 0, insert: 'd' }],
    ['prepend', 'abc', 'xabc', { index: 0, remove: 0, insert: 'x' }],
    ['middle replace', 'alpha beta', 'alpha BETA', { index: 6, remove: 4, insert: 'BETA' }],
    ['delete all', 'abc', '', { index: 0, remove: 3, insert: '' }],
    ['repeated letters keep the prefix', 'aaa', 'aaaa', { index: 3, remove: 0, insert: 'a' }],
    // Both emoji share the high surrogate; a naive diff would replace only the low unit.
    ['shared high surrogate', `a${SMILE}b`, `a${WINK}b`, { index: 1, remove: 2, insert: WINK }],
    // Both share a following low surrogate when the high differs.
    ['shared low surrogate', 'x\uD83D\uDE00', 'x\uD83E\uDE00', { index: 1, remove: 2, insert: '\uD83E\uDE00' }],
    ['insert before emoji', SMILE, 'a' + SMILE, { index: 0, remove: 0, insert: 'a' }],
    ['delete emoji', `a${SMILE}b`, 'ab', { index: 1, remove: 2, insert: '' }],
    // Deleting the first of two emoji that share a high surrogate removes only
    // that one: re-inserting the second would double it when another device
    // does the same concurrently.
    ['delete first of two emoji', `a${SMILE}${WINK}`, `a${WINK}`, { index: 1, remove: 2, insert: '' }],
    ['insert between two emoji', `${SMILE}${WINK}`, `${SMILE}${SMILE}${WINK}`, { index: 2, remove: 0, insert: SMILE }],
  ];
  it.each(cases)('%s', (_name, prev, next, want) => {
    const d = diffTexts(prev, next);
    expect(d).toEqual(want);
    if (d) expect(prev.slice(0, d.index) + d.insert + prev.slice(d.index + d.remove)).toBe(next);
  });
});

describe('seedId', () => {
  it('follows 32-bit FNV-1a over UTF-16 units, shifted right by 2, plus 1', () => {
    // FNV-1a("") is the offset basis; FNV-1a("a") = 0xe40c292c.
    expect(seedId('')).toBe((2166136261 >>> 2) + 1);
    expect(seedId('a')).toBe((0xe40c292c >>> 2) + 1);
    // Astral characters hash as their two code units.
    expect(seedId(SMILE)).not.toBe(seedId(WINK));
    expect(seedId('hello')).toBe((0x4f9f2cab >>> 2) + 1);
  });

  it('makes two devices that seed the same text merge to it once', () => {
    const text = `alpha beta gamma ${SMILE}`;
    const a = buildDoc(undefined, text);
    const b = buildDoc(undefined, text);
    expect(a.clientID).not.toBe(b.clientID);
    const merged = mergeStates(encodeDoc(a), encodeDoc(b));
    expect(merged?.text).toBe(text);
  });
});

describe('text states', () => {
  it('encodes as a Yjs v1 update of a text named t', () => {
    const doc = buildDoc(undefined, 'hi there');
    const plain = new Y.Doc();
    Y.applyUpdate(plain, base64ToBytes(encodeDoc(doc)));
    expect(plain.getText('t').toString()).toBe('hi there');
  });

  it('an empty text inserts nothing', () => {
    const doc = buildDoc(undefined, '');
    expect(Y.encodeStateVector(doc).length).toBe(1);
  });

  it('a broken ystate falls back to the text', () => {
    const doc = buildDoc('!!not base64!!', 'kept');
    expect(docText(doc)).toBe('kept');
  });

  it('merges different words edited on two devices', () => {
    const base = buildDoc(undefined, 'alpha beta gamma');
    const s0 = encodeDoc(base);
    const a = new TextStates();
    const b = new TextStates();
    const na = { id: 'n', text: 'alpha beta gamma', ystate: s0 };
    const nb = { id: 'n', text: 'alpha beta gamma', ystate: s0 };
    a.docFor(na);
    b.docFor(nb);
    na.text = 'ALPHA beta gamma';
    nb.text = 'alpha beta GAMMA';
    a.refresh(na);
    b.refresh(nb);
    const ma = a.merge(na, nb.ystate!);
    const mb = b.merge(nb, na.ystate!);
    expect(ma?.text).toBe('ALPHA beta GAMMA');
    expect(mb?.text).toBe('ALPHA beta GAMMA');
  });

  it('keeps surrogate pairs whole when two devices edit around one emoji', () => {
    const text = `x${SMILE}y`;
    const s0 = encodeDoc(buildDoc(undefined, text));
    const a = buildDoc(s0, '');
    const b = buildDoc(s0, '');
    applyText(a, `x${WINK}y`);
    applyText(b, `x${SMILE}${SMILE}y`);
    const m = mergeStates(encodeDoc(a), encodeDoc(b))!;
    expect(m.text).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/);
    expect(m.text).toContain(WINK);
  });

  it('an unreadable incoming state leaves the note as it was', () => {
    const ts = new TextStates();
    const note = { id: 'n', text: 'local' };
    expect(ts.merge(note, '%%%')).toBeNull();
    expect(docText(ts.docFor(note))).toBe('local');
  });
});

/** Clients that own at least one inserted item in an encoded state. */
const authors = (ystate: string) => [...Y.decodeStateVector(Y.encodeStateVectorFromUpdate(base64ToBytes(ystate))).keys()];

describe('a device that edits nothing authors nothing', () => {
  // Device A writes; B only receives. B's document client must never own an
  // item, whichever way B's record of the note was replaced.
  function typedOnA() {
    const a = new TextStates();
    const n = { id: 'n', text: 'alpha words.' };
    a.refresh(n);
    const v1 = { ...n };
    a.prepare(n);
    n.text = 'alpha words.X';
    a.refresh(n);
    return { a, v1, v2: { ...n } };
  }

  it.each([
    // Another tab (or a restore) put A's newer record in place while B's
    // document still held the older one.
    ['the record replaced behind the document, then a merge', (b: TextStates, v1: NoteT, v2: NoteT) => {
      b.docFor(v1);
      b.merge(v2, v2.ystate!);
    }],
    ['the record replaced behind the document, then a save', (b: TextStates, v1: NoteT, v2: NoteT) => {
      b.docFor(v1);
      b.refresh({ ...v2 });
    }],
    ['the record replaced behind the document, then the store prepares an edit', (b: TextStates, v1: NoteT, v2: NoteT) => {
      b.docFor(v1);
      b.prepare({ ...v2 });
    }],
  ] as const)('%s', (_name, act) => {
    const { v1, v2 } = typedOnA();
    const b = new TextStates();
    act(b, v1, v2);
    const mine = b.docFor(v2).clientID;
    const out = b.refresh({ ...v2 });
    expect(authors(out)).not.toContain(mine);
    expect(stateText(out)).toBe('alpha words.X');
  });
});

type NoteT = { id: string; text: string; ystate?: string };
