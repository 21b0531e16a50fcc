import { signal } from '@preact/signals';
import type { EditorView } from 'prosemirror-view';

// What the rest of the interface may know about the open editor: the outline
// for the details panel, the selection's word count for the status line, the
// find bar's flags and the note-link pop-up. Kept out of the lazily loaded
// editor so panels can read it before the editor has loaded.

export interface Heading {
  level: number;
  text: string;
  pos: number;
}

export interface WikiRow {
  title: string;
  create?: boolean;
}

export interface WikiPopup {
  open: boolean;
  from: number;
  x: number;
  y: number;
  index: number;
  query: string;
  items: WikiRow[];
}

/** The live editor's handle: its view and the operations other parts may call. */
export interface LiveEditor {
  view: EditorView;
  noteId: string;
  serializeDocument(): string;
  selectionMarkdown(): string;
  wholeMarkdown(): string;
  selectionPlainText(): string;
  wholePlainText(): string;
  insertPlainText(text: string): void;
  /** Inserts an image node (a picture, recording or attached file) at the caret; the caret moves past it. */
  insertImage(src: string, alt: string, paragraphAfter?: boolean): void;
  jumpToHeading(pos: number): void;
  focus(): void;
}

export const CLOSED_WIKI: WikiPopup = { open: false, from: 0, x: 0, y: 0, index: 0, query: '', items: [] };

export const editorState = {
  editor: signal<LiveEditor | null>(null),
  findOpen: signal(false),
  findReplace: signal(false),
  headings: signal<Heading[]>([]),
  selWords: signal(0),
  wiki: signal<WikiPopup>(CLOSED_WIKI),
};

export function openFind(replace: boolean): void {
  if (!editorState.editor.value) return;
  editorState.findOpen.value = true;
  editorState.findReplace.value = replace;
  findOpenRequests.value++;
}

/** Bumped on every request to open find, so the bar refocuses even when already open. */
export const findOpenRequests = signal(0);

// A find asked for a note whose editor is not up yet (it was just opened, and
// the editor code may still be loading): the editor of that note opens it
// when it mounts. The editor of any other note drops the request.
let findWaiting: { noteId: string; replace: boolean } | null = null;

/** Opens find in the given note's editor, now if it is the live one, else as soon as it mounts. */
export function openFindIn(noteId: string, replace: boolean): void {
  if (editorState.editor.peek()?.noteId === noteId) {
    findWaiting = null;
    openFind(replace);
  } else findWaiting = { noteId, replace };
}

/** Called by an editor once it is live: answers a find that waited for it. */
export function editorMounted(noteId: string): void {
  const waiting = findWaiting;
  findWaiting = null;
  if (waiting && waiting.noteId === noteId) openFind(waiting.replace);
}

export function jumpToHeading(pos: number): void {
  editorState.editor.value?.jumpToHeading(pos);
}
