// Folder operations over the application state. Every collection change puts
// new objects into the state (views compare by identity) through the store's
// `apply`, which stamps `updated`; persistence and `collection:changed`
// follow from there.
import { computed, signal } from '@preact/signals';
import { definePoint } from '../base/points';
import { state, type ViewKind } from '../base/state';
import { appNow } from '../base/clock';
import { locale, t } from '../base/i18n';
import { modules } from '../base/modules';
import { collectionById, netChange, noteById, notesDelta } from './noteIndex';
import { apply, trashNote } from './store';
import { newId, type Collection, type Note } from '../base/lib/records';
import * as lib from './lib/folders';
import { searchNotes } from './search';
import { dependsOnNow } from './lib/list';
import { searchFilter } from './lib/query';

export type { DropZone } from './lib/folders';

/** The templates folder shows in the tree while something (the templates module) contributes here. */
export const templatesFolderShown = definePoint<true, boolean>('templates folder shown', (all) => all.length > 0);

/** Tree options as the running application sees them. */
export function treeOptions(sidebar = false): lib.TreeOptions {
  return {
    locale,
    templatesOn: templatesFolderShown.peek(),
    diaryOn: modules.enabled.peek().diary === true,
    sidebar,
  };
}

export function childFolders(parentId: string | null, sidebar = true): Collection[] {
  return lib.childFolders(state.collections.peek(), parentId, treeOptions(sidebar));
}

export function folderSubtree(id: string): string[] {
  return lib.folderSubtree(state.collections.peek(), id);
}

export function folderPath(id: string | null | undefined): Collection[] {
  return lib.folderPath(state.collections.peek(), id);
}

export function folderPathText(id: string | null | undefined): string {
  return lib.folderPathText(state.collections.peek(), id, t('Без теки'));
}

// ---------------------------------------------------------------------------
// Writing collections

/** Puts changed copies into the state (by id; unknown ids are appended) and saves them. */
export function commitCollections(changed: readonly Collection[]): Promise<void> {
  if (!changed.length) return Promise.resolve();
  return apply({ origin: 'local', collections: changed });
}

/** Removes collections from the state and the database, each with its tombstone. */
export function removeCollections(ids: readonly string[]): Promise<void> {
  if (!ids.length) return Promise.resolve();
  return apply({ origin: 'local', removedCollections: [...new Set(ids)] });
}

function patchCollection(id: string, patch: Partial<Collection>, remove: (keyof Collection)[] = []): Promise<void> {
  const c = collectionById(id);
  if (!c) return Promise.resolve();
  const next: Collection = { ...c, ...patch };
  for (const k of remove) delete next[k];
  return commitCollections([next]);
}

// ---------------------------------------------------------------------------
// Create, rename, colour, icon

export function createFolder(name: string, parentId: string | null = null): Collection | undefined {
  const clean = String(name ?? '').trim();
  if (!clean) return undefined;
  const parent = parentId !== null ? collectionById(parentId) : null;
  // A folder under something that cannot hold folders goes to the root instead.
  const pid = parent && !lib.refusesChildren(parent) && !lib.isHiddenRecord(parent) ? parent.id : null;
  const now = appNow();
  const folder: Collection = { id: newId(), name: clean, parentId: pid, created: now, updated: now };
  void commitCollections([folder]);
  return folder;
}

/** What the Edit folder / note icon window is showing. */
export interface IconPickerTarget {
  kind: 'folder' | 'note';
  id: string;
}

/** What the window shows while it is open. */
export const iconPickerTarget = signal<IconPickerTarget | null>(null);
/** Whether the folder in the window was just created (its name is then ready to type over). */
export const iconPickerFresh = signal(false);

export function openFolderEditor(id: string, fresh = false): void {
  if (!collectionById(id)) return;
  iconPickerFresh.value = fresh;
  iconPickerTarget.value = { kind: 'folder', id };
}

export function openNoteIconPicker(id: string): void {
  if (!noteById(id)) return;
  iconPickerFresh.value = false;
  iconPickerTarget.value = { kind: 'note', id };
}

export function closeIconPicker(): void {
  iconPickerTarget.value = null;
  iconPickerFresh.value = false;
}

/** Creates "New folder" and opens its window with the name ready to type over. */
export function newFolder(parentId: string | null = null): Collection | undefined {
  const folder = createFolder(t('Нова тека'), parentId);
  if (folder) openFolderEditor(folder.id, true);
  return folder;
}

/** Returns the existing collection with this id, else creates it. */
export function ensureCollection(id: string, name: string, parentId: string | null, colour?: string): Collection {
  const existing = collectionById(id);
  if (existing) return existing;
  const now = appNow();
  const c: Collection = { id, name, parentId, created: now, updated: now };
  if (colour && lib.isHexColour(colour)) c.color = colour;
  void commitCollections([c]);
  return c;
}

export function renameFolder(id: string, name: string): void {
  const clean = String(name ?? '').trim();
  const c = collectionById(id);
  if (!clean || !c || lib.isSpecial(id) || c.name === clean) return;
  void patchCollection(id, { name: clean });
}

/**
 * Stores a colour; the empty string means the default. Only `#RRGGBB` is
 * accepted: a colour ends up in style attributes on every device.
 */
export function setFolderColour(id: string, colour: string): boolean {
  if (colour !== '' && !lib.isHexColour(colour)) return false;
  if (!collectionById(id)) return false;
  void (colour === '' ? patchCollection(id, {}, ['color']) : patchCollection(id, { color: colour }));
  return true;
}

/** Whether an icon value may be stored: one emoji, or an icon of the set. */
export function acceptableIcon(icon: string, knownIcon?: (name: string) => boolean): boolean {
  return lib.parseIcon(icon, knownIcon).kind !== 'none';
}

export function setFolderIcon(id: string, icon: string, knownIcon?: (name: string) => boolean): boolean {
  if (!collectionById(id)) return false;
  if (!icon) {
    void patchCollection(id, {}, ['icon']);
    return true;
  }
  if (!acceptableIcon(icon, knownIcon)) return false;
  void patchCollection(id, { icon });
  return true;
}

// ---------------------------------------------------------------------------
// Moving

export function dropFolder(draggedId: string, targetId: string, zone: lib.DropZone): boolean {
  const plan = lib.planDrop(state.collections.peek(), draggedId, targetId, zone, treeOptions(true));
  if (!plan) return false;
  void commitCollections(plan);
  return true;
}

export function moveFolder(id: string, parentId: string | null): boolean {
  if (!lib.canMoveFolder(state.collections.peek(), id, parentId)) return false;
  const c = collectionById(id)!;
  if ((c.parentId ?? null) === parentId) return true;
  void commitCollections([{ ...c, parentId }]);
  return true;
}

// ---------------------------------------------------------------------------
// Deleting

function viewedFolder(): string | null {
  const v = state.view.peek();
  return v.kind === 'folder' || v.kind === 'smart' ? v.id : null;
}

function showFolder(id: string): void {
  const c = collectionById(id);
  const view: ViewKind = c && lib.isSmart(c) ? { kind: 'smart', id } : { kind: 'folder', id };
  state.view.value = view;
  state.subFilter.value = null;
}

export function deleteFolderKeepContents(id: string): Promise<void> {
  const plan = lib.planDeleteKeep(state.collections.peek(), state.notes.peek(), id);
  if (!plan) return Promise.resolve();
  const now = appNow();
  const moved: Note[] = [];
  for (const { id: nid, collectionId } of plan.notes) {
    const n = noteById(nid);
    if (n) moved.push({ ...n, collectionId, updated: now });
  }
  const children = plan.folders.map((f) => ({ ...collectionById(f.id)!, parentId: f.parentId }));
  const writes: Promise<void>[] = [];
  // The notes and subfolders move up with no event of their own.
  if (moved.length) writes.push(apply({ origin: 'local', action: 'move', notes: moved }));
  writes.push(commitCollections(children));
  writes.push(removeCollections([plan.removed]));
  if (viewedFolder() === id) showFolder(plan.showInstead);
  return Promise.all(writes).then(() => undefined);
}

export function deleteFolderWithContents(id: string): Promise<void> {
  const plan = lib.planDeleteWithContents(state.collections.peek(), state.notes.peek(), id);
  if (!plan) return Promise.resolve();
  const now = appNow();
  const shown = viewedFolder();
  // First every note of the subtree moves to the parent, so that restoring it later lands there.
  // A live note moves as it goes to the trash, in one change; the others just move.
  const trashing = new Set(plan.trash.filter((nid) => noteById(nid)?.deletedAt === null));
  const moved: Note[] = [];
  for (const nid of [...plan.trash, ...plan.restamp]) {
    const n = noteById(nid);
    if (n && !trashing.has(nid)) moved.push({ ...n, collectionId: plan.target, updated: now });
  }
  const writes: Promise<void>[] = [];
  if (moved.length) writes.push(apply({ origin: 'local', action: 'move', notes: moved }));
  for (const nid of trashing) trashNote(nid, plan.target);
  writes.push(removeCollections(plan.removed));
  if (shown && plan.removed.includes(shown)) showFolder(plan.target);
  return Promise.all(writes).then(() => undefined);
}

// ---------------------------------------------------------------------------
// Smart folders

export function createSmartFolder(name: string, query: string): Collection | undefined {
  const n = String(name ?? '').trim();
  const q = String(query ?? '').trim();
  if (!n || !q) return undefined;
  const now = appNow();
  const folder: Collection = { id: newId(), name: n, parentId: null, created: now, updated: now, smart: q };
  void commitCollections([folder]);
  return folder;
}

export function setSmartQuery(id: string, query: string): void {
  const q = String(query ?? '').trim();
  const c = collectionById(id);
  if (!q || !c || !lib.isSmart(c)) return;
  void patchCollection(id, { smart: q });
}

// ---------------------------------------------------------------------------
// Counts

// A smart folder counts the notes its query selects outside any view.

interface SmartTally {
  test: ((n: Note) => boolean) | null;
  count: number;
}
interface FolderMemo {
  notes: readonly Note[];
  cols: readonly Collection[];
  own: Map<string, number>;
  smart: Map<string, SmartTally>;
  value: Map<string, number>;
}
let folderMemo: FolderMemo | null = null;

/**
 * Every folder's count. After a change of a few notes only those notes are
 * counted again (a smart folder's query is tried on them alone, unless it
 * names a date, whose meaning moves with the clock).
 */
export const folderCountMap = computed((): Map<string, number> => {
  const notes = state.notes.value;
  const cols = state.collections.value;
  const m = folderMemo;
  if (m && m.cols === cols) {
    const delta = notesDelta(m.notes, notes);
    if (delta) {
      const { removed, added } = netChange(delta);
      for (const n of removed) lib.countNoteFolder(m.own, n, -1);
      for (const n of added) lib.countNoteFolder(m.own, n, 1);
      const value = lib.folderTotals(cols, m.own, (c) => {
        const tally = m.smart.get(c.id)!;
        if (!tally.test) return (tally.count = searchNotes(c.smart!.trim()).length);
        for (const n of removed) if (tally.test(n)) tally.count--;
        for (const n of added) if (tally.test(n)) tally.count++;
        return tally.count;
      });
      let same = value.size === m.value.size;
      if (same) for (const [id, v] of value) if (m.value.get(id) !== v) same = false;
      folderMemo = { ...m, notes, value: same ? m.value : value };
      return folderMemo.value;
    }
  }
  const own = new Map<string, number>();
  for (const n of notes) lib.countNoteFolder(own, n, 1);
  const smart = new Map<string, SmartTally>();
  const value = lib.folderTotals(cols, own, (c) => {
    const f = searchFilter(cols, c.smart!.trim(), Date.now());
    const test = dependsOnNow(f.query) ? null : f.test;
    let count = 0;
    for (const n of notes) if (f.test(n)) count++;
    const tally: SmartTally = { test, count };
    smart.set(c.id, tally);
    return tally.count;
  });
  folderMemo = { notes, cols, own, smart, value };
  return value;
});

export function folderNoteCount(id: string): number {
  return folderCountMap.value.get(id) ?? 0;
}

/** Resolves to a folder id, to null for the root, or to undefined when cancelled. */
export type FolderPick = (opts: {
  title: string;
  disabled: Set<string>;
  allowRoot: boolean;
  exclude?: (c: Collection) => boolean;
}) => Promise<string | null | undefined>;
