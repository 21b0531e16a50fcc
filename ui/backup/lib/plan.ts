import { INBOX, type Collection, type Note } from '../../base/lib/records';
import { sameValue } from '../../notes/lib/recordMerge';

// How restored notes go back in. A restore is a new edit: a note that still
// exists takes the restored fields as an ordinary change stamped now (its
// text state records it as an edit, so other devices take the restored text
// instead of merging it away), a note that is gone comes back stamped now
// (later than its deletion), and a note's missing folder comes back with its
// missing parents. A note already as restored is left alone, so restoring
// twice changes nothing the second time.

/** What an automatic copy gives back of a note. */
export const COPY_FIELDS = ['title', 'text', 'tags', 'collectionId', 'meta', 'icon', 'pinned', 'source', 'lang'] as const;
/** What a backup gives back: every field of the record but its id, times and merge data. */
export const BACKUP_FIELDS = ['title', 'text', 'tags', 'collectionId', 'meta', 'icon', 'pinned', 'archived', 'fav', 'source', 'lang', 'deletedAt', 'created'] as const;

export type RestoredNote = Partial<Note> & { id: string };

export interface RestorePlan {
  /** Folders to write, stamped now: the missing ones, and with `overwriteFolders` the ones that differ. */
  folders: Collection[];
  /** Existing notes and the fields that change. */
  updates: { id: string; patch: Partial<Note> }[];
  /** Notes that are gone, complete, stamped now. */
  adds: RestoredNote[];
}

export interface PlanInput {
  notes: readonly RestoredNote[];
  /** Folders the restored notes may need (the copy's or backup's). */
  folders: readonly (Partial<Collection> & { id: string })[];
  present: (id: string) => Note | undefined;
  presentFolder: (id: string) => Collection | undefined;
  now: number;
  fields: readonly string[];
  /** A copy restores notes out of the trash; a backup restores them as they were. */
  untrash: boolean;
  /** Every folder of the source is written (a backup), not only those the notes need. */
  allFolders?: boolean;
  /** Existing folders take the source's fields (a ZIP backup). */
  overwriteFolders?: boolean;
}

const FOLDER_FIELDS = ['name', 'parentId', 'color', 'icon', 'order', 'smart'] as const;

export function planRestore(p: PlanInput): RestorePlan {
  const source = new Map(p.folders.map((f) => [f.id, f]));
  const out = new Map<string, Collection>();
  const exists = (id: string) => out.has(id) || !!p.presentFolder(id);

  const bring = (f: Partial<Collection> & { id: string }): Collection => {
    const c = { ...f, updated: p.now } as Collection;
    if (typeof c.created !== 'number') c.created = p.now;
    if (c.parentId === undefined) c.parentId = null;
    return c;
  };

  /** Recreates a folder and, first, its missing parents; false when the source does not have it. */
  const recreate = (id: string): boolean => {
    if (exists(id)) return true;
    const chain: (Partial<Collection> & { id: string })[] = [];
    const seen = new Set<string>();
    let cur: string | null | undefined = id;
    while (cur && !exists(cur) && !seen.has(cur)) {
      const f = source.get(cur);
      if (!f) break;
      seen.add(cur);
      chain.push(f);
      cur = f.parentId;
    }
    if (!chain.length) return false;
    // A parent that is nowhere (or a cycle) leaves the top folder at the root.
    const top = chain[chain.length - 1];
    const topParentOk = !!top.parentId && exists(top.parentId);
    for (let i = chain.length - 1; i >= 0; i--) {
      const c = bring(chain[i]);
      if (i === chain.length - 1 && !topParentOk) c.parentId = null;
      out.set(c.id, c);
    }
    return true;
  };

  if (p.allFolders) {
    for (const f of p.folders) {
      const there = p.presentFolder(f.id);
      if (!there) recreate(f.id);
      else if (p.overwriteFolders && FOLDER_FIELDS.some((k) => k in f && !sameValue(f[k], there[k]))) {
        out.set(f.id, { ...there, ...f, updated: p.now } as Collection);
      }
    }
  }

  const updates: RestorePlan['updates'] = [];
  const adds: RestoredNote[] = [];
  for (const n of p.notes) {
    const want: Record<string, unknown> = {};
    for (const k of p.fields) if (k in n) want[k] = (n as Record<string, unknown>)[k];
    if (p.untrash) want.deletedAt = null;
    const folder = typeof want.collectionId === 'string' ? want.collectionId : INBOX;
    if (!recreate(folder)) want.collectionId = INBOX;
    const there = p.present(n.id);
    if (there) {
      const patch: Record<string, unknown> = {};
      for (const k of Object.keys(want)) if (!sameValue(want[k], (there as unknown as Record<string, unknown>)[k])) patch[k] = want[k];
      // An icon the restored version did not have goes too.
      if (p.fields.includes('icon') && !('icon' in n) && there.icon !== undefined) patch.icon = undefined;
      if (Object.keys(patch).length) updates.push({ id: n.id, patch: patch as Partial<Note> });
    } else {
      const rec: Record<string, unknown> = { ...n, ...want, updated: p.now };
      // Field times are the merge bookkeeping of the version that was copied;
      // the note comes back as one change made now.
      delete rec.fieldTimes;
      if (rec.deletedAt === undefined) rec.deletedAt = null;
      adds.push(rec as RestoredNote);
    }
  }
  return { folders: [...out.values()], updates, adds };
}
