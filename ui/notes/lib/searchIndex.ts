// The search index: each note's lower-cased search text, kept between
// searches so a keystroke does not lower-case the whole library again.
//
// Kept texts are packed one byte per character for ASCII and the Cyrillic
// lower-case letters, so V8 stores them as one-byte strings: a Ukrainian
// library's index costs about half of its texts instead of as much again.
// Every other UTF-16 unit becomes three bytes: a lead byte and two
// continuation bytes from a range no character starts with. The code is
// prefix-free and a match can only begin where a character begins, so a
// packed term occurs in a packed text exactly when the term occurs in the
// text. Terms are packed the same way before matching.
//
// The index has a byte budget; notes beyond it are matched by lower-casing
// on the spot, as if there were no index. It is filled in idle time by the
// caller (`fill`), never during a search, so the first search after start-up
// costs no more than a plain scan.
import type { Note } from '../../base/lib/records';
import { LOCK_PREFIX, unescapeMarkdown } from '../../format/text';

export function isLockedNote(note: Pick<Note, 'text'>): boolean {
  return typeof note.text === 'string' && note.text.startsWith(LOCK_PREFIX);
}

/** Title, text (empty when locked), tags and source, lower-cased, one per line. */
export function searchText(note: Note): string {
  // escapes and character references are searched as the characters they show
  const text = isLockedNote(note) ? '' : unescapeMarkdown(note.text ?? '');
  return `${note.title ?? ''}\n${text}\n${(note.tags ?? []).join(' ')}\n${note.source ?? ''}`.toLowerCase();
}

const CYR_FIRST = 0x430;
const CYR_LAST = 0x45f;
const TABLE_BASE = 0x80; // 0x80..0xaf: U+0430..U+045F
const LEAD_BASE = 0xb0; // 0xb0..0xbf: the top four bits of an escaped unit
const CONT_BASE = 0xc0; // 0xc0..0xff: six bits each, never the first byte of a character

let buf = new Uint8Array(1 << 14);
const CHUNK = 8192;

/** A lower-cased string in the packed form. */
export function pack(lower: string): string {
  const n = lower.length;
  if (buf.length < n * 3) buf = new Uint8Array(Math.max(n * 3, buf.length * 2));
  const out = buf;
  let k = 0;
  let plain = true;
  for (let i = 0; i < n; i++) {
    const u = lower.charCodeAt(i);
    if (u < 0x80) out[k++] = u;
    else if (u >= CYR_FIRST && u <= CYR_LAST) {
      out[k++] = TABLE_BASE + (u - CYR_FIRST);
      plain = false;
    } else {
      out[k++] = LEAD_BASE | (u >> 12);
      out[k++] = CONT_BASE | ((u >> 6) & 63);
      out[k++] = CONT_BASE | (u & 63);
      plain = false;
    }
  }
  // ASCII needs no packing: the string is already stored one byte per character.
  if (plain) return lower;
  let s = '';
  for (let at = 0; at < k; at += CHUNK) s += String.fromCharCode.apply(null, out.subarray(at, Math.min(k, at + CHUNK)) as unknown as number[]);
  return s;
}

export interface SearchIndex {
  /** The packed search text of this very note object, or undefined when not indexed. */
  get(note: Note): string | undefined;
  /**
   * Indexes notes not yet indexed (or changed since), in order, until
   * `more()` says stop or the budget is spent. Returns true when every note
   * of the list is indexed.
   */
  fill(notes: readonly Note[], more: () => boolean): boolean;
  /** Forgets notes that are no longer in the list. */
  prune(notes: readonly Note[]): void;
  /** Forgets one note. */
  forget(id: string): void;
  /** Packed characters held (about one byte each). */
  readonly size: number;
  clear(): void;
}

interface Entry {
  note: Note;
  packed: string;
}

export function createSearchIndex(budget = 192 * 1024 * 1024): SearchIndex {
  const byId = new Map<string, Entry>();
  let size = 0;
  return {
    get(note) {
      const e = byId.get(note.id);
      return e && e.note === note ? e.packed : undefined;
    },
    fill(notes, more) {
      for (let i = 0; i < notes.length; i++) {
        const n = notes[i]!;
        const e = byId.get(n.id);
        if (e && e.note === n) continue;
        if (!more()) return false;
        const packed = pack(searchText(n));
        const grow = packed.length - (e ? e.packed.length : 0);
        if (size + grow > budget) {
          // Over budget the stale entry goes too: it could never match again.
          if (e) {
            byId.delete(n.id);
            size -= e.packed.length;
          }
          continue;
        }
        byId.set(n.id, { note: n, packed });
        size += grow;
      }
      return true;
    },
    prune(notes) {
      const live = new Set<string>();
      for (const n of notes) live.add(n.id);
      for (const [id, e] of byId) {
        if (!live.has(id)) {
          byId.delete(id);
          size -= e.packed.length;
        }
      }
    },
    forget(id) {
      const e = byId.get(id);
      if (e) {
        byId.delete(id);
        size -= e.packed.length;
      }
    },
    get size() {
      return size;
    },
    clear() {
      byId.clear();
      size = 0;
    },
  };
}

/** The index the running application fills; matching reads it. */
export const searchIndex = createSearchIndex();

// A query's terms are packed once, not once per note.
const packedTerms = new WeakMap<readonly string[], string[]>();

/** Whether every term (lower-cased) occurs in the note's search text. */
export function termsMatch(note: Note, terms: readonly string[], index: SearchIndex = searchIndex): boolean {
  if (!terms.length) return true;
  const packed = index.get(note);
  if (packed !== undefined) {
    let p = packedTerms.get(terms);
    if (!p) packedTerms.set(terms, (p = terms.map(pack)));
    for (const t of p) if (!packed.includes(t)) return false;
    return true;
  }
  const h = searchText(note);
  for (const t of terms) if (!h.includes(t)) return false;
  return true;
}
