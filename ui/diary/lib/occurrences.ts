// Occurrences of the events of many day pages over a range of days: what the
// calendar views and the reminder check draw from.
import { dayKey, dayNumber, type Day } from './days';
import type { DiaryEvent } from './events';
import { expandDays } from './repeat';

export interface PageEvents {
  /** The day page's note id. */
  pageId: string;
  /** The page's day: the first day of each of its events. */
  day: Day;
  events: readonly DiaryEvent[];
}

export interface Occurrence {
  event: DiaryEvent;
  pageId: string;
  /** Day key of this occurrence. */
  iso: string;
  /** Day key of the series' first day. */
  sourceIso: string;
}

/**
 * Every occurrence from `from` to `to` (both included), by day key. A page
 * whose events do not repeat is only looked at when its day is in range, so
 * the cost follows the repeating events and the days shown, not the age of
 * the diary.
 */
export function occurrences(pages: readonly PageEvents[], from: Day, to: Day, collator: Intl.Collator): Map<string, Occurrence[]> {
  const out = new Map<string, Occurrence[]>();
  const lo = dayNumber(from);
  const hi = dayNumber(to);
  for (const page of pages) {
    const first = dayNumber(page.day);
    if (first > hi) continue;
    const sourceIso = dayKey(page.day);
    for (const event of page.events) {
      if (!event.repeat && first < lo) continue;
      for (const d of expandDays(event, page.day, from, to)) {
        const iso = dayKey(d);
        let list = out.get(iso);
        if (!list) out.set(iso, (list = []));
        list.push({ event, pageId: page.pageId, iso, sourceIso });
      }
    }
  }
  // All-day first, then by start time, then by title in the reader's order.
  // Titles are ranked once, not compared again on every day they share.
  const titles = new Set<string>();
  for (const list of out.values()) for (const o of list) titles.add(o.event.title);
  const rank = new Map([...titles].sort(collator.compare).map((title, i) => [title, i]));
  for (const list of out.values()) {
    list.sort((a, b) => {
      const sa = a.event.start ?? '';
      const sb = b.event.start ?? '';
      if (sa !== sb) return sa < sb ? -1 : 1;
      return rank.get(a.event.title)! - rank.get(b.event.title)!;
    });
  }
  return out;
}
