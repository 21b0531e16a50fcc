import type { Note } from '../../base/lib/records';

// When each field of a note last changed, so that two devices that changed
// different fields of one note both keep their change. The text has its own
// merge state and is not listed; `meta` holds several owners' data and travels
// whole with the record.

export const TIMED_FIELDS = ['title', 'collectionId', 'tags', 'pinned', 'fav', 'archived', 'icon', 'source', 'deletedAt'] as const;
export type TimedField = (typeof TIMED_FIELDS)[number];

/**
 * `fieldTimes` of a note: per field, the app-clock time of its last change.
 * `_` is the time before which every field not listed last changed. A record
 * without it (written before field times existed) has all fields as old as
 * its `updated`.
 */
export type FieldTimes = Partial<Record<TimedField | '_', number>>;

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function fieldTime(n: Pick<Note, 'updated'> & { fieldTimes?: FieldTimes }, f: TimedField): number {
  const ft = n.fieldTimes;
  if (ft && typeof ft === 'object') {
    if (finite(ft[f])) return ft[f];
    if (finite(ft._)) return ft._;
  }
  return finite(n.updated) ? n.updated : 0;
}

const blank = (v: unknown) => v === undefined || v === null || v === false || v === '';

/** Equal field values; an absent optional field and its default count as equal. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => x === b[i]);
  return blank(a) && blank(b);
}

/**
 * Stamps, on a changed note about to replace `prev`, the fields that differ
 * from `prev` with the new record's `updated`. A field whose time the new
 * record already moved (a record from elsewhere) keeps that time.
 */
export function stampFieldTimes(prev: Note | undefined, next: Note): void {
  if (!prev || prev === next) return;
  const before = prev.fieldTimes;
  // From its first change on, a record says that its fields are no newer than
  // the change before: a text edit must not make an old title look new.
  let out: FieldTimes | null = next.fieldTimes ? null : { _: prev.updated };
  for (const f of TIMED_FIELDS) {
    if (sameValue(prev[f], next[f])) continue;
    if (next.fieldTimes !== before && next.fieldTimes && fieldTime(next, f) !== fieldTime(prev, f)) continue;
    if (!out) out = { ...next.fieldTimes };
    out[f] = next.updated;
  }
  if (out) next.fieldTimes = out;
}
