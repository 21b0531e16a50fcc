// The normalisation applied to serialised editor content before it is saved
// or compared. Code (fenced blocks and inline spans) is never edited.
import { replaceCodeSpans } from './plain';

const HOLD_RE = /\uE002(\d+)\uE003/g;

/** Splits text into alternating prose and fenced-code chunks (fences belong to the code). */
function splitFences(text: string): { code: boolean; s: string }[] {
  const lines = text.split('\n');
  const out: { code: boolean; s: string[] }[] = [];
  let fence: { ch: string; len: number } | null = null;
  const push = (code: boolean, line: string) => {
    const last = out[out.length - 1];
    if (last && last.code === code) last.s.push(line);
    else out.push({ code, s: [line] });
  };
  for (const line of lines) {
    // container prefixes (quote markers, list indentation) come before a fence
    const m = /^(?:[ \t]*>)*[ \t]*(`{3,}|~{3,})(.*)$/.exec(line);
    if (!fence) {
      if (m && !(m[1][0] === '`' && m[2].includes('`'))) {
        fence = { ch: m[1][0], len: m[1].length };
        push(true, line);
      } else push(false, line);
    } else {
      push(true, line);
      if (m && m[1][0] === fence.ch && m[1].length >= fence.len && !m[2].trim()) fence = null;
    }
  }
  return out.map((c) => ({ code: c.code, s: c.s.join('\n') }));
}

export function normalizeSavedMarkdown(text: string): string {
  const held: string[] = [];
  const hold = (s: string) => `\uE002${held.push(s) - 1}\uE003`;
  let s = splitFences(text.replace(/\uE002|\uE003/g, '\ufffd'))
    .map((c) => (c.code ? hold(c.s) : replaceCodeSpans(c.s, (_content, raw) => hold(raw))))
    .join('\n');
  s = s.replace(/ {2}\n/g, '\n');
  // a title holding a raw emphasis, code or tag character is not one piece
  // of text in the editor (a mark starts or ends inside it), so it stays
  s = s.replace(/\\\[\\\[([^\]\\\n*~`<]*)\\\]\\\]/g, '[[$1]]');
  s = s.replace(/\n{3,}(?=\|)/g, '\n\n');
  s = s.replace(/\|\n{3,}/g, '|\n\n');
  return s.replace(HOLD_RE, (_m, i: string) => held[Number(i)]);
}
