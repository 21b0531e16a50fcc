import { signal } from '@preact/signals';
import { appNow, deviceNow } from '../base/clock';
import { state } from '../base/state';
import type { Note } from '../base/lib/records';
import { databaseName, flushSaves } from '../notes/database';
import { collectionById, noteById } from '../notes/store';
import { plainCopy } from '../notes/lib/plain';
import { copyHeads, copyId, deleteCopies, getCopy, putCopy, type CopyHead, type CopyRecord } from './copies';
import { differences, type Difference } from './lib/diff';
import { BackupError } from './lib/format';
import { copiesToKeep, copyDue, type CopyKind } from './lib/keep';
import { COPY_FIELDS, planRestore } from './lib/plan';
import { applyPlan } from './apply-plan';

// Automatic copies of the active profile's notes and folders on this device:
// checked 15 s after start and then hourly, made when the day's first copy is
// due, pruned by the keep rule. Stored files and text states stay out (the
// text comes back as a new edit, which builds a fresh state).

export const FIRST_CHECK_MS = 15_000;
export const CHECK_EVERY_MS = 3_600_000;
/** The most one copy may take, as JSON; a larger profile gets no automatic copy rather than an unbounded one. */
export const COPY_MAX_BYTES = 64 * 1024 * 1024;

/** Bumped whenever the copies change, so the settings view lists them again. */
export const copiesChanged = signal(0);

function copyOfNote(n: Note): Note {
  const c = plainCopy(n) as Partial<Note>;
  delete c.ystate;
  return c as Note;
}

/**
 * Makes a copy of the given kind now; none without notes, and none larger
 * than `limit`. Resolves with it after pruning.
 */
export async function makeCopy(kind: CopyKind, limit = COPY_MAX_BYTES): Promise<CopyRecord | null> {
  await flushSaves();
  const notes = state.notes.peek();
  if (!notes.length) return null;
  const db = databaseName();
  let at = deviceNow();
  const heads = await copyHeads(db);
  // Two copies in one millisecond would share an id; the later one moves on.
  while (heads.some((h) => h.at === at)) at++;
  const rec: CopyRecord = {
    id: copyId(db, at),
    db,
    at,
    kind,
    count: notes.filter((n) => n.deletedAt == null).length,
    notes: notes.map(copyOfNote),
    collections: plainCopy(state.collections.peek()),
  };
  const size = JSON.stringify(rec).length;
  if (size > limit) throw new BackupError('Копія завелика для цього пристрою: {mb} МБ (можна до {max} МБ)', { mb: Math.ceil(size / 2 ** 20), max: Math.floor(limit / 2 ** 20) });
  await putCopy(rec);
  const all = [...heads, { id: rec.id, at, kind, count: rec.count }];
  const keep = copiesToKeep(all);
  await deleteCopies(all.filter((c) => !keep.has(c.id)).map((c) => c.id));
  copiesChanged.value++;
  return rec;
}

/** The active profile's copies, newest first. */
export function listCopies(): Promise<CopyHead[]> {
  return copyHeads(databaseName());
}

/** Makes the day's automatic copy when one is due; returns whether it did. */
export async function checkCopyDue(): Promise<boolean> {
  if (!state.ready.peek() || state.loadFailed.peek()) return false;
  const newest = (await listCopies()).find((c) => c.kind === 'auto');
  if (!copyDue(newest, state.notes.peek(), deviceNow())) return false;
  return (await makeCopy('auto')) !== null;
}

/** Starts the copy timer; returns its stop. Failures are logged and the next hourly check tries again. */
export function startCopies(): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let alive = true;
  const run = async () => {
    try {
      await checkCopyDue();
    } catch (err) {
      console.error('the automatic copy failed', err);
    }
    if (alive) timer = setTimeout(() => void run(), CHECK_EVERY_MS);
  };
  timer = setTimeout(() => void run(), FIRST_CHECK_MS);
  return () => {
    alive = false;
    if (timer !== null) clearTimeout(timer);
  };
}

export async function copyDifferences(id: string): Promise<Difference[]> {
  const copy = await getCopy(id);
  if (!copy) return [];
  return differences(copy.notes, (nid) => noteById(nid));
}

/**
 * Puts the chosen notes back as the copy has them, as new edits; a copy of
 * everything is made first, so the restore itself can be undone.
 */
export async function restoreFromCopy(id: string, noteIds: readonly string[]): Promise<number> {
  const copy = await getCopy(id);
  if (!copy) throw new BackupError('Копію не знайдено');
  await makeCopy('before');
  const chosen = new Set(noteIds);
  const notes = copy.notes.filter((n) => chosen.has(n.id));
  const plan = planRestore({
    notes,
    folders: copy.collections,
    present: (nid) => noteById(nid),
    presentFolder: (fid) => collectionById(fid),
    now: appNow(),
    fields: COPY_FIELDS,
    untrash: true,
  });
  await applyPlan(plan);
  return notes.length;
}
