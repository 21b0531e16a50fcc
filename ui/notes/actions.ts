import { createFolder } from './folders';
import { createNote, openNote as storeOpenNote } from './store';
import { definePoint, firstOr } from '../base/points';
import { prompt } from '../base/dialogs';
import { t } from '../base/i18n';
import { state, type ViewKind } from '../base/state';

// Frame actions shared by the sidebar, the phone dock and the shortcuts.

/** A new note in the folder being viewed, opened at once. */
export function newNoteHere(): void {
  const view = state.view.peek();
  // Favourites, archive and trash hold no new notes: show the note where it lives.
  if (view.kind === 'trash' || view.kind === 'archive' || view.kind === 'fav') state.view.value = { kind: 'all' };
  const note = createNote();
  storeOpenNote(note.id);
}

export function openNote(id: string): void {
  storeOpenNote(id);
}

/** Choosing a view resets the query and tag filter and shows the list. */
export function openView(view: ViewKind): void {
  state.view.value = view;
  state.query.value = '';
  state.tags.value = [];
  state.subFilter.value = null;
  state.tool.value = null;
  state.pane.value = 'list';
  if (!state.phone.peek()) state.listOpen.value = true;
}

/**
 * The quick capture window (holding the phone's "+") belongs to the frame,
 * which contributes how it opens; until it does, "+" held creates a note.
 */
export const quickCapture = definePoint<() => void, (() => void) | null>('quick capture', firstOr<(() => void) | null>(null));

export function startQuickCapture(): void {
  const open = quickCapture.peek();
  if (open) open();
  else newNoteHere();
}

/** "New folder": asks for a name (prefilled), creates the folder at the top level through the store and shows it. */
export async function askNewFolder(): Promise<void> {
  const answer = await prompt(t('Назва нової теки'), t('Нова тека'));
  const folder = createFolder(answer ?? '', null);
  if (folder) openView({ kind: 'folder', id: folder.id });
}
