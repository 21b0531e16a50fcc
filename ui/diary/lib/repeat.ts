// Repeat rules of our own events and their expansion over a range of days.
//
// Every rule is solved arithmetically: the n-th occurrence of a series is
// computed from its first day, never found by walking the calendar, so a
// daily event with a count of 10,000 or a range of many years costs only the
// occurrences that fall inside the range.
//
// A day of month that a month lacks falls on that month's last day: a
// monthly series from 31 January meets 29 February, 31 March and 30 April;
// a yearly one from 29 February meets 28 February in common years.
import { addDays, dayNumber, daysInMonth, fromDayNumber, parseDayKey, weekday, type Day } from './days';
import type { DiaryEvent } from './events';

export type RepeatRule = Pick<DiaryEvent, 'repeat' | 'every' | 'weekdays' | 'until' | 'count'>;

const interval = (r: RepeatRule) => Math.max(1, Math.floor(r.every ?? 1) || 1);
const clampDay = (y: number, m: number, d: number): Day => ({ y, m, d: Math.min(d, daysInMonth(y, m)) });

/** The sorted, distinct weekdays of a weekly rule (Monday = 0), or none. */
function weekdaysOf(r: RepeatRule): number[] | null {
  if (r.repeat !== 'weekly' || !Array.isArray(r.weekdays)) return null;
  const days = [...new Set(r.weekdays.filter((d) => Number.isInteger(d) && d >= 0 && d <= 6))].sort((a, b) => a - b);
  return days.length ? days : null;
}

/**
 * The day of occurrence number `n` (0 = the first day) of a repeating series,
 * before `until` and `count` are applied; null when the rule cannot repeat.
 * Occurrence numbers grow with the date.
 */
function nth(r: RepeatRule, first: Day, n: number): Day | null {
  if (n === 0) return first;
  const i = interval(r);
  switch (r.repeat) {
    case 'daily':
      return addDays(first, n * i);
    case 'weekly': {
      const wds = weekdaysOf(r);
      if (!wds) return addDays(first, n * 7 * i);
      // The first day, then the chosen weekdays later in its own week, then
      // every chosen weekday of every i-th week after it.
      const wf = weekday(first);
      const monday = dayNumber(first) - wf;
      const inFirstWeek = wds.filter((d) => d > wf);
      if (n <= inFirstWeek.length) return fromDayNumber(monday + inFirstWeek[n - 1]!);
      const k = n - inFirstWeek.length - 1;
      const week = Math.floor(k / wds.length) + 1;
      return fromDayNumber(monday + week * 7 * i + wds[k % wds.length]!);
    }
    case 'monthly': {
      const months = first.y * 12 + (first.m - 1) + n * i;
      return clampDay(Math.floor(months / 12), (months % 12) + 1, first.d);
    }
    case 'yearly':
      return clampDay(first.y + n * i, first.m, first.d);
    default:
      return null;
  }
}

/** The number of the first occurrence on or after `day` (ignoring the end), by the rule's own arithmetic. */
function firstIndexFrom(r: RepeatRule, first: Day, day: Day): number {
  const gap = dayNumber(day) - dayNumber(first);
  if (gap <= 0) return 0;
  const i = interval(r);
  let n: number;
  switch (r.repeat) {
    case 'daily':
      n = Math.ceil(gap / i);
      break;
    case 'weekly': {
      const wds = weekdaysOf(r);
      if (!wds) {
        n = Math.ceil(gap / (7 * i));
        break;
      }
      const wf = weekday(first);
      const inFirstWeek = wds.filter((d) => d > wf).length;
      const weeks = Math.floor((dayNumber(day) - (dayNumber(first) - wf)) / 7);
      const cycles = Math.floor(weeks / i);
      // Start from the beginning of the last i-th week at or before the day.
      n = cycles === 0 ? 0 : 1 + inFirstWeek + (cycles - 1) * wds.length;
      break;
    }
    case 'monthly':
      n = Math.max(0, Math.floor(((day.y - first.y) * 12 + (day.m - first.m)) / i) - 1);
      break;
    case 'yearly':
      n = Math.max(0, Math.floor((day.y - first.y) / i) - 1);
      break;
    default:
      return 0;
  }
  // The estimate is at or just before the answer; step over the few left.
  const target = dayNumber(day);
  while (n > 0 && dayNumber(nth(r, first, n)!) >= target) n--;
  while (dayNumber(nth(r, first, n)!) < target) n++;
  return n;
}

/** Last occurrence number the end of the series allows, or Infinity. */
function lastIndex(r: RepeatRule): number {
  return typeof r.count === 'number' && r.count >= 1 ? Math.floor(r.count) - 1 : Infinity;
}

function untilDay(r: RepeatRule): Day | null {
  return typeof r.until === 'string' ? parseDayKey(r.until) : null;
}

/**
 * The days of a series inside `from`…`to` (both included), the first day
 * included when it lies there. A series without a repeat has its first day
 * only.
 */
export function expandDays(r: RepeatRule, first: Day, from: Day, to: Day): Day[] {
  const lo = dayNumber(from);
  let hi = dayNumber(to);
  const until = untilDay(r);
  if (!r.repeat || !nth(r, first, 1)) {
    const f = dayNumber(first);
    return f >= lo && f <= hi ? [first] : [];
  }
  if (until) hi = Math.min(hi, Math.max(dayNumber(until), dayNumber(first)));
  const out: Day[] = [];
  if (hi < lo) return out;
  const last = lastIndex(r);
  for (let n = firstIndexFrom(r, first, from); n <= last; n++) {
    const d = nth(r, first, n)!;
    const dn = dayNumber(d);
    if (dn > hi) break;
    if (dn >= lo) out.push(d);
  }
  return out;
}

/** Whether a series started on `first` has an occurrence on `day` after it. */
export function occursOn(r: RepeatRule, first: Day, day: Day): boolean {
  if (!r.repeat || dayNumber(day) <= dayNumber(first)) return false;
  return expandDays(r, first, day, day).length === 1;
}

// ---- Instants in the event's own time zone ------------------------------

const offsetFormats = new Map<string, Intl.DateTimeFormat>();

/** The zone's offset from UTC (ms) at an instant. */
export function zoneOffset(at: number, timeZone: string): number {
  let f = offsetFormats.get(timeZone);
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone,
      hourCycle: 'h23',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
      second: 'numeric',
    });
    offsetFormats.set(timeZone, f);
  }
  const p: Record<string, number> = {};
  for (const part of f.formatToParts(new Date(at))) if (part.type !== 'literal') p[part.type] = Number(part.value);
  const wall = new Date(Date.UTC(2000, 0, 1, p.hour, p.minute, p.second));
  wall.setUTCFullYear(p.year!, p.month! - 1, p.day!);
  return wall.getTime() - (at - (((at % 1000) + 1000) % 1000));
}

/**
 * The instant at which a day's wall-clock time `HH:MM` happens in a zone.
 * A time that the zone skips when its clocks go forward happens as many
 * minutes after the jump as it would have after the last valid time; a time
 * that happens twice when they go back is its first passing.
 */
export function zonedInstant(day: Day, time: string, timeZone: string): number {
  const [h, m] = time.split(':').map(Number) as [number, number];
  const wall = new Date(Date.UTC(2000, 0, 1, h, m));
  wall.setUTCFullYear(day.y, day.m - 1, day.d);
  const w = wall.getTime();
  const before = zoneOffset(w - 86_400_000, timeZone);
  const after = zoneOffset(w + 86_400_000, timeZone);
  if (before === after) return w - before;
  const a = w - before;
  const b = w - after;
  // Earlier offset gives the right wall time: the first passing (or the only one).
  if (zoneOffset(a, timeZone) === before) return a;
  if (zoneOffset(b, timeZone) === after) return b;
  return a;
}

/** The device's own time zone. */
export const deviceZone = (): string => Intl.DateTimeFormat().resolvedOptions().timeZone;

/** Occurrences of a timed or all-day series: each day, and for a timed one the instant it starts. */
export function expandInstants(ev: RepeatRule & Pick<DiaryEvent, 'start' | 'tz'>, first: Day, from: Day, to: Day): { day: Day; at?: number }[] {
  const days = expandDays(ev, first, from, to);
  if (!ev.start) return days.map((day) => ({ day }));
  const zone = ev.tz ?? deviceZone();
  return days.map((day) => ({ day, at: zonedInstant(day, ev.start!, zone) }));
}
