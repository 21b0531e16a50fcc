// Day keys, day-page ids and the ways a day is written. Dates here are plain
// calendar dates (year, month, day) with no time of day and no time zone:
// a day page belongs to a date, not to an instant, so a page made in Kyiv
// stays the same day when it is opened in New York.
import type { Language } from '../../base/lib/i18n';

export interface Day {
  y: number;
  /** 1–12 */
  m: number;
  /** 1–31 */
  d: number;
}

const KEY = /^(\d{4})-(\d{2})-(\d{2})/;
const pad2 = (n: number) => String(n).padStart(2, '0');

export const isLeap = (y: number): boolean => (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;

export function daysInMonth(y: number, m: number): number {
  return m === 2 ? (isLeap(y) ? 29 : 28) : [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1]!;
}

export const isDay = (d: Day): boolean =>
  Number.isInteger(d.y) && Number.isInteger(d.m) && Number.isInteger(d.d) &&
  d.y >= 1 && d.y <= 9999 && d.m >= 1 && d.m <= 12 && d.d >= 1 && d.d <= daysInMonth(d.y, d.m);

export const dayKey = (d: Day): string => `${String(d.y).padStart(4, '0')}-${pad2(d.m)}-${pad2(d.d)}`;

/** The day a text begins with, when it begins with a key of a real date. */
export function leadingDay(text: string): Day | null {
  const m = KEY.exec(text);
  if (!m) return null;
  const day = { y: Number(m[1]), m: Number(m[2]), d: Number(m[3]) };
  return isDay(day) ? day : null;
}

/** A whole text that is exactly a day key of a real date. */
export function parseDayKey(text: string): Day | null {
  return text.length === 10 ? leadingDay(text) : null;
}

/** The local calendar date of an instant on this device. */
export const localDay = (at: Date): Day => ({ y: at.getFullYear(), m: at.getMonth() + 1, d: at.getDate() });

// Day numbers count days since 1970-01-01, so that differences and weekdays
// are plain integer arithmetic, free of the device's time zone. The
// conversions are the proleptic Gregorian civil-date formulas: no Date
// objects, as calendars convert many days at a time.
export function dayNumber(d: Day): number {
  const y = d.m <= 2 ? d.y - 1 : d.y;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (d.m + (d.m > 2 ? -3 : 9)) + 2) / 5) + d.d - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146_097 + doe - 719_468;
}

export function fromDayNumber(n: number): Day {
  const z = n + 719_468;
  const era = Math.floor(z / 146_097);
  const doe = z - era * 146_097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36_524) - Math.floor(doe / 146_096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const m = mp < 10 ? mp + 3 : mp - 9;
  return { y: yoe + era * 400 + (m <= 2 ? 1 : 0), m, d };
}

export const addDays = (d: Day, n: number): Day => fromDayNumber(dayNumber(d) + n);

/** Monday = 0 … Sunday = 6. */
export const weekday = (d: Day): number => (((dayNumber(d) + 3) % 7) + 7) % 7;

export const compareDays = (a: Day, b: Day): number => dayNumber(a) - dayNumber(b);

// ---- Day pages ---------------------------------------------------------

export const DAY_PAGE_PREFIX = 'diary-';

export const dayPageId = (d: Day): string => DAY_PAGE_PREFIX + dayKey(d);

export function dayOfPageId(id: string): Day | null {
  return id.startsWith(DAY_PAGE_PREFIX) ? parseDayKey(id.slice(DAY_PAGE_PREFIX.length)) : null;
}

export const localeOfLanguage = (lang: Language): string => (lang === 'uk' ? 'uk-UA' : 'en-GB');

// Formatting a calendar date through Intl needs an instant; noon UTC read in
// UTC is that date everywhere.
// Date.UTC reads years 0–99 as 1900–1999; setting the full year does not.
function noonUtc(d: Day): Date {
  const t = new Date(Date.UTC(2000, 0, 1, 12));
  t.setUTCFullYear(d.y, d.m - 1, d.d);
  return t;
}
const weekdayFormats = new Map<string, Intl.DateTimeFormat>();
function weekdayFormat(locale: string): Intl.DateTimeFormat {
  let f = weekdayFormats.get(locale);
  if (!f) weekdayFormats.set(locale, (f = new Intl.DateTimeFormat(locale, { weekday: 'long', timeZone: 'UTC' })));
  return f;
}

/** The weekday's full name as the platform writes it ("пʼятниця", "Friday"). */
export const weekdayName = (d: Day, lang: Language): string => weekdayFormat(localeOfLanguage(lang)).format(noonUtc(d));

/** The stored title of a new day page: the key and the weekday in the creator's language. */
export const dayTitle = (d: Day, lang: Language): string => `${dayKey(d)}, ${weekdayName(d, lang)}`;

/** The date as people of the language write it: 27.11.2026 or 27/11/2026. */
export function dayText(d: Day, lang: Language): string {
  const sep = lang === 'uk' ? '.' : '/';
  return [pad2(d.d), pad2(d.m), String(d.y).padStart(4, '0')].join(sep);
}

// The three apostrophes Ukrainian is typed with; the platform writes U+02BC.
const APOSTROPHES = /['\u2019\u02BC]/g;
const sameWord = (a: string, b: string) => a.replace(APOSTROPHES, "'") === b.replace(APOSTROPHES, "'");
const TITLE_WORD = /^, (\p{L}+(?:['\u2019]\p{L}+)?)$/u;

/**
 * How a day page's title reads in the interface language. A title still in
 * the form the diary gave it has its weekday shown in the reader's language;
 * any other wording the user chose is kept, and only the leading date is
 * written the reader's way.
 */
export function diaryTitleForDisplay(title: string, lang: Language): string {
  const day = leadingDay(title);
  if (!day) return title;
  let rest = title.slice(10);
  const w = TITLE_WORD.exec(rest);
  if (w && (sameWord(w[1]!, weekdayName(day, 'uk')) || sameWord(w[1]!, weekdayName(day, 'en')))) {
    rest = `, ${weekdayName(day, lang)}`;
  }
  return dayText(day, lang) + rest;
}

// ---- The folder tree of years and months -------------------------------

/** The name the diary folder is stored under, whatever the interface language. */
export const DIARY_FOLDER_NAME = 'Щоденник';
export const DIARY_ROOT_ID = 'diary-root';

// Year and month folders are named and identified by their number alone, so
// that two devices in different languages make the same folder (same id,
// same name) and a sync never leaves two "November"s side by side.
export const yearFolderId = (y: number): string => `diary-y${String(y).padStart(4, '0')}`;
export const monthFolderId = (y: number, m: number): string => `diary-m${String(y).padStart(4, '0')}-${pad2(m)}`;
export const yearFolderName = (y: number): string => String(y).padStart(4, '0');
export const monthFolderName = (y: number, m: number): string => `${String(y).padStart(4, '0')}-${pad2(m)}`;

export function parseYearFolderName(name: string): number | null {
  return /^\d{4}$/.test(name) && Number(name) >= 1 ? Number(name) : null;
}

export function parseMonthFolderName(name: string): { y: number; m: number } | null {
  const x = /^(\d{4})-(\d{2})$/.exec(name);
  if (!x) return null;
  const y = Number(x[1]);
  const m = Number(x[2]);
  return y >= 1 && m >= 1 && m <= 12 ? { y, m } : null;
}

/** A month folder as shown: "листопад 2026", "November 2026". */
export function monthLabel(y: number, m: number, lang: Language): string {
  const name = new Intl.DateTimeFormat(localeOfLanguage(lang), { month: 'long', timeZone: 'UTC' }).format(noonUtc({ y, m, d: 1 }));
  return `${name} ${y}`;
}

/** How a date field shows a day: DD.MM.YYYY. */
export const dateFieldText = (d: Day): string => `${pad2(d.d)}.${pad2(d.m)}.${String(d.y).padStart(4, '0')}`;

/**
 * What a date field shows while typing: digits with the dots put in for the
 * user, a dot after two digits of the day and of the month. A dot (or slash,
 * dash, blank) typed after one digit closes that part early, so "1.2." works.
 */
export function dateFieldTyping(raw: string): string {
  const parts: string[] = [''];
  for (const ch of raw) {
    const last = parts.length - 1;
    if (ch >= '0' && ch <= '9') {
      if (last < 2 && parts[last]!.length === 2) parts.push('');
      const at = parts.length - 1;
      if (at === 2 && parts[2]!.length === 4) break;
      parts[at] += ch;
    } else if ('./- '.includes(ch) && last < 2 && parts[last]!.length > 0) parts.push('');
  }
  return parts.join('.');
}

/** The day a date field's text names (D.M.YYYY, one or two digits for day and month), or null. */
export function parseDateField(text: string): Day | null {
  const m = /^\s*(\d{1,2})\.(\d{1,2})\.(\d{4})\s*$/.exec(text);
  if (!m) return null;
  const day = { y: Number(m[3]), m: Number(m[2]), d: Number(m[1]) };
  return isDay(day) ? day : null;
}
