// Password-locked notes, as the layers below the lock itself see them. A
// locked note's stored text is an encrypted envelope; while the note is
// unlocked in this run its readable text lives only in the lock's memory, and
// the editor, exports and the like must go through this point to read or
// change it. Without a contribution every locked note simply stays locked.
import type { ComponentType } from 'preact';
import { definePoint, firstOr } from '../base/points';
import type { Note } from '../base/lib/records';
import { LOCK_PREFIX } from '../format/text';

export interface NoteLock {
  /**
   * The readable text of a note unlocked in this run; undefined for any
   * other note. Reading it from a view or an effect follows its changes.
   */
  plainText(id: string): string | undefined;
  /**
   * Takes the editor's Markdown of a locked note; it reaches the store only
   * encrypted. False for a note that is not locked (save it as usual).
   */
  save(id: string, markdown: string): boolean;
  /** The user typed in an unlocked note; false for a note that is not unlocked. */
  typed(id: string): boolean;
  /** Shown in the note pane instead of the editor while a locked note is not unlocked. */
  form: ComponentType<{ note: Note }>;
}

export const noteLock = definePoint<NoteLock, NoteLock | null>('note lock', firstOr<NoteLock | null>(null));

export function isLockedNote(note: Pick<Note, 'text'> | undefined | null): boolean {
  return !!note && typeof note.text === 'string' && note.text.startsWith(LOCK_PREFIX);
}

/** The text to show and edit for a note: the readable text of an unlocked note, else the stored text. */
export function editableText(note: Note): string {
  if (!isLockedNote(note)) return note.text;
  return noteLock.value?.plainText(note.id) ?? note.text;
}

/** The readable text of a locked note unlocked in this run, else undefined. */
export function unlockedText(id: string): string | undefined {
  return noteLock.peek()?.plainText(id);
}
