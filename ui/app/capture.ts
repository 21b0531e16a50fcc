// The quick capture: a small window whose first line becomes the title of a
// note in "No folder".
import { createNote, openNote } from '../notes/store';
import { INBOX } from '../base/lib/records';
import type { Note } from '../base/lib/records';
import { t } from '../base/i18n';
import { splitCapture, startCapture } from './lib/capture';
import { notify } from '../base/notices';
import { state } from '../base/state';

export function openCapture(initial: string): void {
  state.captureText.value = initial;
  state.captureOpen.value = true;
}

export function closeCapture(): void {
  state.captureOpen.value = false;
  state.captureText.value = '';
}

export function toggleCapture(): void {
  if (state.captureOpen.peek()) closeCapture();
  else openCapture('');
}

/** Saves the text as a note in `inbox`; nothing for a blank text. */
export function saveCapture(raw: string, open: boolean): Note | undefined {
  const parts = splitCapture(raw);
  if (!parts) return undefined;
  const note = createNote({ collectionId: INBOX, title: parts.title, text: parts.text });
  closeCapture();
  if (open) openNote(note.id);
  else notify(t('Збережено в «Без теки»'));
  return note;
}

/** The shell's system-wide shortcut: a new empty note in "No folder", opened to type into. */
export function quickNoteFromShell(): void {
  const note = createNote({ collectionId: INBOX, title: '', text: '' });
  openNote(note.id);
}

/** Reads `capture`, `title`, `text` and `url` once after the start-up load, then drops the query. */
export function applyStartParameters(): void {
  const initial = startCapture(location.search);
  if (initial === null) return;
  openCapture(initial);
  try {
    history.replaceState(history.state, '', location.pathname + location.hash);
  } catch (err) {
    console.error('could not clear the start parameters', err);
  }
}
