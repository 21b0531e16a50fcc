import type { Collection, Note } from '../../notes/lib/records';
import type { ViewKind } from '../state';

// Which notes a sidebar entry covers, kept simple until the search and list
// views arrive: the templates folder and its subfolders never count, and
// while the diary is on the day pages stay out of All notes.

export const SPECIAL_COLLECTIONS: ReadonlySet<string> = new Set(['inbox', 'templates', '__tags', '__dgroups', 'diary-root']);
export const DIARY_FOLDER_NAME = 'Щоденник';

/** Ids of a folder and every folder beneath it. */
export function subtreeIds(collections: readonly Collection[], rootIds: readonly string[]): Set<string> {
  const children = new Map<string, string[]>();
  for (const c of collections) {
    if (!c.parentId) continue;
    const list = children.get(c.parentId) ?? [];
    list.push(c.id);
    children.set(c.parentId, list);
  }
  const out = new Set<string>();
  const stack = [...rootIds];
  while (stack.length) {
    const id = stack.pop()!;
    if (out.has(id)) continue; // a cycle in stored data must not loop forever
    out.add(id);
    stack.push(...(children.get(id) ?? []));
  }
  return out;
}

export interface ViewContext {
  templates: Set<string>;
  diary: Set<string>;
}

export function viewContext(collections: readonly Collection[], diaryOn: boolean): ViewContext {
  const diaryRoots = diaryOn ? collections.filter((c) => !c.parentId && c.name === DIARY_FOLDER_NAME).map((c) => c.id) : [];
  return {
    templates: subtreeIds(collections, ['templates']),
    diary: subtreeIds(collections, diaryRoots),
  };
}

export function inView(note: Note, view: ViewKind, ctx: ViewContext): boolean {
  if (view.kind === 'trash') return note.deletedAt != null;
  if (note.deletedAt != null) return false;
  if (view.kind === 'folder') return note.collectionId === view.id && !note.archived;
  if (ctx.templates.has(note.collectionId)) return false;
  if (view.kind === 'archive') return note.archived;
  if (note.archived) return false;
  if (view.kind === 'fav') return note.fav === true;
  if (view.kind === 'all') return !ctx.diary.has(note.collectionId);
  return true;
}

export function viewCounts(notes: readonly Note[], ctx: ViewContext): Record<'all' | 'fav' | 'archive' | 'trash', number> {
  const counts = { all: 0, fav: 0, archive: 0, trash: 0 };
  for (const n of notes) {
    if (ctx.templates.has(n.collectionId)) continue;
    if (n.deletedAt != null) {
      counts.trash++;
      continue;
    }
    if (n.archived) {
      counts.archive++;
      continue;
    }
    if (n.fav) counts.fav++;
    if (!ctx.diary.has(n.collectionId)) counts.all++;
  }
  return counts;
}

export interface FolderNode {
  folder: Collection;
  children: FolderNode[];
}

/** User folders as a tree, by order then name; special folders stay out. */
export function folderTree(collections: readonly Collection[], locale: string): FolderNode[] {
  const visible = collections.filter((c) => !SPECIAL_COLLECTIONS.has(c.id) && !c.smart);
  const ids = new Set(visible.map((c) => c.id));
  const byParent = new Map<string | null, Collection[]>();
  for (const c of visible) {
    const parent = c.parentId && ids.has(c.parentId) ? c.parentId : null;
    const list = byParent.get(parent) ?? [];
    list.push(c);
    byParent.set(parent, list);
  }
  const collator = new Intl.Collator(locale);
  const seen = new Set<string>();
  const build = (parent: string | null): FolderNode[] =>
    (byParent.get(parent) ?? [])
      .filter((c) => !seen.has(c.id) && seen.add(c.id))
      .sort((a, b) => (a.order ?? 0) - (b.order ?? 0) || collator.compare(a.name, b.name))
      .map((folder) => ({ folder, children: build(folder.id) }));
  return build(null);
}
