// The board as data: which notes are cards, which column each card is in, in
// what order, and what a move or a new card writes. A card's place lives in
// its note (`meta.board` = {status, ord}, and in folder mode the note's
// folder), so everything here is a plan of note changes that the view hands
// to the store in one go.
import type { Collection, Note } from '../../base/lib/records';
import { baseTitle } from '../../format';
import { childFolders, folderSubtree, isSmart, type TreeOptions } from '../../notes/lib/folders';
import type { BoardConfig, StatusColumn } from './settings';

/** Space between neighbouring cards after a renumbering. */
export const ORD_STEP = 1000;

export interface BoardPlace {
  status?: string;
  ord?: number;
}

/** The stored place of a card; anything that is not a usable value counts as absent. */
export function placeOf(note: Note): BoardPlace {
  const b = note.meta?.board as unknown;
  if (typeof b !== 'object' || b === null || Array.isArray(b)) return {};
  const raw = b as Record<string, unknown>;
  const out: BoardPlace = {};
  if (typeof raw.status === 'string' && raw.status) out.status = raw.status;
  const ord = typeof raw.ord === 'string' && raw.ord.trim() !== '' ? Number(raw.ord) : raw.ord;
  if (typeof ord === 'number' && Number.isFinite(ord)) out.ord = ord;
  return out;
}

/** Notes of the board folder and its descendants, neither trashed nor archived. */
export function boardCards(notes: readonly Note[], folders: ReadonlySet<string>): Note[] {
  return notes.filter((n) => n.deletedAt == null && !n.archived && folders.has(n.collectionId));
}

/** The filter as typed, ready to compare (trimmed, lower case); empty keeps every card. */
export function filterKey(query: string): string {
  return query.trim().toLocaleLowerCase();
}

export function matchesFilter(note: Note, key: string): boolean {
  if (!key) return true;
  const has = (s: unknown) => typeof s === 'string' && s.toLocaleLowerCase().includes(key);
  return has(baseTitle(note)) || has(note.text) || (Array.isArray(note.tags) && note.tags.some(has));
}

/** Card order inside a column: `ord` ascending (none last), then the most recently changed first. */
export function compareCards(a: Note, b: Note): number {
  const ao = placeOf(a).ord;
  const bo = placeOf(b).ord;
  if (ao !== bo) {
    if (ao === undefined) return 1;
    if (bo === undefined) return -1;
    return ao - bo;
  }
  return (b.updated || 0) - (a.updated || 0);
}

export type ColumnKind = 'status' | 'folder' | 'none';

export interface BoardColumn {
  /** The status id, the subfolder id, or for "No column" the board folder's id ('' in status mode). */
  id: string;
  kind: ColumnKind;
  /** Status title or folder name; "No column" has none (the view names it). */
  title: string;
  /** Where a card added here or dropped here lives. */
  folderId: string;
  /** Whether cards can be added or dropped here. */
  accepts: boolean;
  cards: Note[];
}

export interface BoardLayout {
  mode: BoardConfig['mode'];
  boardId: string;
  columns: BoardColumn[];
}

/**
 * Status mode: one column per configured status. A card without a status
 * starts in the first column. A card whose status names no configured column
 * (the column was deleted, or made on another device) goes to "No column",
 * shown first and only while it holds cards, so that it is never hidden in a
 * column it does not belong to; cards leave it by being moved.
 */
function statusLayout(boardId: string, cols: readonly StatusColumn[], cards: readonly Note[]): BoardColumn[] {
  const columns: BoardColumn[] = cols.map((c) => ({ id: c.id, kind: 'status', title: c.title, folderId: boardId, accepts: true, cards: [] }));
  const byId = new Map(columns.map((c) => [c.id, c]));
  const orphans: Note[] = [];
  for (const n of cards) {
    const status = placeOf(n).status;
    const col = status === undefined ? columns[0] : byId.get(status);
    if (col) col.cards.push(n);
    else orphans.push(n);
  }
  if (orphans.length) columns.unshift({ id: '', kind: 'none', title: '', folderId: boardId, accepts: false, cards: orphans });
  return columns;
}

/**
 * Folder mode: "No column" for the cards lying directly in the board folder
 * (shown while it has cards or there are no subfolders), then one column per
 * direct subfolder with the cards of its whole subtree.
 */
function folderLayout(boardId: string, folders: readonly Collection[], cards: readonly Note[], opts: TreeOptions): BoardColumn[] {
  const subs = childFolders(folders, boardId, opts).filter((c) => !isSmart(c));
  const top = new Map<string, string>();
  for (const s of subs) for (const id of folderSubtree(folders, s.id)) if (!top.has(id)) top.set(id, s.id);
  const none: BoardColumn = { id: boardId, kind: 'none', title: '', folderId: boardId, accepts: true, cards: [] };
  const columns: BoardColumn[] = subs.map((s) => ({ id: s.id, kind: 'folder', title: s.name, folderId: s.id, accepts: true, cards: [] }));
  const byId = new Map(columns.map((c) => [c.id, c]));
  for (const n of cards) {
    const owner = top.get(n.collectionId);
    (owner ? byId.get(owner)! : none).cards.push(n);
  }
  return none.cards.length || !subs.length ? [none, ...columns] : columns;
}

/** The columns of a board with their cards in order. `cards` are the board's cards (see `boardCards`). */
export function layoutBoard(
  boardId: string,
  cfg: BoardConfig,
  folders: readonly Collection[],
  cards: readonly Note[],
  opts: TreeOptions,
): BoardLayout {
  const columns = cfg.mode === 'folders' ? folderLayout(boardId, folders, cards, opts) : statusLayout(boardId, cfg.cols, cards);
  for (const c of columns) c.cards.sort(compareCards);
  return { mode: cfg.mode, boardId, columns };
}

/** The same layout keeping only the cards that pass the filter (the columns stay). */
export function filterLayout(layout: BoardLayout, key: string): BoardLayout {
  if (!key) return layout;
  return { ...layout, columns: layout.columns.map((c) => ({ ...c, cards: c.cards.filter((n) => matchesFilter(n, key)) })) };
}

/**
 * Where a drop between shown cards lands among all the cards of the column:
 * before the shown card at `shownIndex`, or right after the last shown card.
 * Cards hidden by the filter keep their places.
 */
export function fullIndex(all: readonly Note[], shown: readonly Note[], shownIndex: number): number {
  if (shownIndex < shown.length) {
    const at = all.findIndex((n) => n.id === shown[Math.max(0, shownIndex)]!.id);
    if (at >= 0) return at;
  }
  const last = shown[shown.length - 1];
  const at = last ? all.findIndex((n) => n.id === last.id) : -1;
  return at >= 0 ? at + 1 : all.length;
}

/** One note's new place: its whole `meta.board`, and its folder when it moves. */
export interface PlaceChange {
  id: string;
  board: Record<string, unknown>;
  collectionId?: string;
}

function sameStoredPlace(n: Note, status: string | undefined, ord: number): boolean {
  const raw = n.meta?.board as Record<string, unknown> | undefined;
  return !!raw && raw.ord === ord && (status === undefined || raw.status === status);
}

function newPlace(n: Note, place: BoardPlace): Record<string, unknown> {
  const raw = n.meta?.board;
  const kept = typeof raw === 'object' && raw !== null && !Array.isArray(raw) ? { ...(raw as Record<string, unknown>) } : {};
  return { ...kept, ...place };
}

/** Whether the card already belongs to the column (its folder is the column's, or below it for a subfolder). */
function belongs(layout: BoardLayout, col: BoardColumn, note: Note, folders: readonly Collection[]): boolean {
  if (col.kind === 'none') return note.collectionId === layout.boardId;
  return note.collectionId === col.folderId || folderSubtree(folders, col.folderId).includes(note.collectionId);
}

/**
 * Moves a card to `index` of column `target` (all cards, not only the shown
 * ones) and renumbers that column to 1000, 2000, ... The moved card takes the
 * column's status (status mode) or, when it lies outside the column's folder,
 * its folder (folder mode). Only notes whose stored place changes are listed.
 */
export function planMove(layout: BoardLayout, folders: readonly Collection[], cardId: string, target: string, index: number): PlaceChange[] {
  const col = layout.columns.find((c) => c.id === target);
  if (!col || !col.accepts) return [];
  const from = layout.columns.find((c) => c.cards.some((n) => n.id === cardId));
  const card = from?.cards.find((n) => n.id === cardId);
  if (!from || !card) return [];
  const list = col.cards.filter((n) => n.id !== cardId);
  let at = Math.floor(Number.isFinite(index) ? index : list.length);
  const was = col.cards.findIndex((n) => n.id === cardId);
  if (was >= 0 && was < at) at -= 1;
  at = Math.min(Math.max(at, 0), list.length);
  list.splice(at, 0, card);

  const moveTo = layout.mode === 'folders' && !belongs(layout, col, card, folders) ? col.folderId : undefined;
  const changes: PlaceChange[] = [];
  list.forEach((n, p) => {
    const ord = (p + 1) * ORD_STEP;
    const status = layout.mode === 'status' && n.id === cardId ? col.id : undefined;
    const folder = n.id === cardId ? moveTo : undefined;
    if (sameStoredPlace(n, status, ord) && folder === undefined) return;
    const change: PlaceChange = { id: n.id, board: newPlace(n, status === undefined ? { ord } : { status, ord }) };
    if (folder !== undefined) change.collectionId = folder;
    changes.push(change);
  });
  return changes;
}

/** The neighbouring column a card's arrow button moves it to, if there is one that takes cards. */
export function neighbour(layout: BoardLayout, columnId: string, step: -1 | 1): BoardColumn | null {
  const at = layout.columns.findIndex((c) => c.id === columnId);
  if (at < 0) return null;
  const next = layout.columns[at + step];
  return next && next.accepts ? next : null;
}

export interface AddPlan {
  /** The new note's folder and place. */
  collectionId: string;
  board: BoardPlace;
  /** Places given first to cards of the column that had none, so the new card really comes last. */
  changes: PlaceChange[];
}

/**
 * A new card at the end of a column. Its `ord` is above every `ord` of the
 * column, so it never repeats one; cards that have no `ord` yet (they sort
 * last) get one first, in their shown order, so the new card is the last.
 */
export function planAdd(layout: BoardLayout, columnId: string): AddPlan | null {
  const col = layout.columns.find((c) => c.id === columnId);
  if (!col || !col.accepts) return null;
  let top = 0;
  for (const n of col.cards) {
    const ord = placeOf(n).ord;
    if (ord !== undefined && ord > top) top = ord;
  }
  const changes: PlaceChange[] = [];
  for (const n of col.cards) {
    if (placeOf(n).ord !== undefined) continue;
    top += ORD_STEP;
    changes.push({ id: n.id, board: newPlace(n, { ord: top }) });
  }
  const ord = top + ORD_STEP;
  return {
    collectionId: col.folderId,
    board: layout.mode === 'status' ? { status: col.id, ord } : { ord },
    changes,
  };
}

const TASK_LINE = /^[ \t]*[-*+] \[([ xX])\]/;

/** The checklist of a note's text: all task lines and those ticked. */
export function checklist(text: string): { done: number; all: number } {
  let done = 0;
  let all = 0;
  for (const line of String(text ?? '').split(/\r\n|\r|\n/)) {
    const m = TASK_LINE.exec(line);
    if (!m) continue;
    all++;
    if (m[1] !== ' ') done++;
  }
  return { done, all };
}
