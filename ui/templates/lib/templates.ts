// What the templates feature reads from the notes and folders, and the plans
// of what it writes: the picker's entries, the copy of a template set and the
// copy of a folder saved as a set. Plans are lists of steps in the order they
// must be carried out; the caller creates each folder and note through the
// store, so this file stays pure.
import type { Collection, Note } from '../../base/lib/records';
import { isSmart, TEMPLATES } from '../../notes/lib/folders';
import { stripPlaceholders, templateSummary } from './placeholders';

export { TEMPLATES };

export interface TemplateEntry {
  /** The template note's or the set folder's id. */
  id: string;
  kind: 'note' | 'set';
  name: string;
  summary: string;
  /** Notes the entry creates. */
  count: number;
}

function isLive(n: Note): boolean {
  return n.deletedAt === null || n.deletedAt === undefined;
}

/** Oldest first; records made in the same millisecond keep the order they came in. */
function byCreated<T extends { created: number }>(list: readonly T[]): T[] {
  return list
    .map((item, i) => [item, i] as const)
    .sort((a, b) => (a[0].created ?? 0) - (b[0].created ?? 0) || a[1] - b[1])
    .map(([item]) => item);
}

/** Live notes and ordinary subfolders of each folder, indexed once for the walks below. */
export class FolderContents {
  private notes = new Map<string, Note[]>();
  private folders = new Map<string, Collection[]>();

  constructor(notes: readonly Note[], cols: readonly Collection[]) {
    for (const n of notes) {
      if (!isLive(n)) continue;
      const list = this.notes.get(n.collectionId);
      if (list) list.push(n);
      else this.notes.set(n.collectionId, [n]);
    }
    for (const c of cols) {
      if (c.parentId === null || c.parentId === undefined || isSmart(c)) continue;
      const list = this.folders.get(c.parentId);
      if (list) list.push(c);
      else this.folders.set(c.parentId, [c]);
    }
  }

  /** Live notes directly in the folder, oldest first. */
  notesIn(id: string): Note[] {
    return byCreated(this.notes.get(id) ?? []);
  }

  /** Subfolders directly in the folder, oldest first (smart folders hold no notes and are left out). */
  foldersIn(id: string): Collection[] {
    return byCreated(this.folders.get(id) ?? []);
  }

  /** Live notes in the folder and every folder below it; a folder met twice (damaged links) counts once. */
  countBelow(id: string): number {
    const seen = new Set<string>();
    const walk = (fid: string): number => {
      if (seen.has(fid)) return 0;
      seen.add(fid);
      return (this.notes.get(fid)?.length ?? 0) + this.foldersIn(fid).reduce((sum, f) => sum + walk(f.id), 0);
    };
    return walk(id);
  }
}

/** The picker's rows: single-note templates, then sets, each group oldest first. */
export function templateEntries(notes: readonly Note[], cols: readonly Collection[], untitled: string): TemplateEntry[] {
  const contents = new FolderContents(notes, cols);
  const out: TemplateEntry[] = contents.notesIn(TEMPLATES).map((n) => ({
    id: n.id,
    kind: 'note',
    name: stripPlaceholders(n.title ?? '').trim() || untitled,
    summary: templateSummary(n.text ?? ''),
    count: 1,
  }));
  for (const f of contents.foldersIn(TEMPLATES)) {
    out.push({
      id: f.id,
      kind: 'set',
      name: f.name,
      summary: contents
        .notesIn(f.id)
        .map((n) => n.title?.trim() || untitled)
        .join(', '),
      count: contents.countBelow(f.id),
    });
  }
  return out;
}

/** A new folder; `key` names it for later steps, `parent` is the key of its parent (null: the caller's parent). */
export interface FolderStep {
  kind: 'folder';
  key: number;
  parent: number | null;
  name: string;
}

/** A new note in the folder with key `folder`, created (and updated) at the plan's time plus `offset` ms. */
export interface NoteStep {
  kind: 'note';
  folder: number;
  title: string;
  text: string;
  tags: string[];
  lang: string;
  offset: number;
  /** The id of the note it copies. */
  from: string;
}

export type CopyStep = FolderStep | NoteStep;

export interface CopyPlan {
  steps: CopyStep[];
  /** The step of the note to open afterwards, if any. */
  open: NoteStep | null;
}

function noteStep(n: Note, folder: number, title: string, text: string, offset: number): NoteStep {
  return {
    kind: 'note',
    folder,
    title,
    text,
    tags: Array.isArray(n.tags) ? [...n.tags] : [],
    lang: typeof n.lang === 'string' ? n.lang : '',
    offset,
    from: n.id,
  };
}

/**
 * Using a template set: a new folder (`folderName`) with a copy of everything
 * in the set. In each folder its subfolders come first, then its notes from
 * the newest to the oldest, the newest one stamped 1 ms after the plan's time
 * and the oldest n ms after it, so that a list sorted newest first shows the
 * copies in the set's own order. The copy of the set's oldest direct note is
 * the one to open.
 */
export function planSetCopy(
  notes: readonly Note[],
  cols: readonly Collection[],
  setId: string,
  folderName: string,
  fill: (text: string) => string,
): CopyPlan {
  const contents = new FolderContents(notes, cols);
  const steps: CopyStep[] = [{ kind: 'folder', key: 0, parent: null, name: folderName }];
  let nextKey = 1;
  let open: NoteStep | null = null;
  const seen = new Set<string>();
  const copy = (templateFolder: string, key: number): void => {
    if (seen.has(templateFolder)) return;
    seen.add(templateFolder);
    for (const sub of contents.foldersIn(templateFolder)) {
      if (seen.has(sub.id)) continue;
      const subKey = nextKey++;
      steps.push({ kind: 'folder', key: subKey, parent: key, name: fill(sub.name).trim() });
      copy(sub.id, subKey);
    }
    const own = contents.notesIn(templateFolder);
    for (let i = own.length - 1; i >= 0; i--) {
      const n = own[i]!;
      const step = noteStep(n, key, fill(n.title ?? '').trim(), fill(n.text ?? ''), own.length - i);
      steps.push(step);
      if (key === 0 && i === 0) open = step;
    }
  };
  copy(setId, 0);
  return { steps, open };
}

/**
 * Saving a folder as a template set: a folder of the same name (under the
 * caller's parent) holding copies of its live notes, oldest first, and then
 * of each subfolder the same way. Placeholders stay as written. Each copy is
 * one millisecond younger than the one before, so the set keeps the order.
 */
export function planFolderSave(notes: readonly Note[], cols: readonly Collection[], folderId: string): CopyPlan {
  const source = cols.find((c) => c.id === folderId);
  if (!source) return { steps: [], open: null };
  const contents = new FolderContents(notes, cols);
  const steps: CopyStep[] = [{ kind: 'folder', key: 0, parent: null, name: source.name }];
  let nextKey = 1;
  let offset = 0;
  const seen = new Set<string>();
  const copy = (folder: string, key: number): void => {
    if (seen.has(folder)) return;
    seen.add(folder);
    for (const n of contents.notesIn(folder)) steps.push(noteStep(n, key, n.title ?? '', n.text ?? '', offset++));
    for (const sub of contents.foldersIn(folder)) {
      if (seen.has(sub.id)) continue;
      const subKey = nextKey++;
      steps.push({ kind: 'folder', key: subKey, parent: key, name: sub.name });
      copy(sub.id, subKey);
    }
  };
  copy(folderId, 0);
  return { steps, open: null };
}
