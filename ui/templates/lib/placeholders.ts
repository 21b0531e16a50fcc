// Template placeholders: {{дата}}/{{date}}, {{час}}/{{time}} and
// {{назва}}/{{name}}, in any case and with blanks inside the braces. Pure, so
// the date forms of both interface locales can be checked in Node.

export type PlaceholderKind = 'date' | 'time' | 'name';

const WORDS: Readonly<Record<string, PlaceholderKind>> = {
  дата: 'date',
  date: 'date',
  час: 'time',
  time: 'time',
  назва: 'name',
  name: 'name',
};

const BODY = '\\{\\{\\s*(дата|date|час|time|назва|name)\\s*\\}\\}';

/** Every placeholder; a fresh expression each time, because global ones keep their position. */
function placeholders(): RegExp {
  return new RegExp(BODY, 'giu');
}

function kindOf(word: string): PlaceholderKind {
  return WORDS[word.toLowerCase()] ?? 'name';
}

export interface FillContext {
  /** The name typed in the picker (may be empty). */
  name: string;
  /** The moment the note is made from the template. */
  now: Date;
  /** The interface locale, `uk-UA` or `en-GB`. */
  locale: string;
}

const dateFormats = new Map<string, Intl.DateTimeFormat>();
const timeFormats = new Map<string, Intl.DateTimeFormat>();

/** The short date of the locale with a four-digit year: 27.11.2026 in Ukrainian, 27/11/2026 in British English. */
export function dateText(now: Date, locale: string): string {
  let f = dateFormats.get(locale);
  if (!f) dateFormats.set(locale, (f = new Intl.DateTimeFormat(locale, { day: '2-digit', month: '2-digit', year: 'numeric' })));
  return f.format(now);
}

/** Hours and minutes, two digits each, on a 24-hour clock. */
export function timeText(now: Date, locale: string): string {
  let f = timeFormats.get(locale);
  if (!f) timeFormats.set(locale, (f = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })));
  return f.format(now);
}

export function fillPlaceholders(text: string, ctx: FillContext): string {
  // Worked out once per text, not per occurrence.
  let date: string | undefined;
  let time: string | undefined;
  return String(text ?? '').replace(placeholders(), (_whole, word: string) => {
    switch (kindOf(word)) {
      case 'date':
        return (date ??= dateText(ctx.now, ctx.locale));
      case 'time':
        return (time ??= timeText(ctx.now, ctx.locale));
      default:
        return ctx.name;
    }
  });
}

/** The text with every placeholder (and the blanks before it) taken out. */
export function stripPlaceholders(text: string): string {
  return String(text ?? '').replace(new RegExp('\\s*' + BODY, 'giu'), '');
}

/** Markdown marks that say nothing in a one-line summary. */
const MARKS = /[#>*`~|\-[\]]+/g;

/** A one-line summary of a template's text for the picker: placeholders and marks gone, at most 90 characters. */
export function templateSummary(text: string): string {
  const flat = stripPlaceholders(text).replace(MARKS, ' ').replace(/\s+/gu, ' ').trim();
  // By characters, so an emoji at the cut is not split in half.
  return Array.from(flat).slice(0, 90).join('');
}
