// Note reminders and the loop that fires them while the application is open.
// A reminder is marked fired, and that is saved, before anything is shown:
// a slow notification can then never let the next tick (or another device,
// after sync) fire it a second time.
import { on } from '../base/bus';
import { t } from '../base/i18n';
import { contribute, definePoint } from '../base/points';
import { state } from '../base/state';
import { get } from '../notes/database';
import { noteById, openNote, updateNote } from '../notes/store';
import type { Note } from '../base/lib/records';
import { dueNotes, metaFired, metaWithReminder, reminderOf } from './lib/schedule';
import { remind } from './notifications';

export const TICK_MS = 15_000;

/**
 * Extra checks of the reminder loop, run on every tick after the note
 * reminders (the diary adds its events' check). One that throws is logged
 * and the others still run.
 */
export const reminderChecks = definePoint<() => unknown>('reminder checks');

/** Adds a check to the loop; returns its removal. Modules use `api.contribute(reminderChecks, check)`. */
export function addReminderCheck(check: () => unknown): () => void {
  return contribute(reminderChecks, check);
}

/** Sets a note's reminder time, or removes its reminder with null. An unknown id is ignored. */
export function setNoteReminder(noteId: string, at: number | null): void {
  const note = noteById(noteId);
  if (!note) return;
  void updateNote(noteId, { meta: metaWithReminder(note.meta, at) });
}

/**
 * Whether the stored note says this reminder has fired: another page of the
 * profile may have fired it a moment ago, before its change reached this one.
 */
async function firedElsewhere(noteId: string, at: number): Promise<boolean> {
  try {
    const stored = await get<Note>('notes', noteId);
    const r = stored ? reminderOf(stored) : null;
    return r !== null && r.at === at && r.fired === true;
  } catch {
    return false;
  }
}

/** Fires one note's reminder if it is still due: marked fired and saved first, then shown. */
export async function fireNoteReminder(noteId: string): Promise<void> {
  const note = noteById(noteId);
  const r = note ? reminderOf(note) : null;
  if (!note || !r || r.fired || note.deletedAt != null) return;
  if (await firedElsewhere(noteId, r.at)) return;
  // the state may have moved while the database answered
  const now = noteById(noteId);
  const still = now ? reminderOf(now) : null;
  if (!now || !still || still.fired || still.at !== r.at || now.deletedAt != null) return;
  await updateNote(noteId, { meta: metaFired(now.meta, still) }, { saveNow: true });
  await remind(now.title.trim() || t('Нагадування'), '', () => openNote(noteId));
}

let running: Promise<void> | null = null;

async function runTick(now: number): Promise<void> {
  for (const note of dueNotes(state.notes.peek(), now)) {
    try {
      await fireNoteReminder(note.id);
    } catch (err) {
      console.error('a reminder could not fire', err);
    }
  }
  for (const check of reminderChecks.peek()) {
    try {
      await check();
    } catch (err) {
      console.error('a reminder check failed', err);
    }
  }
}

/**
 * One pass of the loop. Nothing happens before the start-up load has
 * finished; a pass that starts while another is still showing its
 * notifications waits for it and then looks again.
 */
export async function reminderTick(now: () => number = Date.now): Promise<void> {
  if (!state.ready.peek()) return;
  while (running) await running;
  // Pages of one profile take turns, so that the second finds the note
  // stored as fired by the first instead of firing it again.
  const locks = typeof navigator !== 'undefined' ? (navigator as Navigator & { locks?: LockManager }).locks : undefined;
  const pass: Promise<void> = locks ? locks.request('tavlet-remind', () => runTick(now())).then(() => undefined) : runTick(now());
  running = pass;
  try {
    await pass;
  } finally {
    if (running === pass) running = null;
  }
}

/** Runs a tick now, after the start-up load, every 15 s, when the page becomes visible and when the window gains focus; returns the stop. */
export function startReminderLoop(): () => void {
  const tick = () => void reminderTick();
  tick();
  const timer = setInterval(tick, TICK_MS);
  const onVisible = () => {
    if (document.visibilityState === 'visible') tick();
  };
  document.addEventListener('visibilitychange', onVisible);
  window.addEventListener('focus', tick);
  // reminders that came due while the application was closed fire right after the load
  const offReady = on('app:ready', tick);
  return () => {
    offReady();
    clearInterval(timer);
    document.removeEventListener('visibilitychange', onVisible);
    window.removeEventListener('focus', tick);
  };
}
