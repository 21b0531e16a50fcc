// What the calendar views read: the day pages with their events, expanded
// over a range, the event groups and an event's colour. Reads only; every
// change of diary data goes through the page operations.
import { computed } from '@preact/signals';
import { locale } from '../../base/i18n';
import { state } from '../../base/state';
import type { Collection, Note } from '../../base/lib/records';
import { DGROUPS_ROOT, shownColour } from '../../notes/lib/folders';
import { localDay, parseDayKey, type Day } from '../lib/days';
import { KIND_COLORS, type DiaryData, type DiaryEvent } from '../lib/events';
import { occurrences, type Occurrence } from '../lib/occurrences';
import { diaryOf } from '../lib/pages';
import { dayPageMap, diaryPages } from '../pages';

export interface DayPage {
  note: Note;
  day: Day;
  diary: DiaryData;
}

/** Day key → the day's page with its diary data, read once per change of the pages. */
export const dayPages = computed<Map<string, DayPage>>(() => {
  const out = new Map<string, DayPage>();
  for (const [key, note] of dayPageMap.value) out.set(key, { note, day: parseDayKey(key)!, diary: diaryOf(note) });
  return out;
});

let collator: Intl.Collator | null = null;

export function occurrencesIn(from: Day, to: Day): Map<string, Occurrence[]> {
  collator ??= new Intl.Collator(locale);
  return occurrences(diaryPages.value, from, to, collator);
}

export const today = (): Day => localDay(new Date());

/** The event groups: folders under the groups' root, by name. */
export const groups = computed<Collection[]>(() => {
  const c = new Intl.Collator(locale);
  return state.collections.value.filter((x) => x.parentId === DGROUPS_ROOT).sort((a, b) => c.compare(a.name, b.name));
});

export const GROUP_COLOUR = '#5E8FD6';

/** The group's emoji when its icon is one (not an icon-set name). */
export const groupEmoji = (g: Collection): string | undefined => (g.icon && !g.icon.startsWith('l:') ? g.icon : undefined);

/** Group colour, else the event's own, else the kind's; the dark variant in dark mode. */
export function eventColour(e: DiaryEvent): string {
  const g = e.group ? groups.value.find((x) => x.id === e.group) : undefined;
  const raw = g ? (g.color ?? GROUP_COLOUR) : (e.color ?? KIND_COLORS[e.kind]);
  return shownColour(raw, state.dark.value);
}

/** The live note an event links to. */
export function linkedNote(e: DiaryEvent): Note | undefined {
  if (!e.noteId) return undefined;
  const n = state.notes.value.find((x) => x.id === e.noteId);
  return n && n.deletedAt == null ? n : undefined;
}

/** The occurrence of an event on a day, looked up again after a change. */
export function findEvent(eventId: string): { page: DayPage; event: DiaryEvent } | null {
  for (const page of dayPages.value.values()) {
    const event = page.diary.events.find((e) => e.id === eventId);
    if (event) return { page, event };
  }
  return null;
}
