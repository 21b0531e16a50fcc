// Locking, unlocking and editing password-protected notes. The table of
// unlocked notes lives only in this page's memory: the key (which cannot be
// read back out), the salt, the readable text and the envelope last written
// or read. The password itself is never kept, and the readable text never
// reaches the store, the database or the server: only envelopes do, and only
// after they have been opened again with the same key.
import { signal } from '@preact/signals';
import { t } from '../base/i18n';
import { createNote, noteById, noteTyped, takeLiveText, updateNote } from '../notes/store';
import { rebaseText } from '../editor/rebase';
import { conflictTitle } from '../sync/lib/merge';
import type { Note } from '../base/lib/records';
import { decryptWithKey, isLockedText, lockText, openEnvelope, sealVerified } from './lib/envelope';

/** Quiet time after the last change of an unlocked note before it is encrypted and stored. */
export const RELOCK_DELAY_MS = 200;

interface Entry {
  key: CryptoKey;
  salt: Uint8Array;
  /** The current readable text (Markdown). */
  plain: string;
  /** The envelope last written or read. */
  envelope: string;
  /** The readable text inside `envelope`: what both sides started from when it changes elsewhere. */
  base: string;
  /** The pending re-encryption. */
  timer: ReturnType<typeof setTimeout> | null;
  /** An encryption is being made; it writes only if nothing changed meanwhile. */
  writing: Promise<void> | null;
  /** Counts changes of `plain`, so a slow encryption of an older text is never stored. */
  version: number;
}

const entries = new Map<string, Entry>();
/** Moves whenever the table or a readable text changes; views and the editor follow it. */
const revision = signal(0);

function changed(): void {
  revision.value = revision.peek() + 1;
}

export function isLocked(note: Pick<Note, 'text'> | undefined | null): boolean {
  return !!note && isLockedText(note.text);
}

export function isUnlocked(id: string): boolean {
  void revision.value;
  return entries.has(id);
}

/** The readable text of a note unlocked in this run (follows changes when read in a view). */
export function unlockedText(id: string): string | undefined {
  void revision.value;
  return entries.get(id)?.plain;
}

function schedule(id: string, e: Entry): void {
  if (e.timer !== null) clearTimeout(e.timer);
  e.timer = setTimeout(() => {
    e.timer = null;
    void writeEnvelope(id);
  }, RELOCK_DELAY_MS);
}

/**
 * Encrypts the entry's current text and stores it. Whatever the editor still
 * holds is taken first; an encryption that an edit overtook is dropped (the
 * edit's own timer writes the newer text).
 *
 * The stored envelope may have moved on meanwhile (another device's edit came
 * in while this one typed). One that opens with the key in hand is merged
 * with the typing; one that does not (the password was changed elsewhere)
 * stays, and the typing is kept as a copy locked with the password it was
 * written under. Neither side's text is overwritten unseen.
 */
function writeEnvelope(id: string): Promise<void> {
  const e = entries.get(id);
  if (!e) return Promise.resolve();
  if (e.timer !== null) {
    clearTimeout(e.timer);
    e.timer = null;
  }
  takeLiveText(id);
  if (e.timer !== null) {
    clearTimeout(e.timer);
    e.timer = null;
  }
  const note = noteById(id);
  if (!note) return Promise.resolve();
  if (!isLocked(note)) {
    // The password was removed elsewhere: the editor's text goes on as a plain edit.
    entries.delete(id);
    changed();
    noteTyped(id);
    return Promise.resolve();
  }
  const version = e.version;
  const plain = e.plain;
  const outside = note.text !== e.envelope ? note.text : null;
  const run = (async () => {
    let text = plain;
    if (outside !== null) {
      const theirs = await decryptWithKey(e.key, outside).catch(() => null);
      if (theirs === null) {
        keepAsCopy(id, e, await sealVerified(e.key, e.salt, plain));
        return;
      }
      text = rebaseText(e.base, plain, theirs);
    }
    const envelope = await sealVerified(e.key, e.salt, text);
    if (entries.get(id) !== e || e.version !== version) return;
    const now = noteById(id);
    if (!now) return;
    if (now.text !== (outside ?? e.envelope)) {
      // moved again while this was being made: the next round takes that in
      schedule(id, e);
      return;
    }
    e.envelope = envelope;
    e.base = text;
    if (text !== e.plain) {
      e.plain = text;
      e.version++;
      changed();
    }
    if (now.text !== envelope) updateNote(id, { text: envelope });
  })()
    .catch((err) => {
      // Nothing is stored: the note keeps its last good envelope, and the
      // text stays in memory for the next attempt.
      console.error('encrypting a locked note failed', err);
      if (entries.get(id) === e && e.timer === null) schedule(id, e);
    })
    .finally(() => {
      if (e.writing === run) e.writing = null;
    });
  e.writing = run;
  return run;
}

/** Typing that cannot go into the note any more becomes a locked copy beside it; the note asks for its new password. */
function keepAsCopy(id: string, e: Entry, envelope: string): void {
  if (entries.get(id) !== e) return;
  const note = noteById(id);
  if (e.timer !== null) clearTimeout(e.timer);
  entries.delete(id);
  changed();
  if (!note) return;
  createNote({
    title: conflictTitle(note.title, (s) => t(s)),
    text: envelope,
    tags: [...note.tags],
    collectionId: note.collectionId,
    lang: note.lang,
  });
}

/**
 * The editor's save path: an unlocked note's text only replaces the readable
 * text in memory and restarts the re-encryption timer. False for a note that
 * is not locked. A locked note that is not unlocked takes no text at all: a
 * readable text must never replace its envelope.
 */
export function saveLockedText(id: string, markdown: string): boolean {
  const e = entries.get(id);
  if (!e) {
    if (!isLocked(noteById(id))) return false;
    console.error('text for a locked note that is not unlocked was not stored');
    return true;
  }
  if (markdown !== e.plain) {
    e.plain = markdown;
    e.version++;
    changed();
  }
  schedule(id, e);
  return true;
}

/** The user typed in an unlocked note: its text is taken and encrypted after the quiet time. */
export function lockedTyped(id: string): boolean {
  const e = entries.get(id);
  if (!e) return false;
  schedule(id, e);
  return true;
}

/** Writes every pending re-encryption at once (the page is being hidden or closed, a flush). */
export function flushLocked(): Promise<void> | undefined {
  const runs: Promise<void>[] = [];
  for (const [id, e] of entries) {
    if (e.timer !== null) runs.push(writeEnvelope(id));
    else if (e.writing) runs.push(e.writing);
  }
  return runs.length ? Promise.all(runs).then(() => undefined) : undefined;
}

/** Writes one note's pending re-encryption and waits until nothing is left pending for it. */
async function settle(id: string): Promise<void> {
  for (;;) {
    takeLiveText(id);
    const e = entries.get(id);
    if (!e) return;
    if (e.timer !== null) await writeEnvelope(id);
    else if (e.writing) await e.writing;
    else return;
  }
}

/**
 * Protects a note with a new password. Nothing happens for a missing or an
 * already locked note. The note stays readable in this run. Throws (and
 * changes nothing) when the envelope cannot be made and checked.
 */
export async function lockNote(id: string, password: string): Promise<boolean> {
  takeLiveText(id);
  let note = noteById(id);
  if (!note || isLocked(note)) return false;
  let text = note.text;
  let locked = await lockText(password, text);
  // The text may have changed while the key was being made (sync, another
  // page): the envelope must hold the text being replaced.
  for (;;) {
    takeLiveText(id);
    note = noteById(id);
    if (!note || isLocked(note)) return false;
    if (note.text === text) break;
    text = note.text;
    locked = { ...locked, text, envelope: await sealVerified(locked.key, locked.salt, text) };
  }
  // The entry comes first, so the open editor goes on showing the text when the envelope arrives.
  entries.set(id, { key: locked.key, salt: locked.salt, plain: text, envelope: locked.envelope, base: text, timer: null, writing: null, version: 0 });
  changed();
  updateNote(id, { text: locked.envelope });
  return true;
}

/**
 * Opens a locked note with its password: true on success (and for a note that
 * does not exist or is not locked), false for a wrong password or a damaged
 * envelope; then nothing changes.
 */
export async function unlockNote(id: string, password: string): Promise<boolean> {
  const note = noteById(id);
  if (!note || !isLocked(note)) return true;
  if (entries.has(id)) return true;
  let envelope = note.text;
  let opened = await openEnvelope(envelope, password);
  if (!opened) return false;
  // A newer envelope may have arrived while the key was being made.
  let now = noteById(id);
  while (now && isLocked(now) && now.text !== envelope) {
    envelope = now.text;
    opened = await openEnvelope(envelope, password);
    if (!opened) return false;
    now = noteById(id);
  }
  if (!now || !isLocked(now)) return true;
  if (entries.has(id)) return true;
  entries.set(id, { key: opened.key, salt: opened.salt, plain: opened.text, envelope, base: opened.text, timer: null, writing: null, version: 0 });
  changed();
  return true;
}

/** "Lock again": pending edits are encrypted and stored, then the key is forgotten. */
export async function relockNote(id: string): Promise<void> {
  await settle(id);
  entries.delete(id);
  changed();
}

/** Stores the readable text again in place of the envelope and forgets the key. Only for an unlocked note. */
export async function removeLock(id: string): Promise<boolean> {
  const e = entries.get(id);
  if (!e) return false;
  takeLiveText(id);
  if (e.timer !== null) {
    clearTimeout(e.timer);
    e.timer = null;
  }
  e.version++;
  entries.delete(id);
  changed();
  if (noteById(id)) updateNote(id, { text: e.plain });
  return true;
}

/**
 * A note's record changed: when a newer envelope than the one in memory came
 * from elsewhere, it is opened with the key in hand; one that does not open
 * (a new password set on another device) locks the note here.
 */
export async function refreshUnlocked(note: Note): Promise<void> {
  const e = entries.get(note.id);
  if (!e || e.timer !== null || e.writing) return;
  if (!isLocked(note)) {
    entries.delete(note.id);
    changed();
    return;
  }
  if (note.text === e.envelope) return;
  const envelope = note.text;
  const version = e.version;
  try {
    const text = await decryptWithKey(e.key, envelope);
    if (entries.get(note.id) !== e || e.version !== version || e.timer !== null) return;
    e.plain = text;
    e.envelope = envelope;
    e.base = text;
    e.version++;
  } catch {
    if (entries.get(note.id) !== e || e.version !== version || e.timer !== null) return;
    entries.delete(note.id);
  }
  changed();
}

/** Every unlocked note whose record changed is checked (the table holds only a few). */
export function refreshAll(): void {
  for (const id of [...entries.keys()]) {
    const n = noteById(id);
    if (n) void refreshUnlocked(n);
  }
}

/** Forgets every key (tests; a page's table also ends with the page). */
export function forgetAll(): void {
  for (const e of entries.values()) if (e.timer !== null) clearTimeout(e.timer);
  entries.clear();
  changed();
}
