// Two pages of one profile share one database. When a page writes a record
// that another page changed since this page last saw it, neither side may
// simply win: the one edited the title, the other the text, and both edits
// are the user's. Each field is merged against the version both started from.
import type { Note } from '../../base/lib/records';
import { LOCK_PREFIX } from '../../format/text';

/** Fields that describe the record rather than its content. */
const BOOKKEEPING = new Set(['id', 'updated', 'ystate']);

/** Structural equality of plain data (what the database stores). */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const bb = b as unknown[];
    return a.length === bb.length && a.every((v, i) => sameValue(v, bb[i]));
  }
  const ak = Object.keys(a).filter((k) => (a as Record<string, unknown>)[k] !== undefined);
  const bk = Object.keys(b).filter((k) => (b as Record<string, unknown>)[k] !== undefined);
  if (ak.length !== bk.length) return false;
  return ak.every((k) => sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

type Rec = Record<string, unknown>;

/**
 * Combines one module's `meta` entry changed on both pages (ours, theirs,
 * whether ours is the newer record); for data whose parts carry their own
 * change times, such as the diary's events, so neither page's additions are lost.
 */
export type MetaMerger = (ours: unknown, theirs: unknown, oursNewer: boolean) => unknown;

const NO_MERGERS: ReadonlyMap<string, MetaMerger> = new Map();

function mergeFields(
  base: Rec,
  ours: Rec,
  theirs: Rec,
  oursWins: boolean,
  skip: Set<string>,
  depth: number,
  metaMergers: ReadonlyMap<string, MetaMerger>,
): Rec {
  const out: Rec = {};
  const keys = new Set([...Object.keys(base), ...Object.keys(ours), ...Object.keys(theirs)]);
  for (const k of keys) {
    if (skip.has(k)) continue;
    const b = base[k];
    const o = ours[k];
    const t = theirs[k];
    let v: unknown;
    if (sameValue(o, b)) v = t;
    else if (sameValue(t, b)) v = o;
    else if (
      depth === 0 &&
      k === 'meta' &&
      o && t && typeof o === 'object' && typeof t === 'object' && !Array.isArray(o) && !Array.isArray(t)
    ) {
      // Module data is owned key by key (reminder, board, diary): merge one level down.
      const bm = b && typeof b === 'object' && !Array.isArray(b) ? (b as Rec) : {};
      v = mergeFields(bm, o as Rec, t as Rec, oursWins, new Set(), depth + 1, metaMergers);
    } else if (depth === 1 && metaMergers.has(k) && o !== undefined && t !== undefined) v = metaMergers.get(k)!(o, t, oursWins);
    else v = oursWins ? o : t;
    if (v !== undefined) out[k] = v;
  }
  return out;
}

/**
 * Merges the texts of two versions that both changed, character by character,
 * through their text states; null when it cannot (the newer text then wins).
 */
export type TextMerger = (ours: Note, theirs: Note) => { text: string; ystate: string } | null;

/**
 * Three-way merge of a note: `base` is the stored version this page last saw,
 * `ours` the page's version, `theirs` what another page stored since. A field
 * changed on one side only takes that side's value; a field changed on both
 * takes the newer record's value (ours on a tie). The text state follows the
 * text it belongs to; `updated` is the newer of the two.
 */
export function mergeNote(
  base: Note | undefined,
  ours: Note,
  theirs: Note,
  mergeText?: TextMerger,
  metaMergers: ReadonlyMap<string, MetaMerger> = NO_MERGERS,
): Note {
  if (!base) return ours.updated >= theirs.updated ? ours : theirs;
  const oursWins = ours.updated >= theirs.updated;
  const merged = mergeFields(base as unknown as Rec, ours as unknown as Rec, theirs as unknown as Rec, oursWins, BOOKKEEPING, 0, metaMergers);
  merged.id = ours.id;
  merged.updated = Math.max(ours.updated, theirs.updated);
  // Both pages typed in the text: the characters of both are kept. A locked
  // text is ciphertext, which only ever goes whole.
  if (
    mergeText &&
    ours.text !== base.text &&
    theirs.text !== base.text &&
    ours.text !== theirs.text &&
    !ours.text.startsWith(LOCK_PREFIX) &&
    !theirs.text.startsWith(LOCK_PREFIX)
  ) {
    const both = mergeText(ours, theirs);
    if (both) {
      merged.text = both.text;
      merged.ystate = both.ystate;
      return merged as unknown as Note;
    }
  }
  const textFrom = sameValue(merged.text, ours.text) && !sameValue(ours.text, theirs.text) ? ours : sameValue(merged.text, theirs.text) ? theirs : ours;
  const ystate = textFrom.ystate ?? (textFrom === ours ? theirs.ystate : ours.ystate);
  if (ystate !== undefined) merged.ystate = ystate;
  return merged as unknown as Note;
}
