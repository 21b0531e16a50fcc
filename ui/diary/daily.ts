// The diary's background work and page-level operations: making the pages
// of the rest of the year ahead of time (once sync has had its first say),
// the reminder check of the reminder loop, carrying unfinished tasks over,
// the month book, the start-up repair of old records, and the module's part
// that wires these in (`setupDiaryPages`).
import { signal } from '@preact/signals';
import { language, locale, t } from '../base/i18n';
import { newId, newNote, type Note } from '../base/lib/records';
import { choice } from '../base/dialogs';
import { isModuleRunning, points, type ModuleApi } from '../base/modules';
import { readPref, writePref } from '../base/prefs';
import { state } from '../base/state';
import { diaryTitleConversion } from '../editor/titles';
import { noteById, openNote, updateNotes } from '../notes/store';
import { remind } from '../remind/notifications';
import { reminderChecks } from '../remind/reminders';
import { configuredConnection } from '../sync/connection';
import { syncEngine } from '../sync/engine';
import { addDays, dayKey, dayNumber, daysInMonth, diaryTitleForDisplay, localDay, parseDayKey, type Day } from './lib/days';
import { markFired } from './lib/events';
import { carryOver, carrySources, diaryOf, monthBookText, takeOldHeader, unfinishedTasks, withCarried } from './lib/pages';
import { isLockedNote } from '../notes/locked';
import { dueReminders, reminderTexts } from './lib/remind';
import { createPages, dayPageMap, diaryPages, ensureDayPage, lacksPage, mergeDiaryFolders, plainTextOf, updateDiary } from './pages';
import { AttachWindow, openAttachWindow } from './views/AttachWindow';
import { DiaryPagesSettings } from './views/DiaryPagesSettings';

const today = (): Day => localDay(new Date());

// ---- Preferences -------------------------------------------------------------

const AUTOPAGES = 'tavlet.diary.autopages';

/** Whether pages are made ahead of time on this device (on unless switched off). */
export function autoPagesOn(): boolean {
  try {
    return readPref(AUTOPAGES) !== '0';
  } catch {
    return true;
  }
}

export const autoPages = signal(autoPagesOn());

export function setAutoPages(on: boolean): void {
  autoPages.value = on;
  try {
    writePref(AUTOPAGES, on ? '1' : '0');
  } catch {
    // a failing preferences store keeps the default
  }
}

// ---- Pages ahead of time -------------------------------------------------------

export const AHEAD_BATCH = 30;
export const AHEAD_PAUSE_MS = 60;
let aheadRunning = false;

const pause = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/**
 * Makes the page of every day from today to 31 December that has none, 30
 * at a time with a short pause between batches. Returns how many days
 * needed one; a second run the same day makes nothing.
 */
export async function createPagesAhead(): Promise<number> {
  if (!state.ready.peek() || !autoPagesOn() || aheadRunning) return 0;
  aheadRunning = true;
  try {
    const first = today();
    const last = { y: first.y, m: 12, d: 31 };
    const days: Day[] = [];
    for (let n = dayNumber(first); n <= dayNumber(last); n++) {
      const d = addDays(first, n - dayNumber(first));
      if (lacksPage(d)) days.push(d);
    }
    if (!days.length) return 0;
    let rest = days;
    if (dayKey(days[0]!) === dayKey(first)) {
      await ensureDayPage(dayKey(first));
      rest = days.slice(1);
    }
    for (let i = 0; i < rest.length; i += AHEAD_BATCH) {
      createPages(rest.slice(i, i + AHEAD_BATCH));
      await pause(AHEAD_PAUSE_MS);
    }
    return days.length;
  } finally {
    aheadRunning = false;
  }
}

function syncSettled(): boolean {
  if (!configuredConnection()) return true;
  try {
    return syncEngine().successfulRuns.peek() > 0;
  } catch {
    return true;
  }
}

export const START_DELAY_MS = 4000;
export const SYNC_WAIT_MS = 3000;
export const SYNC_WAIT_TRIES = 20;

/**
 * The start-up run: a while after the application is ready, and on a device
 * that syncs only once a sync has completed (or a minute has passed), so the
 * pages other devices made arrive before this one makes its own.
 */
function scheduleAhead(isLive: () => boolean): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let tries = 0;
  const attempt = () => {
    timer = null;
    if (!isLive()) return;
    if (!syncSettled() && tries < SYNC_WAIT_TRIES) {
      tries++;
      timer = setTimeout(attempt, SYNC_WAIT_MS);
      return;
    }
    void (async () => {
      await mergeDiaryFolders();
      await migrateDiary();
      if (isLive()) await createPagesAhead();
    })().catch((err) => console.error('diary pages could not be prepared', err));
  };
  timer = setTimeout(attempt, START_DELAY_MS);
  return () => {
    if (timer !== null) clearTimeout(timer);
  };
}

// ---- Start-up repair -------------------------------------------------------

/**
 * Events from older versions without an id get one, so that they can be
 * edited, merged and deleted like any other; the page is written only when
 * something changed.
 */
export async function migrateDiary(): Promise<void> {
  const patches: { id: string; patch: Partial<Note> }[] = [];
  for (const n of dayPageMap.peek().values()) {
    const raw = n.meta.diary as Record<string, unknown> | undefined;
    if (!raw || typeof raw !== 'object') continue;
    let changed = false;
    const events = (Array.isArray(raw.events) ? raw.events : []).map((e) => {
      if (e && typeof e === 'object' && !Array.isArray(e) && !(e as { id?: unknown }).id) {
        changed = true;
        return { ...(e as object), id: newId() };
      }
      return e;
    });
    const patch: Partial<Note> = {};
    let diary: Record<string, unknown> = changed ? { ...raw, events } : raw;
    // a locked page's text is never read: its old line stays where it is
    const old = isLockedNote(n) ? null : takeOldHeader(n.text);
    if (old) {
      patch.text = old.text;
      const prev = diary.header && typeof diary.header === 'object' && !Array.isArray(diary.header) ? (diary.header as Record<string, unknown>) : {};
      diary = { ...diary, header: { ...old.header, ...prev } };
      changed = true;
    }
    if (changed) patches.push({ id: n.id, patch: { ...patch, meta: { ...n.meta, diary } } });
  }
  if (patches.length) updateNotes(patches);
}

// ---- Reminders ------------------------------------------------------------

const collator = () => new Intl.Collator(locale);

/**
 * The diary's part of the reminder loop: each due occurrence is marked
 * shown for its day and that is saved before the notification goes out, so
 * neither the next tick nor another page of the profile shows it again.
 */
export async function checkDiaryReminders(now = Date.now()): Promise<void> {
  if (!state.ready.peek()) return;
  const day = localDay(new Date(now));
  for (const { occurrence: o } of dueReminders(diaryPages.peek(), day, now, collator())) {
    const page = noteById(o.pageId);
    const ev = page ? diaryOf(page).events.find((e) => e.id === o.event.id) : undefined;
    if (!page || !ev || ev.fired.includes(o.iso)) continue;
    await updateDiary(o.pageId, (d) => markFired(d, ev.id, o.iso), { saveNow: true });
    const { title, body } = reminderTexts(o, dayKey(day), { today: t('сьогодні') });
    const target = ev.noteId && noteById(ev.noteId)?.deletedAt === null ? ev.noteId : o.pageId;
    await remind(title, body, () => openNote(target));
  }
}

// ---- Carry-over ------------------------------------------------------------

function pagesBefore(day: Day) {
  const out: { id: string; day: Day; note: Note }[] = [];
  for (const [key, note] of dayPageMap.value) out.push({ id: note.id, day: parseDayKey(key)!, note });
  return carrySources(out, day);
}

/** Unfinished tasks of the 14 days before a day, newest day first. Locked pages are not read. */
export function pendingTasks(date: string): string[] {
  const day = parseDayKey(date);
  if (!day) return [];
  const out: string[] = [];
  for (const p of pagesBefore(day)) {
    const text = plainTextOf(p.note);
    if (text !== null) out.push(...unfinishedTasks(text));
  }
  return out;
}

/**
 * Moves the unfinished tasks of the 14 days before a day onto that day's
 * page under "Carried over". A password-locked page is neither read nor
 * rewritten. Returns the number of tasks carried.
 */
export async function carryOverTasks(date: string): Promise<number> {
  const day = parseDayKey(date);
  if (!day) return 0;
  const sources = pagesBefore(day)
    .map((p) => ({ id: p.id, day: p.day, text: plainTextOf(p.note) }))
    .filter((s): s is { id: string; day: Day; text: string } => s.text !== null);
  const { changed, carried } = carryOver(sources);
  const pageId = await ensureDayPage(date);
  if (!carried.length) return 0;
  const target = noteById(pageId);
  if (!target || plainTextOf(target) === null) return 0;
  // Sources and target in one change: a task is never on both pages or on neither.
  updateNotes([
    ...changed.filter((c) => c.id !== pageId).map((c) => ({ id: c.id, patch: { text: c.text } })),
    { id: pageId, patch: { text: withCarried(target.text, t('## Перенесено'), carried) } },
  ]);
  return carried.length;
}

// ---- Month book -------------------------------------------------------------

/** The month's pages as Markdown; locked pages show only that they are locked. */
export function monthBook(year: number, month: number): string {
  const pages = [];
  for (const [key, note] of dayPageMap.peek()) {
    const d = parseDayKey(key)!;
    if (d.y !== year || d.m !== month) continue;
    pages.push({ key, title: note.title ? diaryTitleForDisplay(note.title, language) : '', text: plainTextOf(note), diary: diaryOf(note) });
  }
  const heading = monthName(year, month);
  return monthBookText(pages, {
    heading,
    allDay: t('(весь день)'),
    attached: (join) => t('Прикріплено: {join}', { join }),
    locked: t('(сторінку захищено паролем)'),
    noteTitle: (id) => {
      const n = noteById(id);
      return n && n.deletedAt === null && n.title.trim() ? n.title.trim() : undefined;
    },
  });
}

export const monthDays = (year: number, month: number): number => daysInMonth(year, month);

/** A month and year as the interface writes them ("березень 2026 р.", "March 2026"). */
export const monthName = (year: number, month: number): string =>
  new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(Date.UTC(year, month - 1, 15));

export type BookFormat = 'md' | 'docx' | 'txt';

/** Saves the month book as a file through the text export (nothing is stored as a note). */
export async function exportMonthBook(year: number, month: number, format: BookFormat): Promise<void> {
  const exportNote = points.fileActions.peek().exportNote;
  if (!exportNote) return;
  const now = Date.now();
  // a note of its own, never stored: only the export reads it
  const book = newNote({ id: '', collectionId: '', created: now, title: t('Щоденник, {name}', { name: monthName(year, month) }), text: monthBook(year, month) });
  await exportNote(book, format);
}

// ---- The module's part -------------------------------------------------------

/**
 * What the diary module runs for its pages: the day-page titles, the
 * reminder check, the settings block, the pages made ahead of time at start
 * and whenever the page comes back into view. Everything stops with the module.
 */
let stopPrevious: (() => void) | null = null;

export function setupDiaryPages(api: ModuleApi): () => void {
  // A caller that drops the returned stop must not leave a second set of
  // timers behind when the module starts again.
  stopPrevious?.();
  let live = true;
  const isLive = () => live && isModuleRunning(api.id);
  api.contribute(diaryTitleConversion, (title: string) => diaryTitleForDisplay(title, language));
  api.contribute(reminderChecks, () => checkDiaryReminders());
  api.addSettingsBlock('modules', DiaryPagesSettings);
  api.addOverlay({ id: 'diary-attach', view: AttachWindow });
  api.addNoteAction({ id: 'diary-attach', label: t('Прикріпити до дня…'), when: (n) => n.deletedAt === null, run: (n) => openAttachWindow(n.id) });
  api.addCommand({
    id: 'diary-month-book',
    label: t('Щоденник: книга місяця'),
    run: async () => {
      const d = today();
      const name = monthName(d.y, d.m);
      const format = await choice<BookFormat>(
        t('Книга місяця: {name}', { name }),
        [
          { value: 'md', label: 'Markdown (.md)' },
          { value: 'docx', label: 'Word (.docx)' },
          { value: 'txt', label: t('Текст (.txt)') },
        ],
      );
      if (format) await exportMonthBook(d.y, d.m, format);
    },
  });
  const stops: (() => void)[] = [];
  const begin = () => stops.push(scheduleAhead(isLive));
  if (state.ready.peek()) begin();
  else api.on('app:ready', begin);
  if (typeof document !== 'undefined') {
    const onVisible = () => {
      if (document.visibilityState !== 'visible' || !state.ready.peek() || !isLive()) return;
      void (async () => {
        if (syncSettled()) await mergeDiaryFolders();
        await createPagesAhead();
      })().catch((err) => console.error('diary pages could not be prepared', err));
    };
    document.addEventListener('visibilitychange', onVisible);
    stops.push(() => document.removeEventListener('visibilitychange', onVisible));
  }
  const stop = () => {
    live = false;
    for (const s of stops.splice(0)) s();
    if (stopPrevious === stop) stopPrevious = null;
  };
  stopPrevious = stop;
  return stop;
}

/** Opens a day's page in the editor (made if needed). */
export async function openDayPage(date: string): Promise<void> {
  openNote(await ensureDayPage(date));
}

export { today as localToday };
export const todayKey = (): string => dayKey(today());
