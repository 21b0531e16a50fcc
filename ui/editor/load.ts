import type { ComponentType } from 'preact';
import type { EditorChromeProps, EditorProps } from './Editor';

// The editor and ProseMirror load on demand: the first opened note asks for
// them, and the frame preloads them 2.5 s after it is shown.

export const PRELOAD_DELAY_MS = 2500;

export interface EditorParts {
  Editor: ComponentType<EditorProps>;
  EditorChrome: ComponentType<EditorChromeProps>;
}

let loading: Promise<EditorParts> | null = null;

export function loadEditor(): Promise<EditorParts> {
  if (!loading) {
    loading = import('./Editor')
      .then((m) => ({ Editor: m.Editor, EditorChrome: m.EditorChrome }))
      .catch((err) => {
        // a failed chunk load may succeed on the next try
        loading = null;
        throw err;
      });
  }
  return loading;
}

/** Starts the background load after the delay; returns a cancel function. */
export function preloadEditorLater(delay = PRELOAD_DELAY_MS): () => void {
  const timer = setTimeout(() => void loadEditor().catch(() => undefined), delay);
  return () => clearTimeout(timer);
}
