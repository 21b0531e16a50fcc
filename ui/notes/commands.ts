// Commands that ask before they act. A store operation never opens a dialog:
// the command asks (confirmation, choice, name, target), and only then calls
// the store, so the store's operations stay usable from code and tests that
// have already decided.
import { alert, choice, confirm, prompt } from '../base/dialogs';
import { t } from '../base/i18n';
import type { Collection } from '../base/lib/records';
import type { TrashPeriod } from './lib/trash';
import * as folderLib from './lib/folders';
import { state } from '../base/state';
import { bulkDeleteForever, collectionById, deleteNoteForever, emptyTrash, selection, setTrashPeriod, trashedOlderThan } from './store';
import { createSmartFolder, deleteFolderKeepContents, deleteFolderWithContents, folderNoteCount, folderSubtree, moveFolder, setSmartQuery, type FolderPick } from './folders';

// ---------------------------------------------------------------------------
// Notes

/** The trashed note's menu entry: asks first. */
export async function confirmDeleteForever(id: string): Promise<void> {
  const ok = await confirm(t('Видалити нотатку назавжди? Цю дію не можна скасувати.'), { ok: t('Видалити'), danger: true });
  if (ok) await deleteNoteForever(id);
}

/** The Trash view's "Empty trash": asks first. */
export async function confirmEmptyTrash(): Promise<void> {
  const ok = await confirm(t('Очистити кошик? Нотатки буде видалено назавжди.'), { ok: t('Очистити'), danger: true });
  if (ok) await emptyTrash();
}

/**
 * The settings' choice of a period. When the trash already holds older notes
 * the user confirms first; a refusal changes nothing. Returns whether the
 * period was stored.
 */
export async function chooseTrashPeriod(days: TrashPeriod): Promise<boolean> {
  const older = trashedOlderThan(days);
  if (older > 0) {
    const ok = await confirm(t('У кошику є нотатки, старші за цей строк: {n}. Видалити їх назавжди?', { n: older }), {
      ok: t('Видалити'),
      danger: true,
    });
    if (!ok) return false;
  }
  await setTrashPeriod(days);
  return true;
}

/** Asks first; deletes the selected notes for ever. Returns whether it went ahead. */
export async function bulkDelete(): Promise<boolean> {
  const ids = selection.peek().ids.slice();
  const ok = await confirm(t('Видалити назавжди нотатки ({n})? Повернути їх не можна.', { n: ids.length }), {
    ok: t('Видалити'),
    danger: true,
  });
  if (!ok) return false;
  await bulkDeleteForever(ids);
  return true;
}

// ---------------------------------------------------------------------------
// Folders: deleting, changing a smart folder's search and moving, with their questions

/** Delete from the folder menu, asking the question that fits the folder. */
export async function deleteFolderAsked(id: string): Promise<void> {
  const c = collectionById(id);
  if (!c || folderLib.isSpecial(id)) return;
  if (folderLib.isSmart(c)) {
    const ok = await confirm(t('Видалити розумну теку «{name}»? Нотатки лишаться на місці.', { name: c.name }), {
      ok: t('Видалити'),
      danger: true,
    });
    if (ok) await deleteFolderKeepContents(id);
    return;
  }
  const n = folderNoteCount(id);
  const s = folderSubtree(id).length - 1;
  if (n === 0 && s === 0) {
    const ok = await confirm(t('Видалити теку «{name}»?', { name: c.name }), { ok: t('Видалити'), danger: true });
    if (ok) await deleteFolderKeepContents(id);
    return;
  }
  const message = [
    t('Видалити теку «{name}»?', { name: c.name }),
    t('Усередині нотаток: {n}, підтек: {s}.', { n, s }),
    '',
    t('«Лише теку»: вміст підніметься на рівень вище.'),
    t('«Теку з умістом»: нотатки підуть у кошик, підтеки буде видалено.'),
  ].join('\n');
  const pick = await choice<'keep' | 'all'>(message, [
    { value: 'keep', label: t('Лише теку') },
    { value: 'all', label: t('Теку з умістом'), danger: true },
  ]);
  if (pick === 'keep') await deleteFolderKeepContents(id);
  else if (pick === 'all') await deleteFolderWithContents(id);
}

/** Change search… of a smart folder's menu. */
export async function changeSmartQueryAsked(id: string): Promise<void> {
  const c = collectionById(id);
  if (!c || !folderLib.isSmart(c)) return;
  const q = await prompt(t('Пошук розумної теки (#тег, тека:…, є:чекліст, змінено:7д):'), c.smart ?? '');
  if (q !== undefined) setSmartQuery(id, q);
}

/**
 * Move… from the folder menu: the folder picker lists where it may go (the
 * folder's own subtree disabled, the root offered), then the move is checked.
 */
export async function moveFolderAsked(id: string, pick: FolderPick): Promise<void> {
  const c = collectionById(id);
  if (!c || folderLib.isSpecial(id)) return;
  const disabled = new Set(folderSubtree(id));
  const target = await pick({
    title: t('Перемістити «{name}» у…', { name: c.name }),
    disabled,
    allowRoot: true,
    // Smart folders and inbox hold no folders, so they are not offered.
    exclude: (x) => folderLib.refusesChildren(x),
  });
  if (target === undefined) return;
  if (!moveFolder(id, target)) await alert(t('Цю теку не можна сюди перемістити.'));
}

/** "Save as a smart folder…": the current query becomes a smart folder, which is then shown. */
export async function saveQueryAsSmartFolder(): Promise<void> {
  const query = state.query.peek().trim();
  if (!query) return;
  const name = (await prompt(t('Назва розумної теки (вона збиратиме нотатки за цим пошуком):'), ''))?.trim();
  if (!name) return;
  const folder = createSmartFolder(name, query);
  if (!folder) return;
  state.query.value = '';
  state.tags.value = [];
  state.subFilter.value = null;
  state.view.value = { kind: 'smart', id: folder.id };
  state.pane.value = 'list';
}
