// Small text-level helpers shared by the note format's readers and writers.

/** Characters that a backslash may escape in note text. */
export const ESCAPABLE = '\\`*_{}[]()#+-.!|~>';

const UNESCAPE_RE = /\\([\\`*_{}[\]()#+\-.!|~>])|&(nbsp|lt|gt|amp|quot);/g;
const ENTITY: Record<string, string> = { nbsp: '\u00a0', lt: '<', gt: '>', amp: '&', quot: '"' };

/** Turns CR LF and lone CR into LF. */
export function normalizeLineEnds(text: string): string {
  return text.indexOf('\r') < 0 ? text : text.replace(/\r\n?/g, '\n');
}

/**
 * Removes the backslash of every escape and decodes the five entities, in one
 * left-to-right pass: an escaped backslash cannot escape what follows it.
 */
export function unescapeMarkdown(text: string): string {
  return text.replace(UNESCAPE_RE, (_m, ch: string | undefined, ent: string | undefined) =>
    ch !== undefined ? ch : ENTITY[ent as string],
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
