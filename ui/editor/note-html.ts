// Note text → safe HTML in a page: the renderer followed by the allow-list
// sanitiser over this window. Printing, the shared-note page and the
// changelog view use this.
import { renderNoteHtml } from '../format/render';
import { createNoteSanitizer } from '../format/sanitize';

let sanitize: ((html: string) => string) | null = null;

export function noteHtml(text: string): string {
  if (!sanitize && typeof window !== 'undefined') sanitize = createNoteSanitizer(window);
  return renderNoteHtml(text, sanitize ? { sanitize } : {});
}
