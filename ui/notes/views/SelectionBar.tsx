// The bar shown while several notes are selected in the list: the count,
// "select all", and the bulk actions of the view (restore and delete in the
// trash; folder, tag, archive and trash elsewhere).
import { useEffect } from 'preact/hooks';
import './folder-picker.css';
import { dialogQueue, prompt } from '../../base/dialogs';
import { locale, t } from '../../base/i18n';
import { state, type MenuItem, type ViewKind } from '../../base/state';
import { tagCountList } from '../tags';
import { bulkDelete } from '../commands';
import { bulkArchive, bulkRestore, bulkTag, bulkTrash, clearSelection, selectAll, selection } from '../store';
import { bulkMoveAsked, folderPickerRequest } from './FolderPicker';
import { openMenu, runMenuAction } from './Menu';

/** "New tag…" followed by the first 30 existing tags in name order. */
export function bulkTagMenuItems(): MenuItem[] {
  const coll = new Intl.Collator(locale, { sensitivity: 'base', numeric: true });
  const tags = tagCountList.value
    .map((c) => c.path)
    .sort((a, b) => coll.compare(a, b))
    .slice(0, 30);
  return [
    {
      label: t('Новий тег…'),
      action: async () => {
        const name = await prompt(t('Назва тегу:'));
        if (name !== undefined) bulkTag(name);
      },
    },
    ...tags.map((tag) => ({ label: '#' + tag, action: () => void bulkTag(tag) })),
  ];
}

export function SelectionBar({ shown, view }: { shown: readonly string[]; view: ViewKind }) {
  const sel = selection.value;

  useEffect(() => {
    if (!sel.on) return;
    const onKey = (e: KeyboardEvent) => {
      // A dialog or a menu on screen takes Escape first.
      if (e.key !== 'Escape' || e.defaultPrevented || dialogQueue.peek().length || state.menu.peek() || folderPickerRequest.peek()) return;
      e.preventDefault();
      clearSelection();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [sel.on]);

  if (!sel.on) return null;
  const none = sel.ids.length === 0;
  const inTrash = view.kind === 'trash';
  const inArchive = view.kind === 'archive';
  const act = (fn: () => unknown) => () => void runMenuAction(fn);

  return (
    <div class="selection-bar" role="toolbar" aria-label={t('Вибрано: {n}', { n: sel.ids.length })}>
      <button type="button" class="btn btn-ghost btn-small" aria-label={t('Скасувати виділення')} title={t('Скасувати виділення')} onClick={clearSelection}>
        ×
      </button>
      <span class="selection-count">{t('Вибрано: {n}', { n: sel.ids.length })}</span>
      <button type="button" class="btn btn-ghost btn-small" onClick={() => selectAll(shown)}>
        {t('Вибрати всі')}
      </button>
      <span class="selection-actions">
        {inTrash ? (
          <>
            <button type="button" class="btn btn-small" disabled={none} onClick={act(bulkRestore)}>
              {t('Відновити')}
            </button>
            <button type="button" class="btn btn-small btn-danger" disabled={none} onClick={act(bulkDelete)}>
              {t('Видалити')}
            </button>
          </>
        ) : (
          <>
            <button type="button" class="btn btn-small" disabled={none} onClick={act(bulkMoveAsked)}>
              {t('Тека')}
            </button>
            <button
              type="button"
              class="btn btn-small"
              disabled={none}
              onClick={(e) => {
                const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
                openMenu(r.left, r.bottom + 4, bulkTagMenuItems());
              }}
            >
              {t('Тег')}
            </button>
            <button type="button" class="btn btn-small" disabled={none} onClick={act(() => bulkArchive(!inArchive))}>
              {inArchive ? t('З архіву') : t('Архів')}
            </button>
            <button type="button" class="btn btn-small" disabled={none} onClick={act(bulkTrash)}>
              {t('У кошик')}
            </button>
          </>
        )}
      </span>
    </div>
  );
}
