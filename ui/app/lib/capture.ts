// The quick capture's text rules: what the page was started with, and how a
// captured text becomes a title and a body.

export const TITLE_MAX = 120;

const trim = (s: string) => s.replace(/^[\s\u00a0\ufeff]+|[\s\u00a0\ufeff]+$/gu, '');

/** `title`, `text` and `url` of the address, blanks and repeats dropped; null when nothing asks for a capture. */
export function startCapture(search: string): string | null {
  const params = new URLSearchParams(search);
  const kept: string[] = [];
  for (const key of ['title', 'text', 'url']) {
    const v = params.get(key);
    if (v !== null && trim(v) && !kept.includes(v)) kept.push(v);
  }
  if (!params.has('capture') && !kept.length) return null;
  return kept.join('\n');
}

/** The first line (trimmed, at most 120 characters) is the title; the rest, trimmed, the text. */
export function splitCapture(raw: string): { title: string; text: string } | null {
  const all = trim(raw.replace(/\r\n?/g, '\n'));
  if (!all) return null;
  const nl = all.indexOf('\n');
  const first = nl < 0 ? all : all.slice(0, nl);
  const rest = nl < 0 ? '' : all.slice(nl + 1);
  return { title: Array.from(trim(first)).slice(0, TITLE_MAX).join(''), text: trim(rest) };
}
