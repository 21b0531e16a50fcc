// The allow-list sanitiser run over rendered note HTML, as a second line of
// defence behind the renderer's own escaping. It needs a window (a page, or
// a test DOM), which the caller passes in.
import createDOMPurify from 'dompurify';

const ALLOWED_TAGS = [
  'p', 'br', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'blockquote', 'ul', 'ol', 'li', 'input', 'span',
  'pre', 'code', 'table', 'thead', 'tbody', 'tr', 'th', 'td', 'a', 'strong', 'em', 'del', 'img', 'audio',
];
const ALLOWED_ATTR = ['href', 'target', 'rel', 'class', 'data-link', 'data-line', 'type', 'checked', 'alt', 'src', 'controls'];
// addresses the renderer produces: web, mail and phone links, in-page note
// links, and inline pictures and recordings
const ALLOWED_URI_REGEXP = /^(?:https?:|mailto:|tel:|#|data:(?:image\/(?:webp|jpeg|png|gif)|audio\/(?:webm|ogg|mp4))[;,])/i;

export const NOTE_SANITIZE_CONFIG = {
  ALLOWED_TAGS,
  ALLOWED_ATTR,
  ALLOWED_URI_REGEXP,
  // attributes whose values are not addresses are exempt from the address check
  ADD_URI_SAFE_ATTR: ['target', 'rel', 'type', 'data-link', 'data-line', 'checked', 'controls'],
  ALLOW_DATA_ATTR: false,
  RETURN_TRUSTED_TYPE: false as const,
};

export function createNoteSanitizer(win: Window): (html: string) => string {
  const purify = createDOMPurify(win as unknown as Parameters<typeof createDOMPurify>[0]);
  return (html: string) => purify.sanitize(html, NOTE_SANITIZE_CONFIG) as string;
}
