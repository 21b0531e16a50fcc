// Ordered-list markers: numbers, letters (a…z, aa, ab…) and roman numerals.
import type { OrderedType } from './doc';

const ROMAN: [number, string][] = [
  [1000, 'm'], [900, 'cm'], [500, 'd'], [400, 'cd'], [100, 'c'], [90, 'xc'],
  [50, 'l'], [40, 'xl'], [10, 'x'], [9, 'ix'], [5, 'v'], [4, 'iv'], [1, 'i'],
];

export function toRoman(n: number): string {
  let out = '';
  let rest = Math.max(1, Math.floor(n));
  for (const [v, s] of ROMAN) while (rest >= v) {
    out += s;
    rest -= v;
  }
  return out;
}

export function fromRoman(s: string): number | null {
  const lower = s.toLowerCase();
  if (!/^[ivxlcdm]+$/.test(lower)) return null;
  let n = 0;
  let i = 0;
  for (const [v, sym] of ROMAN) while (lower.startsWith(sym, i)) {
    n += v;
    i += sym.length;
  }
  // only the canonical spelling counts, so "iiii" or "vx" are not numerals
  return i === lower.length && toRoman(n) === lower ? n : null;
}

/** 1 → a, 26 → z, 27 → aa, 28 → ab … */
export function toLetters(n: number): string {
  let out = '';
  let rest = Math.max(1, Math.floor(n));
  while (rest > 0) {
    rest--;
    out = String.fromCharCode(97 + (rest % 26)) + out;
    rest = Math.floor(rest / 26);
  }
  return out;
}

export function fromLetters(s: string): number {
  let n = 0;
  for (const ch of s.toLowerCase()) n = n * 26 + (ch.charCodeAt(0) - 96);
  return n;
}

export interface OrderedMarker {
  value: number;
  type: OrderedType;
}

/**
 * Reads an ordered-list marker (without its `.` or `)`). `within` is the style
 * of the list it would continue: inside a letter list `i` is a letter, inside
 * a roman list it is one.
 */
export function readOrderedMarker(marker: string, within?: OrderedType): OrderedMarker | null {
  if (/^\d{1,9}$/.test(marker)) return within && within !== '1' ? null : { value: Number(marker), type: null };
  const upper = /^[A-Z]{1,16}$/.test(marker);
  if (!upper && !/^[a-z]{1,16}$/.test(marker)) return null;
  const romanType: OrderedType = upper ? 'I' : 'i';
  const letterType: OrderedType = upper ? 'A' : 'a';
  if (within === romanType || (!within && (marker.length > 1 || /^[iI]$/.test(marker)))) {
    const r = fromRoman(marker);
    if (r !== null) return { value: r, type: romanType };
    if (within === romanType) return null;
  }
  if (marker.length <= 2 && (!within || within === letterType)) return { value: fromLetters(marker), type: letterType };
  return null;
}

export function writeOrderedMarker(n: number, type: OrderedType): string {
  switch (type) {
    case 'a':
      return toLetters(n);
    case 'A':
      return toLetters(n).toUpperCase();
    case 'i':
      return toRoman(n);
    case 'I':
      return toRoman(n).toUpperCase();
    default:
      return String(Math.max(0, Math.floor(n)));
  }
}
