import type { Note } from '../../base/lib/records';

// A note's reminder and the texts around it, as pure functions of the note,
// the time and a translator, so Node can test every rule without a page.

export type Translate = (text: string, params?: Record<string, string | number>) => string;

export interface Reminder {
  at: number;
  fired?: boolean;
}

export const MINUTE_MS = 60_000;
export const HOUR_MS = 3_600_000;
export const DAY_MS = 86_400_000;
/** A quick choice closer than this is not offered: it would fire before the window closes. */
export const QUICK_MARGIN_MS = 60_000;

/** The note's reminder when it is well formed, else null. */
export function reminderOf(note: Pick<Note, 'meta'>): Reminder | null {
  const r = note.meta?.remind as unknown;
  if (!r || typeof r !== 'object') return null;
  const at = (r as { at?: unknown }).at;
  if (typeof at !== 'number' || !Number.isFinite(at)) return null;
  return (r as { fired?: unknown }).fired === true ? { at, fired: true } : { at };
}

/** Notes outside the trash whose reminder has come and has not fired, in list order. */
export function dueNotes(notes: readonly Note[], now: number): Note[] {
  const out: Note[] = [];
  for (const n of notes) {
    if (n.deletedAt != null) continue;
    const r = reminderOf(n);
    if (r && !r.fired && r.at <= now) out.push(n);
  }
  return out;
}

/** The meta a reminder change leaves: a new time replaces the whole object, none removes it. */
export function metaWithReminder(meta: Note['meta'] | undefined, at: number | null): Note['meta'] {
  const next = { ...(meta ?? {}) };
  if (at === null) delete next.remind;
  else next.remind = { at };
  return next;
}

/** The meta with the reminder marked as fired. */
export function metaFired(meta: Note['meta'], r: Reminder): Note['meta'] {
  return { ...meta, remind: { at: r.at, fired: true } };
}

/** The system notification's body: the title, and the reason after a colon when there is one. */
export function notificationBody(title: string, why: string): string {
  return why ? `${title}: ${why}` : title;
}

/** The in-app notice after a reminder; `why` carries the failure text when the system notification failed. */
export function reminderNotice(title: string, why: string, tr: Translate): string {
  return why ? tr('Нагадування: {title}. {why}', { title, why }) : tr('Нагадування: {title}', { title });
}

function startOfDay(time: number): Date {
  const d = new Date(time);
  d.setHours(0, 0, 0, 0);
  return d;
}

/** Local time of a day at a given hour and minute, `days` after the day of `time`. */
export function dayAt(time: number, days: number, hours: number, minutes = 0): number {
  const d = startOfDay(time);
  d.setDate(d.getDate() + days);
  d.setHours(hours, minutes, 0, 0);
  return d.getTime();
}

/**
 * The day and time of a reminder: "сьогодні, 18:00", "вчора, 09:05",
 * "16 груд., 09:00", with the year when it is not this year.
 */
export function shortDateTime(at: number, now: number, locale: string, tr: Translate): string {
  const time = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(at);
  const day = startOfDay(at).getTime();
  const today = startOfDay(now).getTime();
  let dayText: string;
  if (day === today) dayText = tr('Сьогодні').toLocaleLowerCase(locale);
  else if (day === dayAt(now, -1, 0)) dayText = tr('Вчора').toLocaleLowerCase(locale);
  else {
    const sameYear = new Date(at).getFullYear() === new Date(now).getFullYear();
    dayText = new Intl.DateTimeFormat(locale, sameYear ? { day: 'numeric', month: 'short' } : { day: 'numeric', month: 'short', year: 'numeric' }).format(at);
  }
  return `${dayText}, ${time}`;
}

/** The time left to a reminder in whole minutes, as the chip shows it. */
export function countdownText(at: number, now: number, tr: Translate): string {
  const m = Math.round((at - now) / MINUTE_MS);
  if (m <= 0) return tr('зараз');
  if (m < 60) return tr('через {m} хв', { m });
  if (m < 24 * 60) {
    const h = Math.floor(m / 60);
    const rest = m % 60;
    return tr('через {h} год{n}', { h, n: rest ? tr(' {n} хв', { n: rest }) : '' });
  }
  return tr('через {floor} дн', { floor: Math.floor(m / (24 * 60)) });
}

/** The chip's text: when, then "· спрацювало" or the countdown. */
export function chipText(r: Reminder, now: number, countdown: boolean, locale: string, tr: Translate): string {
  const when = shortDateTime(r.at, now, locale, tr);
  if (r.fired) return `${when} ${tr('· спрацювало')}`;
  return countdown ? `${when} · ${countdownText(r.at, now, tr)}` : when;
}

export interface QuickChoice {
  label: string;
  at: number;
}

/** The window's quick choices that lie more than a minute ahead. */
export function quickChoices(now: number): QuickChoice[] {
  return [
    { label: 'Через годину', at: now + HOUR_MS },
    { label: 'Сьогодні о 18:00', at: dayAt(now, 0, 18) },
    { label: 'Завтра о 9:00', at: dayAt(now, 1, 9) },
    { label: 'Через тиждень', at: dayAt(now, 7, 9) },
  ].filter((c) => c.at - now > QUICK_MARGIN_MS);
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The custom-time fields' values (local date and time) for a moment. */
export function fieldsFor(time: number): { date: string; time: string } {
  const d = new Date(time);
  return { date: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`, time: `${pad(d.getHours())}:${pad(d.getMinutes())}` };
}

/** The moment of the custom-time fields (local), or null when they do not name one. */
export function timeFromFields(date: string, time: string): number | null {
  const dm = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date.trim());
  const tm = /^(\d{1,2}):(\d{2})$/.exec(time.trim());
  if (!dm || !tm) return null;
  const [y, mo, d, h, mi] = [Number(dm[1]), Number(dm[2]), Number(dm[3]), Number(tm[1]), Number(tm[2])];
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59) return null;
  const at = new Date(y, mo - 1, d, h, mi, 0, 0);
  // 31 February rolls over into March: that is not the day the user wrote
  if (at.getMonth() !== mo - 1 || at.getDate() !== d) return null;
  return at.getTime();
}

/** The status line of the reminder window. */
export function windowStatus(r: Reminder | null, title: string, now: number, locale: string, tr: Translate): string {
  if (!r) return tr('Нагадаємо про «{n}» сповіщенням.', { n: title || tr('Без назви') });
  const dateTime = shortDateTime(r.at, now, locale, tr);
  return r.fired ? tr('Останнє нагадування спрацювало {dateTime}.', { dateTime }) : tr('Заплановано на {dateTime}.', { dateTime });
}
