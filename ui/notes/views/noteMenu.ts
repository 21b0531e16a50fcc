// Menu entries of the note store's operations, for the note menu, the list
// row menu and the trash. Other entries of the note menu (sharing, lock,
// export, view) are added by their own parts.
import { t } from '../../base/i18n';
import type { MenuItem } from '../../base/state';
import { confirmDeleteForever } from '../commands';
import {
  duplicateNote,
  noteById,
  openNote,
  restoreNote,
  toggleArchived,
  toggleFavourite,
  togglePinned,
  trashNote,
} from '../store';
import { moveNoteAsked } from './FolderPicker';
import { modules } from '../../base/modules';
import { newNoteHere } from '../actions';

/** The "Quick" group: pin, favourite, archive, move. */
export function quickNoteItems(id: string): MenuItem[] {
  const n = noteById(id);
  if (!n) return [];
  return [
    {
      label: n.pinned ? t('Відкріпити від верху списку') : t('Закріпити зверху списку'),
      icon: 'pin',
      hint: 'Ctrl+Shift+P',
      action: () => togglePinned(id),
    },
    { label: n.fav ? t('Прибрати з улюблених') : t('В улюблені'), icon: 'star', action: () => toggleFavourite(id) },
    { label: n.archived ? t('Повернути з архіву') : t('В архів'), icon: 'archive', action: () => toggleArchived(id) },
    { label: t('Перемістити…'), icon: 'folder', action: () => moveNoteAsked(id) },
  ];
}

/** "Duplicate": the copy is opened. */
export function duplicateItem(id: string): MenuItem {
  return {
    label: t('Дублювати'),
    icon: 'copy',
    action: () => {
      const copy = duplicateNote(id);
      if (copy) openNote(copy.id);
    },
  };
}

/** The note menu's last entry. */
export function trashItem(id: string): MenuItem {
  return { label: t('У кошик'), icon: 'trash', danger: true, action: () => trashNote(id) };
}

/** The whole menu of a trashed note. */
export function trashedNoteItems(id: string): MenuItem[] {
  return [
    { label: t('Відновити'), icon: 'undo', action: () => restoreNote(id) },
    { label: t('Видалити назавжди'), icon: 'trash', danger: true, action: () => confirmDeleteForever(id) },
  ];
}

/** "New note" and the other ways of creating one that modules offer, for a note in `collectionId` (null: the root). */
export function newNoteMenuItems(collectionId: string | null): MenuItem[] {
  const sources = modules.newNoteSources.peek();
  const items: MenuItem[] = [{ label: t('Нова нотатка'), icon: 'newNote', action: () => newNoteHere() }];
  if (sources.length) items.push({ label: '', separator: true });
  for (const src of sources) items.push({ label: t(src.label), icon: src.icon, action: () => src.run(collectionId) });
  return items;
}
