import { openView } from '../actions';
import { t } from '../../base/i18n';
import { modules, points } from '../../base/modules';
import type { MenuItem } from '../../base/state';
import { createNote, openNote } from '../store';
import { collectionById } from '../noteIndex';
import { newFolder, openFolderEditor } from '../folders';
import { changeSmartQueryAsked, deleteFolderAsked, moveFolderAsked } from '../commands';
import { isSmart, isSpecial, TEMPLATES } from '../lib/folders';
import type { Collection } from '../../base/lib/records';
import { pickFolder } from './FolderPicker';

/** The folder's menu, in the order the context menu and the "…" button show it. */
export function folderMenuItems(id: string): MenuItem[] {
  const c = collectionById(id);
  if (!c) return [];
  if (isSmart(c)) {
    return [
      { label: t('Змінити пошук…'), action: () => changeSmartQueryAsked(id) },
      { label: t('Редагувати теку…'), action: () => openFolderEditor(id) },
      { label: t('Видалити папку'), danger: true, action: () => deleteFolderAsked(id) },
    ];
  }
  const items: MenuItem[] = [
    {
      label: t('Нова нотатка тут'),
      action: () => {
        const n = createNote({ collectionId: id });
        openNote(n.id);
      },
    },
  ];
  const notTemplates = id !== TEMPLATES;
  if (notTemplates) {
    for (const src of modules.newNoteSources.value) items.push({ label: t(src.label), action: () => src.run(id) });
  }
  items.push({ label: t('Нова підтека'), action: () => newFolder(id) });
  items.push({ label: t('Редагувати теку…'), action: () => openFolderEditor(id) });
  // Until export code contributes how a folder is exported, there is no such entry.
  const exportFolder = points.fileActions.value.exportFolder;
  if (exportFolder) {
    const run = exportFolder;
    items.push({ label: t('Експортувати теку…'), action: () => run(c) });
  }
  if (notTemplates) {
    for (const a of modules.collectionActions.value) {
      const run = a.run;
      if (typeof run !== 'function' || !a.label) continue;
      items.push({ label: t(a.label), action: () => (run as (c: Collection) => unknown)(collectionById(id) ?? c) });
    }
  }
  if (!isSpecial(id)) {
    items.push({ separator: true, label: '' });
    items.push({ label: t('Перемістити…'), action: () => moveFolderAsked(id, pickFolder) });
    items.push({ label: t('Видалити'), danger: true, action: () => deleteFolderAsked(id) });
  }
  return items;
}

export function showFolder(c: Collection): void {
  openView(isSmart(c) ? { kind: 'smart', id: c.id } : { kind: 'folder', id: c.id });
}
