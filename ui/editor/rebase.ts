// Typing that the editor has not yet handed to the store, carried over onto a
// text that replaced the note's text meanwhile. Without it the editor would
// either drop the typing (taking the new text) or drop the other change (saving
// its own older text over it).

/** The one stretch where two texts differ: a[from, toA) became b[from, toB). */
export interface Region {
  from: number;
  toA: number;
  toB: number;
}

export function diffRegion(a: string, b: string): Region | null {
  if (a === b) return null;
  const min = Math.min(a.length, b.length);
  let from = 0;
  while (from < min && a.charCodeAt(from) === b.charCodeAt(from)) from++;
  let toA = a.length;
  let toB = b.length;
  while (toA > from && toB > from && a.charCodeAt(toA - 1) === b.charCodeAt(toB - 1)) {
    toA--;
    toB--;
  }
  // never split a surrogate pair
  if (from > 0 && isHigh(a.charCodeAt(from - 1))) from--;
  if (toA < a.length && isLow(a.charCodeAt(toA))) {
    toA++;
    toB++;
  }
  return { from, toA, toB };
}

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/**
 * `base` changed into `mine` here and into `theirs` elsewhere; the result holds
 * both changes. Where both touched the same stretch, their text is kept whole
 * and what was typed here is inserted in front of it: nothing anyone wrote is
 * dropped, at worst a deletion made here is not repeated.
 */
export function rebaseText(base: string, mine: string, theirs: string): string {
  const m = diffRegion(base, mine);
  if (!m) return theirs;
  const t = diffRegion(base, theirs);
  if (!t) return mine;
  const typed = mine.slice(m.from, m.toB);
  if (m.toA <= t.from) return theirs.slice(0, m.from) + typed + theirs.slice(m.toA);
  if (m.from >= t.toA) {
    const shift = t.toB - t.toA;
    return theirs.slice(0, m.from + shift) + typed + theirs.slice(m.toA + shift);
  }
  const at = Math.min(m.from, t.from);
  return theirs.slice(0, at) + typed + theirs.slice(at);
}
