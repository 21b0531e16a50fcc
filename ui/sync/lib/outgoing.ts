import type { Note } from '../../base/lib/records';
import type { RefusedNote } from './address';
import { isLocalOnly, isLocked } from './merge';
import type { TextStates } from './textstate';

// What one run sends, and in how many requests.

/** Notes per request: a request must finish well within the client's time-out even on a slow database. */
export const BATCH_NOTES = 500;
/** Serialised bytes per request (at least one note goes in any request, however large). */
export const BATCH_BYTES = 4 << 20;

/**
 * The notes to send and the local-only ids. A note edited since its last save
 * carries a text ahead of its `ystate`; its state is brought up to the text
 * here, so that what goes out is one consistent pair. A receiver given a text
 * without the state for it could only make those characters its own.
 */
export function collectOutgoing(notes: readonly Note[], after: number, hold: boolean, texts: TextStates): { outNotes: Note[]; localOnly: string[] } {
  const localOnly: string[] = [];
  const outNotes: Note[] = [];
  for (const n of notes) {
    if (isLocalOnly(n)) localOnly.push(n.id);
    else if (!hold && n.updated > after) {
      // Notes edited on this page have a document; records written without
      // the store (import, restore) may lack a state. A locked note changes
      // only whole, through a save, and its merge weighs states as they are.
      if (!n.ystate || (texts.has(n.id) && !isLocked(n.text))) texts.refresh(n);
      outNotes.push(n);
    }
  }
  return { outNotes, localOnly };
}

/** Splits records into consecutive batches of at most `maxCount` items and about `maxBytes`. */
export function splitBatches<T>(items: readonly T[], size: (item: T) => number, maxCount = BATCH_NOTES, maxBytes = BATCH_BYTES): T[][] {
  const out: T[][] = [];
  let cur: T[] = [];
  let bytes = 0;
  for (const it of items) {
    const s = size(it);
    if (cur.length && (cur.length >= maxCount || bytes + s > maxBytes)) {
      out.push(cur);
      cur = [];
      bytes = 0;
    }
    cur.push(it);
    bytes += s;
  }
  if (cur.length) out.push(cur);
  return out;
}

/** A record's size in the request, close enough for batching without serialising it. */
export function approxSize(n: { text?: unknown; ystate?: unknown; title?: unknown }): number {
  const len = (v: unknown) => (typeof v === 'string' ? v.length : 0);
  // Non-ASCII text takes up to 3 bytes (or a 6-byte escape) in JSON.
  return 3 * (len(n.text) + len(n.title)) + len(n.ystate) + 512;
}

export type RefusalReason = 'size' | 'invalid';
export interface Refusal {
  id: string;
  kind: 'note' | 'collection';
  reason: RefusalReason;
}

/** The answer's `refused` list, malformed entries dropped; an old server sends none. */
export function readRefused(v: unknown): Refusal[] {
  if (!Array.isArray(v)) return [];
  const out: Refusal[] = [];
  for (const r of v) {
    if (typeof r !== 'object' || r === null) continue;
    const o = r as Record<string, unknown>;
    // a refused deletion names no note or folder that this device could show
    if (typeof o.id !== 'string' || !o.id || o.tombstone === true) continue;
    const kind = o.kind === 'collection' ? 'collection' : 'note';
    out.push({ id: o.id, kind, reason: o.reason === 'size' ? 'size' : 'invalid' });
  }
  return out;
}

/**
 * The refused notes after a run: a note sent again and not refused has
 * arrived; a newly refused one is remembered with the version that was
 * refused. Null when none is left.
 */
export function noteRefusals(
  prev: Readonly<Record<string, RefusedNote>> | undefined,
  sent: readonly Note[],
  refused: readonly Refusal[],
  exists: (id: string) => boolean,
): Record<string, RefusedNote> | null {
  const out: Record<string, RefusedNote> = {};
  for (const [id, r] of Object.entries(prev ?? {})) if (exists(id)) out[id] = r;
  const byId = new Map(sent.map((n) => [n.id, n]));
  for (const id of byId.keys()) delete out[id];
  for (const r of refused) {
    const n = r.kind === 'note' ? byId.get(r.id) : undefined;
    if (n) out[r.id] = { reason: r.reason, updated: n.updated };
  }
  return Object.keys(out).length ? out : null;
}
