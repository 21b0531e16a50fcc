// The calendar's ranges and labels: the month grid, the week, moving between
// periods, the period title, and what a day cell can show at once. Plain
// calendar dates, so a grid drawn in Kyiv and one drawn in New York agree.
import type { Language } from '../../base/lib/i18n';
import { addDays, daysInMonth, dayKey, dayNumber, localeOfLanguage, weekday, type Day } from './days';
import type { DiaryEvent } from './events';

export type CalendarView = 'day' | 'week' | 'month';

/** Weekday headers, Monday first (translated where shown). */
export const WEEKDAYS_SHORT = ['Пн', 'Вт', 'Ср', 'Чт', 'Пт', 'Сб', 'Нд'] as const;

export const readView = (v: unknown): CalendarView => (v === 'week' || v === 'month' ? v : 'day');

export const SOON_DAYS = [1, 2, 3, 7, 14] as const;
export const readSoonDays = (v: unknown): number => {
  const n = Number(v);
  return (SOON_DAYS as readonly number[]).includes(n) ? n : 2;
};

export const firstOfMonth = (d: Day): Day => ({ y: d.y, m: d.m, d: 1 });
export const mondayOf = (d: Day): Day => addDays(d, -weekday(d));

/** Six weeks from the Monday on or before the month's first day. */
export function monthGrid(month: Day): Day[] {
  const start = mondayOf(firstOfMonth(month));
  return Array.from({ length: 42 }, (_, i) => addDays(start, i));
}

/** The seven days from the Monday on or before `d`. */
export function weekOf(d: Day): Day[] {
  const start = mondayOf(d);
  return Array.from({ length: 7 }, (_, i) => addDays(start, i));
}

/** `n` months later (earlier when negative), on the same day of month or the new month's last. */
export function addMonths(d: Day, n: number): Day {
  const months = d.y * 12 + (d.m - 1) + n;
  const y = Math.floor(months / 12);
  const m = (months % 12) + 1;
  return { y, m, d: Math.min(d.d, daysInMonth(y, m)) };
}

export const sameDay = (a: Day, b: Day): boolean => a.y === b.y && a.m === b.m && a.d === b.d;
export const sameMonth = (a: Day, b: Day): boolean => a.y === b.y && a.m === b.m;

// Formatting a calendar date through Intl needs an instant: noon UTC read in UTC.
function noonUtc(d: Day): Date {
  const t = new Date(Date.UTC(2000, 0, 1, 12));
  t.setUTCFullYear(d.y, d.m - 1, d.d);
  return t;
}
const formats = new Map<string, Intl.DateTimeFormat>();
export function formatDay(d: Day, lang: Language, opts: Intl.DateTimeFormatOptions): string {
  const key = lang + JSON.stringify(opts);
  let f = formats.get(key);
  if (!f) formats.set(key, (f = new Intl.DateTimeFormat(localeOfLanguage(lang), { ...opts, timeZone: 'UTC' })));
  return f.format(noonUtc(d));
}

/** "листопад 2026", "November 2026": the month standing alone. */
export function monthTitle(d: Day, lang: Language): string {
  const name = formatDay(d, lang, { month: 'long' });
  return `${name.charAt(0).toLocaleUpperCase(localeOfLanguage(lang))}${name.slice(1)} ${d.y}`;
}

/** "30 лист. – 5 грудня 2026 р.": the month of the first day only when the week spans two. */
export function weekTitle(d: Day, lang: Language): string {
  const days = weekOf(d);
  const a = days[0]!;
  const b = days[6]!;
  const left = sameMonth(a, b) ? String(a.d) : `${a.d} ${formatDay(a, lang, { month: 'short' })}`;
  return `${left} – ${formatDay(b, lang, { day: 'numeric', month: 'long', year: 'numeric' })}`;
}

export interface CalendarPosition {
  view: CalendarView;
  /** The selected day. */
  day: Day;
  /** The month the small calendar shows (its first day). */
  month: Day;
}

export function periodTitle(p: CalendarPosition, lang: Language): string {
  if (p.view === 'day') return monthTitle(p.month, lang);
  if (p.view === 'week') return weekTitle(p.day, lang);
  return monthTitle(p.day, lang);
}

/** The Back and Forward arrows: the small calendar's month, a week, or a month. */
export function step(p: CalendarPosition, dir: 1 | -1): CalendarPosition {
  if (p.view === 'day') return { ...p, month: addMonths(p.month, dir) };
  const day = p.view === 'week' ? addDays(p.day, 7 * dir) : addMonths(p.day, dir);
  return { ...p, day, month: firstOfMonth(day) };
}

/** Selecting a day; the small calendar follows it. */
export const select = (p: CalendarPosition, day: Day): CalendarPosition => ({ ...p, day, month: firstOfMonth(day) });

/** "Today" has nothing to do in the day view when today and its month are already shown. */
export const atToday = (p: CalendarPosition, today: Day): boolean =>
  p.view === 'day' && sameDay(p.day, today) && sameMonth(p.month, today);

/** The range the view draws occurrences for. */
export function viewRange(p: CalendarPosition): { from: Day; to: Day } {
  if (p.view === 'week') {
    const w = weekOf(p.day);
    return { from: w[0]!, to: w[6]! };
  }
  const grid = monthGrid(p.view === 'month' ? p.day : p.month);
  return { from: grid[0]!, to: grid[41]! };
}

/** A day cell's chips: the first `fit`, and how many are left for "+N". */
export function fitChips<T>(list: readonly T[], fit = 3): { shown: T[]; more: number } {
  return list.length <= fit ? { shown: [...list], more: 0 } : { shown: list.slice(0, fit), more: list.length - fit };
}

/** The small calendar's dots: one per distinct colour and all-day-ness, at most four. */
export function dayDots(events: readonly DiaryEvent[], colourOf: (e: DiaryEvent) => string, max = 4): { color: string; allDay: boolean }[] {
  const seen = new Set<string>();
  const out: { color: string; allDay: boolean }[] = [];
  for (const e of events) {
    const color = colourOf(e);
    const allDay = !e.start;
    const key = `${color}|${allDay}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ color, allDay });
    if (out.length === max) break;
  }
  return out;
}

/** The time an event shows: "09:30–10:45", "09:30", or nothing for all day. */
export const timeRange = (e: Pick<DiaryEvent, 'start' | 'end'>): string => (e.start ? (e.end ? `${e.start}–${e.end}` : e.start) : '');

export const isBefore = (a: Day, b: Day): boolean => dayNumber(a) < dayNumber(b);
export const keysOf = (days: readonly Day[]): string[] => days.map(dayKey);
