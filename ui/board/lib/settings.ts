// The board's per-device settings (`tavlet.board`): the folder shown last and,
// per folder, how its columns are made. Everything read from the store is
// checked here; whatever does not fit counts as absent, so a damaged value
// never stops the board from opening.
import type { Collection } from '../../base/lib/records';
import { childFolders, isHiddenRecord, isSmart, isSpecial, type TreeOptions } from '../../notes/lib/folders';

export type BoardMode = 'status' | 'folders';

export interface StatusColumn {
  id: string;
  title: string;
}

export interface BoardConfig {
  mode: BoardMode;
  cols: StatusColumn[];
}

export interface BoardSettings {
  boardId?: string;
  /** Folder id → configuration; only folders the user configured have one. */
  cfgs: Record<string, BoardConfig>;
}

/** The columns of a board that has none of its own. Titles are stored in Ukrainian and shown translated. */
export const DEFAULT_COLUMNS: readonly StatusColumn[] = [
  { id: 'todo', title: 'До виконання' },
  { id: 'doing', title: 'В роботі' },
  { id: 'done', title: 'Готово' },
];

/** Whether a column still carries its built-in title, which the interface translates. */
export function isDefaultTitle(col: StatusColumn): boolean {
  return DEFAULT_COLUMNS.some((d) => d.id === col.id && d.title === col.title);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// Folder ids become keys of a plain object; these would reach its prototype.
const UNSAFE_KEYS = new Set(['__proto__', 'constructor', 'prototype']);

function readColumns(v: unknown): StatusColumn[] {
  if (!Array.isArray(v)) return [];
  const seen = new Set<string>();
  const out: StatusColumn[] = [];
  for (const c of v) {
    if (!isObject(c) || typeof c.id !== 'string' || !c.id || seen.has(c.id)) continue;
    seen.add(c.id);
    out.push({ id: c.id, title: typeof c.title === 'string' ? c.title : '' });
  }
  return out;
}

function readConfig(v: unknown): BoardConfig | null {
  if (!isObject(v) || (v.mode !== 'status' && v.mode !== 'folders')) return null;
  const cols = readColumns(v.cols);
  // A board without status columns could not place a single card.
  return { mode: v.mode, cols: cols.length ? cols : DEFAULT_COLUMNS.map((c) => ({ ...c })) };
}

/** The settings from the stored value (already parsed JSON, or anything else). */
export function readSettings(raw: unknown): BoardSettings {
  const out: BoardSettings = { cfgs: {} };
  if (!isObject(raw)) return out;
  if (typeof raw.boardId === 'string' && raw.boardId) out.boardId = raw.boardId;
  if (isObject(raw.cfgs)) {
    for (const [id, value] of Object.entries(raw.cfgs)) {
      if (UNSAFE_KEYS.has(id)) continue;
      const cfg = readConfig(value);
      if (cfg) out.cfgs[id] = cfg;
    }
  }
  return out;
}

/** A folder's configuration: its own, else folder columns when it has real subfolders, else the default statuses. */
export function configOf(settings: BoardSettings, folderId: string, cols: readonly Collection[]): BoardConfig {
  const own = Object.prototype.hasOwnProperty.call(settings.cfgs, folderId) ? settings.cfgs[folderId] : undefined;
  if (own) return { mode: own.mode, cols: own.cols.map((c) => ({ ...c })) };
  const hasSubfolders = cols.some((c) => c.parentId === folderId && !isSmart(c));
  return { mode: hasSubfolders ? 'folders' : 'status', cols: DEFAULT_COLUMNS.map((c) => ({ ...c })) };
}

/** New settings with one board's whole configuration replaced. */
export function withConfig(settings: BoardSettings, folderId: string, cfg: BoardConfig): BoardSettings {
  if (UNSAFE_KEYS.has(folderId)) return settings;
  return { ...settings, cfgs: { ...settings.cfgs, [folderId]: { mode: cfg.mode, cols: cfg.cols.map((c) => ({ ...c })) } } };
}

/** A fresh status column id: "s" and the time in base 36, made unique among the given ones. */
export function newColumnId(now: number, taken: readonly StatusColumn[]): string {
  const base = 's' + Math.max(0, Math.floor(now)).toString(36);
  let id = base;
  for (let i = 2; taken.some((c) => c.id === id); i++) id = `${base}-${i}`;
  return id;
}

export interface BoardChoice {
  id: string;
  name: string;
  depth: number;
}

/**
 * The folders that can be boards, in tree order with their depth: every folder
 * of the tree except the special collections, saved searches and whatever
 * lies below them (the templates folder's subfolders included).
 */
export function eligibleBoards(cols: readonly Collection[], opts: TreeOptions): BoardChoice[] {
  const out: BoardChoice[] = [];
  const seen = new Set<string>();
  const walk = (parentId: string | null, depth: number) => {
    for (const c of childFolders(cols, parentId, { ...opts, sidebar: false })) {
      if (seen.has(c.id) || isSpecial(c.id) || isSmart(c) || isHiddenRecord(c)) continue;
      seen.add(c.id);
      out.push({ id: c.id, name: c.name, depth });
      walk(c.id, depth + 1);
    }
  };
  walk(null, 0);
  return out;
}

/**
 * The board shown when the tool opens: the folder the list shows if it can be
 * a board, else the stored one if it still can, else the first, else none.
 */
export function chooseBoard(choices: readonly BoardChoice[], listFolder: string | null, stored: string | undefined): string | null {
  const ok = (id: string | null | undefined): id is string => !!id && choices.some((c) => c.id === id);
  if (ok(listFolder)) return listFolder;
  if (ok(stored)) return stored;
  return choices[0]?.id ?? null;
}
