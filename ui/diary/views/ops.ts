// The calendar's event changes, each one call of the day-page operations
// (which give a new event its id and its kind's colour, and keep an event on
// exactly one page while it moves).
import type { DiaryEvent } from '../lib/events';
import { dayKey, type Day } from '../lib/days';
import type { Draft } from '../lib/draft';
import * as pages from '../pages';

/** Failures of a background write are the store's to report; here they are only logged. */
const logged = (p: Promise<unknown>): void => void p.catch((err) => console.error('diary change failed', err));

/** A new event on a day; its page is made when it does not exist yet. */
export const addEvent = (day: Day, fields: Partial<Draft> & { title: string }): void => logged(pages.saveEvent(dayKey(day), fields));

/** Replaces an event on its page; the page operations decide which reminder days stay shown. */
export const updateEvent = (pageDay: Day, ev: DiaryEvent): void => logged(pages.saveEvent(dayKey(pageDay), ev));

export const toggleDone = (pageDay: Day, ev: DiaryEvent): void => logged(pages.toggleDone(dayKey(pageDay), ev.id));

export const deleteEvent = (pageDay: Day, id: string): void => logged(pages.deleteEvent(dayKey(pageDay), id));

/** Moves the whole series to another first day (with changes made on the way); nothing when it stays. */
export function moveEvent(from: Day, id: string, to: Day, patch?: Partial<DiaryEvent>): void {
  if (dayKey(from) === dayKey(to) && !patch) return;
  logged(pages.moveEvent(dayKey(from), id, dayKey(to), patch));
}

export const ensureDayPage = (day: Day): Promise<string> => pages.ensureDayPage(dayKey(day));
