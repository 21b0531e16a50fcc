// Small text-level helpers shared by the note format's readers and writers.
/** A password-locked note holds one encrypted envelope as its whole text, marked by this prefix. */
export const LOCK_PREFIX = 'tvlock1:';

/** Characters that a backslash may escape in note text: all ASCII punctuation. */
export const ESCAPABLE = '!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~';

// Windows-1252 characters that HTML substitutes for numeric references 0x80–0x9F.
const C1: Record<number, number> = {
  0x80: 0x20ac, 0x82: 0x201a, 0x83: 0x192, 0x84: 0x201e, 0x85: 0x2026, 0x86: 0x2020, 0x87: 0x2021,
  0x88: 0x2c6, 0x89: 0x2030, 0x8a: 0x160, 0x8b: 0x2039, 0x8c: 0x152, 0x8e: 0x17d, 0x91: 0x2018,
  0x92: 0x2019, 0x93: 0x201c, 0x94: 0x201d, 0x95: 0x2022, 0x96: 0x2013, 0x97: 0x2014, 0x98: 0x2dc,
  0x99: 0x2122, 0x9a: 0x161, 0x9b: 0x203a, 0x9c: 0x153, 0x9e: 0x17e, 0x9f: 0x178,
};

/** Decodes a numeric character reference the way HTML does. */
export function decodeNumericReference(code: number): string {
  if (code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return '\ufffd';
  if (C1[code]) return String.fromCodePoint(C1[code]);
  return String.fromCodePoint(code);
}

const NAMED: Record<string, string> = { nbsp: '\u00a0', lt: '<', gt: '>', amp: '&', quot: '"' };

/**
 * The character references of note text: numeric ones (decimal and
 * hexadecimal) and the few named ones the format uses. Other named entities
 * are not references in note text and stay as typed.
 */
export const CHAR_REF_SOURCE = String.raw`&(?:#[xX]([0-9a-fA-F]{1,6})|#([0-9]{1,7})|(nbsp|lt|gt|amp|quot));`;

/** The text a character reference stands for (arguments as `CHAR_REF_SOURCE` captures them). */
export function decodeCharRef(hex: string | undefined, dec: string | undefined, name: string | undefined): string {
  if (hex !== undefined) return decodeNumericReference(parseInt(hex, 16));
  if (dec !== undefined) return decodeNumericReference(parseInt(dec, 10));
  return NAMED[name as string];
}

// Every ASCII punctuation character can be escaped, as the editor reads it.
const ESCAPE_SOURCE = String.raw`\\([!-/:-@[-\x60{-~])`;
const UNESCAPE_RE = new RegExp(`${ESCAPE_SOURCE}|${CHAR_REF_SOURCE}`, 'g');

/** Turns CR LF and lone CR into LF. */
export function normalizeLineEnds(text: string): string {
  return text.indexOf('\r') < 0 ? text : text.replace(/\r\n?/g, '\n');
}

/**
 * Removes the backslash of every escape and decodes every character
 * reference, in one left-to-right pass: an escaped backslash cannot escape
 * what follows it, and a decoded `&amp;` does not start another reference.
 */
export function unescapeMarkdown(text: string): string {
  if (text.indexOf('\\') < 0 && text.indexOf('&') < 0) return text;
  return text.replace(UNESCAPE_RE, (_m, ch: string | undefined, hex?: string, dec?: string, name?: string) =>
    ch !== undefined ? ch : decodeCharRef(hex, dec, name),
  );
}

const markupPatterns = new Map<string, RegExp>();

/**
 * Reduces inline note text to what a reader sees, in one left-to-right pass:
 * escapes and character references are decoded, and every match of `markup`
 * (a pattern without capture groups) is replaced by what `replace` makes of it
 * (nothing by default). An escaped or encoded markup character is text the
 * user typed, so it stays.
 */
export function stripInlineMarkup(text: string, markup: string, replace: (m: string) => string = () => ''): string {
  let re = markupPatterns.get(markup);
  if (!re) markupPatterns.set(markup, (re = new RegExp(`${ESCAPE_SOURCE}|${CHAR_REF_SOURCE}|${markup}`, 'g')));
  return text.replace(re, (m, ch: string | undefined, hex?: string, dec?: string, name?: string) =>
    ch !== undefined ? ch : hex !== undefined || dec !== undefined || name !== undefined ? decodeCharRef(hex, dec, name) : replace(m),
  );
}

/** Cuts to at most `max` UTF-16 units without leaving half of a surrogate pair. */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = max;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end--;
  return text.slice(0, end);
}

/**
 * Targets of the note links in a text, lower-cased, in order of appearance,
 * duplicates kept. `[[Target|shown]]` links to `target`.
 */
export function linkTargets(text: string): string[] {
  const out: string[] = [];
  const re = /\[\[([^\]\n]+)\]\]/g;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const bar = m[1].indexOf('|');
    out.push((bar < 0 ? m[1] : m[1].slice(0, bar)).trim().toLowerCase());
  }
  return out;
}

/** Pass-through used when a caller does not translate (texts stay Ukrainian). */
export const sameText = (text: string): string => text;
export type Translate = (text: string) => string;
