// Note text → safe HTML in a page: the renderer followed by the allow-list
// sanitiser over this window. Printing, the shared-note page and the
// changelog view use this.
import { renderNoteHtml } from './lib/render';
import { createNoteSanitizer } from './lib/sanitize';

let sanitize: ((html: string) => string) | null = null;

export function noteHtml(text: string): string {
  if (!sanitize && typeof window !== 'undefined') sanitize = createNoteSanitizer(window);
  return renderNoteHtml(text, sanitize ? { sanitize } : {});
}
