import type { Note } from '../../base/lib/records';

// What changed since a copy: the notes that are gone (or in the trash) and the
// ones whose content differs. Work the diary does by itself (its header and
// empty event lists) is not a change the user made, so it is not compared.

export interface Difference {
  id: string;
  kind: 'deleted' | 'changed';
  note: Note;
}

function comparableMeta(meta: unknown): unknown {
  if (typeof meta !== 'object' || meta === null || Array.isArray(meta)) return meta ?? {};
  const m = { ...(meta as Record<string, unknown>) };
  const d = m.diary;
  if (typeof d === 'object' && d !== null && !Array.isArray(d)) {
    const diary = { ...(d as Record<string, unknown>) };
    delete diary.header;
    if (Array.isArray(diary.events) && !diary.events.length) delete diary.events;
    if (Array.isArray(diary.attached) && !diary.attached.length) delete diary.attached;
    if (Object.keys(diary).length) m.diary = diary;
    else delete m.diary;
  }
  return m;
}

/** Key order does not make two values differ. */
function canonical(v: unknown): unknown {
  if (Array.isArray(v)) return v.map(canonical);
  if (typeof v !== 'object' || v === null) return v;
  const out: Record<string, unknown> = {};
  for (const k of Object.keys(v).sort()) {
    const x = (v as Record<string, unknown>)[k];
    if (x !== undefined) out[k] = canonical(x);
  }
  return out;
}

export function comparisonText(n: Pick<Note, 'title' | 'text' | 'tags' | 'collectionId' | 'meta'>): string {
  const text = typeof n.text === 'string' ? n.text.replace(/\s+$/u, '') : '';
  return JSON.stringify(canonical([n.title ?? '', text, n.tags ?? [], n.collectionId ?? '', comparableMeta(n.meta)]));
}

/** The copy's notes (outside its trash) that are now deleted or changed, deleted ones first. */
export function differences(copyNotes: readonly Note[], present: (id: string) => Note | undefined): Difference[] {
  const deleted: Difference[] = [];
  const changed: Difference[] = [];
  for (const n of copyNotes) {
    if (n.deletedAt != null) continue;
    const now = present(n.id);
    if (!now || now.deletedAt != null) deleted.push({ id: n.id, kind: 'deleted', note: n });
    else if (comparisonText(n) !== comparisonText(now)) changed.push({ id: n.id, kind: 'changed', note: n });
  }
  return [...deleted, ...changed];
}
