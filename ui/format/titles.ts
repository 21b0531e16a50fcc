// Titles and list excerpts derived from a note's fields.
import { cutText, LOCK_PREFIX, normalizeLineEnds, sameText, stripInlineMarkup, unescapeMarkdown, type Translate } from './text';

/** The fields of a note that titles and previews look at. */
export interface TitledNote {
  title?: string | null;
  text?: string | null;
  meta?: { diary?: unknown } | null;
}

export interface TitleOptions {
  /** Looks up the English text when the interface is English; Ukrainian is kept otherwise. */
  translate?: Translate;
  /** Conversion applied to the titles of diary day pages (date format, weekday language). */
  diaryTitle?: (title: string) => string;
}

export const UNTITLED = 'Без назви';
export const LOCKED_PREVIEW = '🔒 Нотатка заблокована паролем';
export const IMAGE_PREVIEW = '[картинка]';
const TITLE_MAX = 100;
const PREVIEW_MAX = 180;

/** The note's own title, else its first non-blank line without heading marks, else "Untitled". */
export function baseTitle(note: TitledNote, opts: TitleOptions = {}): string {
  const own = (note.title ?? '').trim();
  if (own) return own;
  const untitled = (opts.translate ?? sameText)(UNTITLED);
  // A locked note's first line is its encrypted envelope, which names nothing.
  if ((note.text ?? '').startsWith(LOCK_PREFIX)) return untitled;
  const text = normalizeLineEnds(note.text ?? '');
  let derived = '';
  for (const line of text.split('\n')) {
    // a line that only encodes blanks (`&nbsp;` of an empty paragraph) is blank
    if (!hasText(line)) continue;
    derived = cutText(unescapeMarkdown(line.replace(/^\s*#+\s*/, '')).trim(), TITLE_MAX);
    break;
  }
  return derived || untitled;
}

/** The title shown in lists, tabs and dialogs; day pages get the diary's date wording. */
export function displayTitle(note: TitledNote, opts: TitleOptions = {}): string {
  const base = baseTitle(note, opts);
  if (note.meta && note.meta.diary !== undefined && note.meta.diary !== null && opts.diaryTitle) {
    return opts.diaryTitle(base);
  }
  return base;
}

const hasText = (line: string) => /\S/.test(line) && /\S/.test(unescapeMarkdown(line));

const PREVIEW_IMAGE = String.raw`!\[(?:\\.|[^\]\\])*\]\((?:[^()\s]|\([^()\s]*\))*(?:\s+"(?:\\.|[^"\\])*")?\)`;
const PREVIEW_IMAGE_ALT = /^!\[((?:\\.|[^\]\\])*)\]/;
// A heading marker at a line start. The writer leaves a `#` elsewhere as
// typed (`C#`), so only this one is markup.
export const HEADING_MARK_SOURCE = String.raw`(?<![^\n])[ \t]*(?:>[ \t]?)*#{1,6}(?=[ \t\n]|$)`;
// images, task boxes, note-link brackets, heading marks and the markup
// characters the preview leaves out (their typed forms are always escaped)
const PREVIEW_MARKUP = String.raw`${PREVIEW_IMAGE}|\[[ xX]\]|\[\[|\]\]|${HEADING_MARK_SOURCE}|[>*\x60~]`;

/** The one-line excerpt shown under a note's title in lists. */
export function listPreview(note: TitledNote, opts: TitleOptions = {}): string {
  const tr = opts.translate ?? sameText;
  const text = normalizeLineEnds(note.text ?? '');
  if (text.startsWith(LOCK_PREFIX)) return tr(LOCKED_PREVIEW);
  const skipFirst = !(note.title ?? '').trim();
  // The list redraws a note's row on every save, and a long note would be
  // stripped whole for a line of 180 characters. Markup here stays within a
  // line (an image title could span two, but one reaching past the window
  // would be thousands of characters long), so the excerpt of the first lines
  // is the excerpt of the whole once it is longer than the cut; the window
  // grows until it is, or the text ends.
  for (let window = 2048; ; window *= 4) {
    const { lines, all } = textLines(text, window, skipFirst);
    const s = excerpt(lines, tr);
    if (all || s.length > PREVIEW_MAX) return cutText(s, PREVIEW_MAX);
  }
}

/** The non-blank lines of `text` from its start, about `window` characters' worth; `all` when none is left out. */
function textLines(text: string, window: number, skipFirst: boolean): { lines: string[]; all: boolean } {
  const lines: string[] = [];
  let size = 0;
  let skip = skipFirst;
  for (let at = 0; at <= text.length; ) {
    if (size >= window) return { lines, all: false };
    let end = text.indexOf('\n', at);
    if (end < 0) end = text.length;
    const line = text.slice(at, end);
    at = end + 1;
    if (!hasText(line)) continue;
    if (skip) {
      skip = false;
      continue;
    }
    lines.push(line);
    size += line.length + 1;
  }
  return { lines, all: true };
}

function excerpt(lines: string[], tr: Translate): string {
  // one pass: an escaped or encoded character is text and is never taken
  // for markup, and markup is never taken for text
  const s = stripInlineMarkup(lines.join('\n'), PREVIEW_MARKUP, (m) => {
    if (!m.startsWith('![')) return '';
    const alt = unescapeMarkdown(PREVIEW_IMAGE_ALT.exec(m)?.[1] ?? '');
    return alt.startsWith('🎙') || alt.startsWith('📎') ? ` ${alt} ` : ` ${tr(IMAGE_PREVIEW)} `;
  });
  return s.replace(/\s+/g, ' ').trim();
}
