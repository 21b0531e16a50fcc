import type { Node as PMNode } from 'prosemirror-model';
import type { EditorView, NodeView } from 'prosemirror-view';
import { definePoint, firstOr } from '../base/points';

// What the editor takes from the media feature: the view of every image node
// (pictures, recordings, attached files), files dropped or pasted into the
// text, and the bar's picker and recorder buttons. Without a contribution
// images show as plain pictures and dropped files are left to the browser.

export interface EditorMedia {
  view?: (node: PMNode, view: EditorView, getPos: () => number | undefined) => NodeView;
  /** Files dropped or pasted into the note `noteId`; true when they were taken. */
  files?: (noteId: string, files: File[]) => boolean;
  pickImages?: () => void;
  pickFiles?: () => void;
  record?: () => void;
}

/** The first contribution speaks for media. */
export const editorMedia = definePoint<EditorMedia, EditorMedia>('editor media', firstOr<EditorMedia>({}));
