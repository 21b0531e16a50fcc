// The diary tool's view state: the selected day, the small calendar's month,
// the view (stored per device), and the event window. Kept while the tool
// is open; Alt+D starts again from today.
import { signal } from '@preact/signals';
import { readPref, writePref } from '../../base/prefs';
import { state } from '../../base/state';
import { firstOfMonth, readSoonDays, readView, select, type CalendarPosition, type CalendarView } from '../lib/calendar';
import type { Day } from '../lib/days';
import type { Draft } from '../lib/draft';
import { today } from './data';

export const position = signal<CalendarPosition>({ view: readView(readPref('tavlet.diary.view')), day: today(), month: firstOfMonth(today()) });

export function setView(view: CalendarView): void {
  position.value = { ...position.peek(), view };
  writePref('tavlet.diary.view', view);
  syncWide();
}

export const selectDay = (day: Day): void => void (position.value = select(position.peek(), day));

export const jumpToToday = (): void => selectDay(today());

export const soonDays = (): number => readSoonDays(readPref('tavlet.diary.soonDays'));

/** On a computer the week and month views take the editor's room too. */
export function syncWide(): void {
  const wide = state.tool.peek() === 'diary' && position.peek().view !== 'day';
  if (state.toolWide.peek() !== wide) state.toolWide.value = wide;
}

/** The event window: a new event with preset fields, or an existing event. */
export type EventWindow =
  | { mode: 'new'; day: Day; fields: Partial<Draft> }
  | { mode: 'view' | 'edit'; eventId: string };

export const eventWindow = signal<EventWindow | null>(null);

export const openNewEvent = (day: Day, fields: Partial<Draft> = {}): void => void (eventWindow.value = { mode: 'new', day, fields });
export const openEventView = (eventId: string): void => void (eventWindow.value = { mode: 'view', eventId });
export const closeEventWindow = (): void => void (eventWindow.value = null);
