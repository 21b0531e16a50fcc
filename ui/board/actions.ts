// What the board's controls do: each turns a plan from lib/ into one store
// operation, and keeps the per-device settings in `tavlet.board`.
import { signal } from '@preact/signals';
import { confirm, prompt } from '../base/dialogs';
import { t } from '../base/i18n';
import { readJsonPref, writeJsonPref } from '../base/prefs';
import { state } from '../base/state';
import type { Note } from '../base/lib/records';
import { createFolder, deleteFolderKeepContents, renameFolder, treeOptions } from '../notes/folders';
import { createNote, updateNotes } from '../notes/store';
import { fullIndex, planAdd, planMove, type BoardColumn, type BoardLayout, type PlaceChange } from './lib/board';
import {
  configOf,
  DEFAULT_COLUMNS,
  eligibleBoards,
  isDefaultTitle,
  newColumnId,
  readSettings,
  withConfig,
  type BoardConfig,
  type BoardMode,
  type BoardSettings,
  type StatusColumn,
} from './lib/settings';

const KEY = 'tavlet.board';

/** The settings as last read or written on this page. */
export const boardSettings = signal<BoardSettings>({ cfgs: {} });

export function loadSettings(): BoardSettings {
  const s = readSettings(readJsonPref<unknown>(KEY, null));
  boardSettings.value = s;
  return s;
}

function storeSettings(next: BoardSettings): void {
  boardSettings.value = next;
  writeJsonPref(KEY, { ...(next.boardId ? { boardId: next.boardId } : {}), cfgs: next.cfgs });
}

export function boardChoices() {
  return eligibleBoards(state.collections.value, treeOptions());
}

export function storeBoardId(id: string): void {
  storeSettings({ ...boardSettings.peek(), boardId: id });
}

export function currentConfig(boardId: string): BoardConfig {
  return configOf(boardSettings.value, boardId, state.collections.value);
}

/** Writes a board's whole configuration, made from its current one (the defaults at first). */
function changeConfig(boardId: string, change: (cfg: BoardConfig) => BoardConfig): void {
  const s = boardSettings.peek();
  storeSettings(withConfig(s, boardId, change(configOf(s, boardId, state.collections.peek()))));
}

export function setMode(boardId: string, mode: BoardMode): void {
  if (currentConfig(boardId).mode === mode) return;
  changeConfig(boardId, (cfg) => ({ ...cfg, mode }));
}

/** The title a column shows. */
export function columnTitle(col: BoardColumn): string {
  if (col.kind === 'none') return t('Без стовпця');
  if (col.kind === 'status' && isDefaultTitle(col)) return t(col.title);
  return col.title;
}

function applyPlaces(changes: readonly PlaceChange[]): void {
  const patches = changes.flatMap((c) => {
    const n = state.notes.peek().find((x) => x.id === c.id);
    if (!n) return [];
    const patch: Partial<Note> = { meta: { ...n.meta, board: c.board } };
    if (c.collectionId !== undefined) patch.collectionId = c.collectionId;
    return [{ id: c.id, patch }];
  });
  updateNotes(patches);
}

/**
 * Moves a card. `shownIndex` counts the cards the column shows (the filter may
 * hide some); the card lands between the same shown neighbours among all.
 */
export function moveCard(full: BoardLayout, shown: BoardLayout, cardId: string, columnId: string, shownIndex: number): void {
  const all = full.columns.find((c) => c.id === columnId);
  const visible = shown.columns.find((c) => c.id === columnId);
  if (!all || !visible) return;
  const index = fullIndex(all.cards, visible.cards, shownIndex);
  applyPlaces(planMove(full, state.collections.peek(), cardId, columnId, index));
}

/** Moves a card to the end of another column (the arrow buttons). */
export function moveCardToEnd(full: BoardLayout, cardId: string, columnId: string): void {
  const col = full.columns.find((c) => c.id === columnId);
  if (col) applyPlaces(planMove(full, state.collections.peek(), cardId, columnId, col.cards.length));
}

/** A new note titled with the text, last in the column; false when the text is blank. */
export function addCard(full: BoardLayout, columnId: string, text: string): boolean {
  const title = text.trim();
  if (!title) return false;
  const plan = planAdd(full, columnId);
  if (!plan) return false;
  if (plan.changes.length) applyPlaces(plan.changes);
  createNote({ title, collectionId: plan.collectionId, meta: { board: plan.board } });
  return true;
}

/** "New board": a root folder with the default status columns, shown at once. Returns its id. */
export async function newBoard(): Promise<string | null> {
  const name = await prompt(t('Назва нової дошки:'));
  if (!name || !name.trim()) return null;
  const folder = createFolder(name);
  if (!folder) return null;
  const s = withConfig(boardSettings.peek(), folder.id, { mode: 'status', cols: DEFAULT_COLUMNS.map((c) => ({ ...c })) });
  storeSettings({ ...s, boardId: folder.id });
  return folder.id;
}

export async function newColumn(boardId: string): Promise<void> {
  const cfg = currentConfig(boardId);
  const folders = cfg.mode === 'folders';
  const name = await prompt(folders ? t('Назва нового стовпця (підтеки):') : t('Назва нового стовпця:'));
  const title = name?.trim();
  if (!title) return;
  if (folders) {
    createFolder(title, boardId);
    return;
  }
  changeConfig(boardId, (c) => ({ ...c, cols: [...c.cols, { id: newColumnId(Date.now(), c.cols), title }] }));
}

export async function renameColumn(boardId: string, col: BoardColumn): Promise<void> {
  if (col.kind === 'none') return;
  const name = await prompt(t('Нова назва стовпця:'), columnTitle(col));
  const title = name?.trim();
  if (!title) return;
  if (col.kind === 'folder') {
    renameFolder(col.id, title);
    return;
  }
  changeConfig(boardId, (c) => ({ ...c, cols: c.cols.map((x: StatusColumn) => (x.id === col.id ? { ...x, title } : x)) }));
}

/**
 * Deletes a column; its cards stay. A subfolder goes and its contents move up
 * a level; a status column leaves the configuration and the notes keep their
 * status, so they show in "No column" (and in that column again on a device
 * that still has it).
 */
export async function deleteColumn(boardId: string, col: BoardColumn, cardCount: number): Promise<void> {
  if (col.kind === 'none') return;
  // The last status column stays: without one no card could be placed.
  if (col.kind === 'status' && currentConfig(boardId).cols.length <= 1) return;
  const what = col.kind === 'folder' ? t('вони піднімуться на рівень вище') : t('вони з’являться в стовпці «Без стовпця»');
  const ok = await confirm(t('Видалити стовпець «{title}»?\nКартки ({length}) не видаляються: {n}.', { title: columnTitle(col), length: cardCount, n: what }), {
    ok: t('Видалити'),
    danger: true,
  });
  if (!ok) return;
  if (col.kind === 'folder') {
    await deleteFolderKeepContents(col.id);
    return;
  }
  changeConfig(boardId, (c) => ({ ...c, cols: c.cols.filter((x) => x.id !== col.id) }));
}
