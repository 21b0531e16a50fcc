// Titles and list excerpts derived from a note's fields.
import { cutText, normalizeLineEnds, sameText, stripInlineMarkup, unescapeMarkdown, type Translate } from './text';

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
const LOCK_PREFIX = 'tvlock1:';
const TITLE_MAX = 100;
const PREVIEW_MAX = 180;

/** The note's own title, else its first non-blank line without heading marks, else "Untitled". */
export function baseTitle(note: TitledNote, opts: TitleOptions = {}): string {
  const own = (note.title ?? '').trim();
  if (own) return own;
  const text = normalizeLineEnds(note.text ?? '');
  let derived = '';
  for (const line of text.split('\n')) {
    // a line that only encodes blanks (`&nbsp;` of an empty paragraph) is blank
    if (!hasText(line)) continue;
    derived = cutText(unescapeMarkdown(line.replace(/^\s*#+\s*/, '')).trim(), TITLE_MAX);
    break;
  }
  return derived || (opts.translate ?? sameText)(UNTITLED);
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
  const lines = text.split('\n').filter(hasText);
  if (!(note.title ?? '').trim()) lines.shift();
  // one pass: an escaped or encoded character is text and is never taken
  // for markup, and markup is never taken for text
  const s = stripInlineMarkup(lines.join('\n'), PREVIEW_MARKUP, (m) => {
    if (!m.startsWith('![')) return '';
    const alt = unescapeMarkdown(PREVIEW_IMAGE_ALT.exec(m)?.[1] ?? '');
    return alt.startsWith('🎙') || alt.startsWith('📎') ? ` ${alt} ` : ` ${tr(IMAGE_PREVIEW)} `;
  });
  return cutText(s.replace(/\s+/g, ' ').trim(), PREVIEW_MAX);
}
