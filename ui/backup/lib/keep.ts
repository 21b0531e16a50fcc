// Which automatic copies stay: the three newest made by hand or before a
// restore, one a day for the last seven days that have a copy, and the newest
// copy of each of four more weeks. Days and weeks are local calendar dates
// (a week by the date of its Monday), so the rule follows the user's calendar
// across time-zone and daylight-saving changes.

export type CopyKind = 'auto' | 'manual' | 'before';

export interface CopyInfo {
  id: string;
  at: number;
  kind: CopyKind;
}

export const KEEP_DAYS = 7;
export const KEEP_WEEKS = 4;
export const KEEP_OTHERS = 3;

const pad = (n: number) => String(n).padStart(2, '0');

export function localDay(at: number): string {
  const d = new Date(at);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** The local date of the Monday of the week `at` falls in. */
export function localWeek(at: number): string {
  const d = new Date(at);
  const back = (d.getDay() + 6) % 7;
  // Calendar arithmetic on the date parts, not on milliseconds: a day across
  // a clock change is not 24 hours long.
  return localDay(new Date(d.getFullYear(), d.getMonth(), d.getDate() - back, 12).getTime());
}

/** The ids the rule keeps, over one profile's copies in any order. */
export function copiesToKeep(copies: readonly CopyInfo[]): Set<string> {
  const sorted = [...copies].sort((a, b) => b.at - a.at);
  const keep = new Set<string>();
  let others = 0;
  for (const c of sorted) {
    if (c.kind === 'auto') continue;
    if (others < KEEP_OTHERS) {
      keep.add(c.id);
      others++;
    }
  }
  const days = new Set<string>();
  const weeks = new Set<string>();
  let weekly = 0;
  for (const c of sorted) {
    if (c.kind !== 'auto') continue;
    const day = localDay(c.at);
    if (days.has(day)) continue;
    const week = localWeek(c.at);
    if (days.size < KEEP_DAYS) {
      days.add(day);
      weeks.add(week);
      keep.add(c.id);
    } else if (weekly < KEEP_WEEKS && !weeks.has(week)) {
      weeks.add(week);
      weekly++;
      keep.add(c.id);
    }
  }
  return keep;
}

/**
 * Whether an automatic copy is due: there are notes, and the newest automatic
 * copy is missing, or is from an earlier day and no longer matches (another
 * number of notes outside the trash, or a note changed after it).
 */
export function copyDue(
  newestAuto: { at: number; count: number } | undefined,
  notes: readonly { updated: number; deletedAt: number | null }[],
  now: number,
): boolean {
  if (!notes.length) return false;
  if (!newestAuto) return true;
  if (localDay(newestAuto.at) === localDay(now)) return false;
  let count = 0;
  for (const n of notes) {
    if (n.updated > newestAuto.at) return true;
    if (n.deletedAt == null) count++;
  }
  return count !== newestAuto.count;
}
