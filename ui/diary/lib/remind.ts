// When an event's reminder is due, which occurrences the reminder check
// fires, and which reminder days stay marked as shown after an edit.
import { addDays, dayKey, parseDayKey, type Day } from './days';
import type { DiaryEvent } from './events';
import { occurrences, type Occurrence, type PageEvents } from './occurrences';
import { deviceZone, zonedInstant } from './repeat';

/** An all-day event reminds at this local time of its day. */
export const ALL_DAY_AT = '09:00';
/** A reminder found later than this after its time is dropped, not shown. */
export const LATE_MS = 12 * 3_600_000;

/**
 * The instant of an occurrence's reminder: its start (in the zone the event
 * was set in), or 09:00 here for an all-day one, less the offset; null
 * without a reminder.
 */
export function reminderTime(ev: Pick<DiaryEvent, 'remind' | 'start' | 'tz'>, day: Day, zone = deviceZone()): number | null {
  if (typeof ev.remind !== 'number') return null;
  const at = ev.start ? zonedInstant(day, ev.start, ev.tz ?? zone) : zonedInstant(day, ALL_DAY_AT, zone);
  return at - ev.remind * 60_000;
}

/**
 * The reminder days an edited event keeps marked as shown: those whose
 * reminder, as the event now stands, is still behind us. A reminder the edit
 * moved ahead fires again at its new time; one that was already shown is not
 * shown a second time because the title or the place changed.
 */
export function keepFired(fired: readonly string[], ev: Pick<DiaryEvent, 'remind' | 'start' | 'tz'>, now: number, zone = deviceZone()): string[] {
  return fired.filter((key) => {
    const day = parseDayKey(key);
    if (!day) return false;
    const at = reminderTime(ev, day, zone);
    return at !== null && at <= now;
  });
}

export interface DueReminder {
  occurrence: Occurrence;
  at: number;
}

/**
 * Occurrences from yesterday to the day after tomorrow whose reminder is due
 * now and not yet shown: not a finished task, not marked for that day, and at
 * most 12 hours late.
 */
export function dueReminders(pages: readonly PageEvents[], today: Day, now: number, collator: Intl.Collator, zone = deviceZone()): DueReminder[] {
  const out: DueReminder[] = [];
  const all = occurrences(pages, addDays(today, -1), addDays(today, 2), collator);
  for (const list of all.values()) {
    for (const o of list) {
      const ev = o.event;
      if (ev.kind === 'task' && ev.done) continue;
      if (ev.fired.includes(o.iso)) continue;
      const at = reminderTime(ev, parseDayKey(o.iso)!, zone);
      if (at === null || at > now || now - at > LATE_MS) continue;
      out.push({ occurrence: o, at });
    }
  }
  return out.sort((a, b) => a.at - b.at);
}

/** The notification's title and body for an occurrence. */
export function reminderTexts(o: Occurrence, today: string, words: { today: string }): { title: string; body: string } {
  const ev = o.event;
  const title = (ev.emoji ? `${ev.emoji} ` : '') + ev.title;
  let body = ev.start ?? (o.iso === today ? words.today : o.iso);
  if (ev.place) body += ` · ${ev.place}`;
  return { title, body };
}

export const todayKey = (today: Day): string => dayKey(today);
