// Day pages in the running application: finding and making the page of a
// day (and the year/month folders it lives in), the diary data on it and
// every change of that data. All writes go through the note store; the
// diary's views read `dayPageMap` / `diaryPages` and re-render with them.
import { computed } from '@preact/signals';
import { appNow } from '../base/clock';
import { language, t } from '../base/i18n';
import { newId, newNote, type Note } from '../base/lib/records';
import { state } from '../base/state';
import { ensureCollection, commitCollections, deleteFolderKeepContents } from '../notes/folders';
import { isLockedNote } from '../notes/locked';
import { apply, collectionById, createNote, noteById, restoreNote, updateNote, updateNotes } from '../notes/store';
import { DIARY_FOLDER_NAME, DIARY_ROOT_ID, dayKey, dayPageId as pageIdOfDay, dayTitle, parseDayKey, type Day } from './lib/days';
import { KIND_COLORS, putEvent, removeEvent, type DiaryData, type DiaryEvent } from './lib/events';
import { type PageEvents } from './lib/occurrences';
import { diaryFolderSet, diaryOf, diaryRoots, lookupDayPages, storedDiary, treeFor } from './lib/pages';
import { deviceZone } from './lib/repeat';
import { keepFired } from './lib/remind';

export type { DiaryEvent, DiaryData } from './lib/events';

function dayOf(date: string): Day {
  const d = parseDayKey(date);
  if (!d) throw new Error(`not a day key: ${date}`);
  return d;
}

/** The fixed id of the page the diary makes for a day (`diary-YYYY-MM-DD`). */
export const dayPageId = (date: string): string => pageIdOfDay(dayOf(date));

// ---- Reading ---------------------------------------------------------------

/** Ids of the diary folders (the roots named "Щоденник" and everything under them). */
export const diaryFolderIds = computed(() => diaryFolderSet(state.collections.value));

/** Day key → the day's page. Views that read it follow every change of a page. */
export const dayPageMap = computed(() => lookupDayPages(state.notes.value, diaryFolderIds.value));

/** Every page's events, as the occurrence expansion takes them. */
export const diaryPages = computed((): PageEvents[] => {
  const out: PageEvents[] = [];
  for (const [key, note] of dayPageMap.value) {
    const events = diaryOf(note).events;
    if (events.length) out.push({ pageId: note.id, day: parseDayKey(key)!, events });
  }
  return out;
});

/** The page of a day, or undefined when it has none yet. */
export const pageOf = (date: string): Note | undefined => dayPageMap.peek().get(date);

/** The day's own events (the records stored on its page; repeats of other days are occurrences). */
export function readDayEvents(date: string): DiaryEvent[] {
  const page = dayPageMap.value.get(date);
  return page ? diaryOf(page).events : [];
}

/** The normalised diary data of a day's page (empty lists when it has none). */
export function readDay(date: string): DiaryData {
  const page = dayPageMap.value.get(date);
  return diaryOf(page ?? { meta: {} });
}

/** Calls `fn` whenever any day page changes; returns the unsubscribe. */
export function onDiaryChange(fn: (pages: ReadonlyMap<string, Note>) => void): () => void {
  let first = true;
  return dayPageMap.subscribe((m) => {
    if (first) {
      first = false;
      return;
    }
    fn(m);
  });
}

// ---- Folders ---------------------------------------------------------------

/** The main diary folder's id, the folder made when there is none. */
export function ensureDiaryFolder(): string {
  const main = diaryRoots(state.collections.peek())[0];
  return main ? main.id : ensureCollection(DIARY_ROOT_ID, DIARY_FOLDER_NAME, null).id;
}

/** The month folder of a day, with its year folder, under the main diary folder. */
export function ensureMonthFolder(day: Day): string {
  const root = ensureDiaryFolder();
  let id = root;
  for (const f of treeFor(day, root)) id = ensureCollection(f.id, f.name, f.parentId).id;
  return id;
}

// ---- Pages -----------------------------------------------------------------

function newPage(day: Day, collectionId: string, created: number): Note {
  return newNote({ id: pageIdOfDay(day), title: dayTitle(day, language), created, collectionId, meta: { diary: { events: [], attached: [] } } });
}

/**
 * The page of a day, made when it has none: the page found by the lookup,
 * else the diary's page of that day wherever it went (back from the trash
 * if need be), else a new empty page in the day's month folder.
 */
export async function ensureDayPage(date: string): Promise<string> {
  const day = dayOf(date);
  const found = dayPageMap.peek().get(date);
  if (found) return found.id;
  const id = pageIdOfDay(day);
  const existing = noteById(id);
  if (existing) {
    if (existing.deletedAt !== null) restoreNote(id);
    return id;
  }
  const folder = ensureMonthFolder(day);
  createNote(newPage(day, folder, appNow()));
  return id;
}

/** Whether a day would need a page made (no page, no note with its id). */
export function lacksPage(day: Day): boolean {
  return !dayPageMap.peek().has(dayKey(day)) && !noteById(pageIdOfDay(day));
}

/** Makes empty pages for many days at once (one change per batch). */
export function createPages(days: readonly Day[]): void {
  const now = appNow();
  const notes: Note[] = [];
  for (const day of days) {
    if (!lacksPage(day)) continue;
    notes.push(newPage(day, ensureMonthFolder(day), now));
  }
  if (notes.length) void apply({ origin: 'local', action: 'create', notes });
}

// ---- Diary data --------------------------------------------------------------

/**
 * Reads a page's diary data, hands a copy to `change` and writes what it
 * returns with the note (nothing when it returns the same object).
 */
export function updateDiary(pageId: string, change: (d: DiaryData) => DiaryData, opts: { saveNow?: boolean } = {}): Promise<void> {
  const note = noteById(pageId);
  if (!note) return Promise.resolve();
  const before = diaryOf(note);
  const after = change(structuredClone(before));
  if (after === before || JSON.stringify(after) === JSON.stringify(before)) return Promise.resolve();
  return updateNote(pageId, { meta: { ...note.meta, diary: storedDiary(note.meta.diary, after) } }, opts);
}

/** The page (id) holding an event, looked up among all day pages. */
export function pageOfEvent(eventId: string): string | undefined {
  for (const note of dayPageMap.peek().values()) if (diaryOf(note).events.some((e) => e.id === eventId)) return note.id;
  return undefined;
}

/** The fields a new event starts with: an id, the kind's colour, a birthday's yearly repeat. */
export function completeNewEvent(fields: Partial<DiaryEvent> & { title: string }): DiaryEvent {
  const ev: DiaryEvent = { ...fields, id: fields.id || newId(), kind: fields.kind ?? 'event', title: fields.title.trim(), fired: fields.fired ?? [] };
  if (!ev.color && !ev.group) ev.color = KIND_COLORS[ev.kind];
  if (ev.kind === 'birthday') {
    delete ev.start;
    delete ev.end;
    if (!ev.repeat) ev.repeat = 'yearly';
    if (!ev.emoji) ev.emoji = '🎂';
  }
  return ev;
}

/** A timed event keeps the zone it was set in, so its repeats stay at that hour across clock changes. */
function withZone(ev: DiaryEvent): DiaryEvent {
  if (!ev.start) {
    const { tz: _tz, ...rest } = ev;
    return rest;
  }
  return ev.tz ? ev : { ...ev, tz: deviceZone() };
}

/**
 * Saves an event on a day: added when new (an event without an id gets one),
 * replaced when the day's page holds it, moved here when another page does.
 * Reminder days already shown stay marked unless the edit put their reminder
 * ahead again. Returns the event as stored.
 */
export async function saveEvent(date: string, event: Partial<DiaryEvent> & { title: string }): Promise<DiaryEvent> {
  dayOf(date);
  const isNew = !event.id || !pageOfEvent(event.id);
  let ev = withZone(isNew ? completeNewEvent(event) : ({ ...event, fired: event.fired ?? [] } as DiaryEvent));
  ev.title = ev.title.trim();
  const from = isNew ? undefined : pageOfEvent(ev.id);
  const pageId = await ensureDayPage(date);
  const now = appNow();
  if (from && from !== pageId) {
    const old = diaryOf(noteById(from)!).events.find((e) => e.id === ev.id)!;
    ev = { ...ev, fired: keepFired(old.fired, ev, now) };
    writeBoth(from, (d) => removeEvent(d, ev.id, now), pageId, (d) => putEvent(d, ev, now));
    return ev;
  }
  const old = isNew ? undefined : diaryOf(noteById(pageId)!).events.find((e) => e.id === ev.id);
  ev = { ...ev, fired: old ? keepFired(old.fired, ev, now) : [] };
  await updateDiary(pageId, (d) => putEvent(d, ev, now));
  return ev;
}

/** Two pages changed as one store change: an event never sits on both or on neither. */
function writeBoth(aId: string, a: (d: DiaryData) => DiaryData, bId: string, b: (d: DiaryData) => DiaryData): void {
  const an = noteById(aId);
  const bn = noteById(bId);
  if (!an || !bn) return;
  updateNotes([
    { id: aId, patch: { meta: { ...an.meta, diary: storedDiary(an.meta.diary, a(diaryOf(an))) } } },
    { id: bId, patch: { meta: { ...bn.meta, diary: storedDiary(bn.meta.diary, b(diaryOf(bn))) } } },
  ]);
}

/** Deletes an event (the whole series) from the day's page, or from whichever page holds it. */
export async function deleteEvent(date: string, eventId: string): Promise<void> {
  const page = pageOf(date);
  const pageId = page && diaryOf(page).events.some((e) => e.id === eventId) ? page.id : pageOfEvent(eventId);
  if (pageId) await updateDiary(pageId, (d) => removeEvent(d, eventId, appNow()));
}

/**
 * Moves an event (the series' first day) to another day, with optional
 * changes (a new start time when dragged onto an hour). The day's reminders
 * arm again for the new day.
 */
export async function moveEvent(fromDate: string, eventId: string, toDate: string, patch: Partial<DiaryEvent> = {}): Promise<void> {
  const src = pageOf(fromDate);
  const fromId = src && diaryOf(src).events.some((e) => e.id === eventId) ? src.id : pageOfEvent(eventId);
  if (!fromId) return;
  const old = diaryOf(noteById(fromId)!).events.find((e) => e.id === eventId)!;
  await saveEvent(toDate, { ...old, ...patch, id: eventId });
}

/** Flips a task's done mark (one mark for the whole series). */
export async function toggleDone(date: string, eventId: string): Promise<void> {
  const page = pageOf(date);
  const pageId = page && diaryOf(page).events.some((e) => e.id === eventId) ? page.id : pageOfEvent(eventId);
  if (!pageId) return;
  const now = appNow();
  await updateDiary(pageId, (d) => {
    const ev = d.events.find((e) => e.id === eventId);
    return ev ? putEvent(d, { ...ev, done: !ev.done }, now) : d;
  });
}

// ---- Attached notes ----------------------------------------------------------

/** Attaches a note to a day (once; a day's own page is never attached to itself). */
export async function attachToDay(date: string, noteId: string): Promise<void> {
  const pageId = await ensureDayPage(date);
  if (pageId === noteId) return;
  await updateDiary(pageId, (d) => (d.attached.includes(noteId) ? d : { ...d, attached: [...d.attached, noteId] }));
}

export async function detachFromDay(pageId: string, noteId: string): Promise<void> {
  await updateDiary(pageId, (d) => (d.attached.includes(noteId) ? { ...d, attached: d.attached.filter((x) => x !== noteId) } : d));
}

// ---- Folder merge ----------------------------------------------------------

export { planFolderMerge } from './lib/pages';
import { planFolderMerge } from './lib/pages';

/** Folds extra diary folders (and year/month folders another device made under its own ids) into the main tree. */
export async function mergeDiaryFolders(): Promise<void> {
  const plan = planFolderMerge(state.collections.peek(), state.notes.peek());
  if (!plan) return;
  const now = appNow();
  const moved: Note[] = [];
  for (const m of plan.moves) {
    const n = noteById(m.id);
    if (!n) continue;
    const target = m.day ? ensureMonthFolder(m.day) : ensureDiaryFolder();
    moved.push({ ...n, collectionId: target, updated: now });
  }
  if (moved.length) await apply({ origin: 'local', action: 'move', notes: moved });
  const reparented = plan.reparent.map((r) => collectionById(r.id)).filter((c) => !!c);
  if (reparented.length)
    await commitCollections(reparented.map((c) => ({ ...c, parentId: plan.reparent.find((r) => r.id === c.id)!.parentId })));
  for (const id of plan.remove) await deleteFolderKeepContents(id);
}

/** The readable text of a page for work that rewrites it, or null for a locked page (never read or rewritten). */
export const plainTextOf = (n: Note): string | null => (isLockedNote(n) ? null : n.text);

/** The words of the carry-over heading, in the interface language. */
export const carriedHeading = (): string => t('## Перенесено');

// The module's part and the page-level work live beside these operations.
export { carryOverTasks, checkDiaryReminders, createPagesAhead, migrateDiary, monthBook, openDayPage, pendingTasks, setupDiaryPages } from './daily';
