// What the note picker offers for a search text: the notes one would attach
// to a day or link to an event. Search itself is the notes' own query
// language, so a word works here as it does in the search field of the list.
import type { Collection, Note } from '../../base/lib/records';
import { searchFilter } from '../../notes/lib/query';
import { leadingDay } from './days';
import { hasDiaryData } from './pages';

/** More rows than this is a search that should be narrowed, not scrolled. */
export const PICKER_LIMIT = 40;

/**
 * A day page: diary data and a title that begins with a day key. Day pages
 * are what notes get attached to, never what is attached.
 */
export const isDayPage = (n: Note): boolean => hasDiaryData(n) && leadingDay(n.title ?? '') !== null;

/** The notes offered for a search text: live, not archived, no templates, no day pages; newest change first. */
export function pickerNotes(notes: readonly Note[], cols: readonly Collection[], text: string, now: number): Note[] {
  const { test } = searchFilter(cols, text, now);
  // Only the newest few are kept while walking, so a blank search over tens
  // of thousands of notes never sorts them all; equal times keep list order.
  const top: Note[] = [];
  for (const n of notes) {
    const last = top[top.length - 1];
    if (top.length === PICKER_LIMIT && last && n.updated <= last.updated) continue;
    if (isDayPage(n) || !test(n)) continue;
    let at = top.length;
    while (at > 0 && top[at - 1]!.updated < n.updated) at--;
    top.splice(at, 0, n);
    if (top.length > PICKER_LIMIT) top.pop();
  }
  return top;
}

/**
 * The title a new note would get from the search text, or null when there is
 * nothing to create: a blank search, or a listed note already called so.
 */
export function titleToCreate(text: string, listed: readonly Note[]): string | null {
  const title = text.trim();
  if (!title) return null;
  const wanted = title.toLowerCase();
  return listed.some((n) => (n.title ?? '').trim().toLowerCase() === wanted) ? null : title;
}
