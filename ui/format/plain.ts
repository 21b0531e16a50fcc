// Reduction of note text to plain text (copy as text, TXT export).
import { normalizeLineEnds, unescapeMarkdown } from './text';

// Private-use characters mark the places where code was taken out, so that no
// later step can touch code content.
const HOLD_OPEN = '\uE000';
const HOLD_CLOSE = '\uE001';
const HOLD_RE = /\uE000(\d+)\uE001/g;

export const IMAGE_SOURCE = String.raw`!\[(?:\\.|[^\]\\\n])*\]\((?:[^()\s]|\([^()\s]*\))*(?:[ \t]+"(?:\\.|[^"\\\n])*")?\)`;
const IMAGE_LINE_RE = new RegExp(String.raw`^[ \t]*${IMAGE_SOURCE}[ \t]*$`, 'gm');
const IMAGE_RE = new RegExp(String.raw`[ \t]?${IMAGE_SOURCE}`, 'g');

/** Splits a table row at its unescaped pipes (an escaped one stays `\|` inside the cell). */
export function splitTableRow(line: string): string[] {
  let s = line.trim();
  if (s.startsWith('|')) s = s.slice(1);
  if (s.endsWith('|') && !isEscapedAt(s, s.length - 1)) s = s.slice(0, -1);
  const cells: string[] = [];
  let cur = '';
  for (let i = 0; i < s.length; i++) {
    const ch = s[i];
    if (ch === '\\' && i + 1 < s.length) {
      cur += ch + s[i + 1];
      i++;
    } else if (ch === '|') {
      cells.push(cur.trim());
      cur = '';
    } else cur += ch;
  }
  cells.push(cur.trim());
  return cells;
}

function isEscapedAt(s: string, i: number): boolean {
  let n = 0;
  for (let j = i - 1; j >= 0 && s[j] === '\\'; j--) n++;
  return n % 2 === 1;
}

/** Finds inline code spans (matching backtick runs on one line) and hands their content to `take`. */
export function replaceCodeSpans(text: string, take: (content: string, raw: string) => string): string {
  // Every save of a note runs this over its whole text, so the stretches
  // between backslashes and backticks are copied in one piece.
  const special = /[\\`]/g;
  let out = '';
  let copied = 0;
  let i = 0;
  while (i < text.length) {
    special.lastIndex = i;
    const found = special.exec(text);
    if (!found) break;
    i = found.index;
    if (text[i] === '\\') {
      // an escaped character is never the start of a span
      i += 2;
      continue;
    }
    let n = 0;
    while (text[i + n] === '`') n++;
    // Look for a closing run of exactly n backticks on the same line.
    let j = i + n;
    let close = -1;
    while (j < text.length && text[j] !== '\n') {
      if (text[j] === '`') {
        let m = 0;
        while (text[j + m] === '`') m++;
        if (m === n) {
          close = j;
          break;
        }
        j += m;
      } else j++;
    }
    if (close < 0) {
      i += n;
      continue;
    }
    let content = text.slice(i + n, close);
    if (content.length > 1 && content.startsWith(' ') && content.endsWith(' ') && /[^ ]/.test(content)) {
      content = content.slice(1, -1);
    }
    out += text.slice(copied, i) + take(content, text.slice(i, close + n));
    i = close + n;
    copied = i;
  }
  return out + text.slice(copied);
}

export function plainTextOf(input: string): string {
  const held: string[] = [];
  const hold = (s: string): string => `${HOLD_OPEN}${held.push(s) - 1}${HOLD_CLOSE}`;

  // Fenced code blocks: the fences go, the content is kept verbatim.
  const lines = normalizeLineEnds(input).split('\n');
  const kept: string[] = [];
  for (let i = 0; i < lines.length; i++) {
    if (!lines[i].startsWith('```')) {
      kept.push(lines[i]);
      continue;
    }
    let j = i + 1;
    while (j < lines.length && !lines[j].startsWith('```')) j++;
    kept.push(hold(lines.slice(i + 1, j).join('\n')));
    i = j;
  }
  let s = replaceCodeSpans(kept.join('\n'), (content) => hold(content));

  s = s.replace(IMAGE_LINE_RE, '').replace(IMAGE_RE, '');

  s = s.replace(/^\|[|:\- \t]*$\n?/gm, (row) => (/-{3}/.test(row) ? '' : row));
  s = s.replace(/^\|.*\|[ \t]*$/gm, (row) => splitTableRow(row).join('\t'));

  s = s.replace(/^[ \t]{0,3}#{1,6}(?=[ \t]|$)[ \t]*/gm, '').replace(/^(?:> ?)+/gm, '');
  s = s.replace(/^([ \t]*)[-*+][ \t]+\[([ xX])\][ \t]+/gm, (_m, indent: string, mark: string) =>
    `${indent}${mark === ' ' ? '☐' : '☑'} `,
  );

  s = s.replace(/\[\[([^\]\n]+)\]\]/g, '$1');
  s = s.replace(/(?<![\\!])\[((?:\\.|[^\]\\\n])*)\]\(([^()\s]*)(?:[ \t]+"(?:\\.|[^"\\\n])*")?\)/g,
    (_m, label: string, url: string) => (label === url ? url : `${label} (${url})`),
  );

  s = s.replace(/\*\*([^\n]+?)\*\*/g, '$1').replace(/~~([^\n]+?)~~/g, '$1');
  s = s.replace(/(?<![*\\])\*([^*\n]+)\*/g, '$1');

  s = unescapeMarkdown(s);
  s = s.replace(/[ \t\u00a0]+$/gm, '').replace(/\n{3,}/g, '\n\n').trim();
  return s.replace(HOLD_RE, (_m, i: string) => held[Number(i)]);
}
