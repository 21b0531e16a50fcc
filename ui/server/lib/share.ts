// Share links as plain rules: how long a link lasts, whether a note's link
// still works, which pictures travel with a snapshot, and how a snapshot's
// pictures become inline addresses in the read-only page.

import { isStrictBase64 } from '../../sync/lib/base64';

export const SHARE_DURATIONS: readonly { days: number | null; label: string }[] = [
  { days: 1, label: '1 день' },
  { days: 7, label: '7 днів' },
  { days: 30, label: '30 днів' },
  { days: null, label: 'Без обмеження' },
];
export const DEFAULT_SHARE_DAYS = 7;

/** At most this many pictures go with one snapshot. */
export const SHARE_IMAGE_LIMIT = 20;

export interface ShareRecord {
  token: string;
  /** ms; null or absent: the link does not expire. */
  expires?: number | null;
  /** Device time of the snapshot. */
  at: number;
}

/** The note's share record when it is well formed, else null. */
export function shareRecordOf(meta: unknown): ShareRecord | null {
  if (!meta || typeof meta !== 'object') return null;
  const s = (meta as Record<string, unknown>).share;
  if (!s || typeof s !== 'object') return null;
  const r = s as Record<string, unknown>;
  if (typeof r.token !== 'string' || !r.token) return null;
  const expires = typeof r.expires === 'number' && Number.isFinite(r.expires) ? r.expires : null;
  const at = typeof r.at === 'number' && Number.isFinite(r.at) ? r.at : 0;
  return { token: r.token, expires, at };
}

export type ShareState = 'none' | 'active' | 'expired';

export function shareState(meta: unknown, now: number): ShareState {
  const r = shareRecordOf(meta);
  if (!r) return 'none';
  return r.expires == null || r.expires > now ? 'active' : 'expired';
}

const REF = /\(tv:([A-Za-z0-9_-]{6,64})\)/g;

/** The distinct picture ids a note's text refers to, in order, at most 20. */
export function sharedImageIds(text: string): string[] {
  const ids: string[] = [];
  for (const m of text.matchAll(REF)) {
    if (!ids.includes(m[1])) ids.push(m[1]);
    if (ids.length >= SHARE_IMAGE_LIMIT) break;
  }
  return ids;
}

/** Picture types a shared page shows. Anything else a server sends is dropped. */
export const SHARE_IMAGE_TYPES: readonly string[] = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'];

/** Standard base64 with padding, and not empty. */
export function isBase64(s: unknown): s is string {
  return typeof s === 'string' && s.length > 0 && s.length % 4 === 0 && isStrictBase64(s);
}

/**
 * The snapshot's pictures that may go into a data address: a known picture
 * type and real base64. A hostile or broken server cannot smuggle another
 * kind of document, or markup, into the page this way.
 */
export function acceptedImages(images: unknown): Map<string, { mime: string; data: string }> {
  const out = new Map<string, { mime: string; data: string }>();
  if (!images || typeof images !== 'object' || Array.isArray(images)) return out;
  for (const [id, v] of Object.entries(images as Record<string, unknown>)) {
    if (!/^[A-Za-z0-9_-]{6,64}$/.test(id) || !v || typeof v !== 'object') continue;
    const { mime, data } = v as Record<string, unknown>;
    if (typeof mime !== 'string' || !SHARE_IMAGE_TYPES.includes(mime.toLowerCase()) || !isBase64(data)) continue;
    out.set(id, { mime: mime.toLowerCase(), data });
  }
  return out;
}

/** Every `(tv:id)` with an accepted picture becomes `(data:type;base64,…)`; the rest stays. */
export function inlineImages(text: string, images: unknown): string {
  const ok = acceptedImages(images);
  if (!ok.size) return text;
  return text.replace(REF, (whole, id: string) => {
    const img = ok.get(id);
    return img ? `(data:${img.mime};base64,${img.data})` : whole;
  });
}
