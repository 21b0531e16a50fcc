import { useComputed } from '@preact/signals';
import { displayTitle, listPreview } from '../../editor/lib/format';
import { newNoteHere, openNote } from '../actions';
import { locale, plural, t } from '../i18n';
import { inView, viewContext } from '../lib/interim-views';
import { modules } from '../modules';
import { state } from '../state';
import { Icon } from './Icon';
import { TagStrip } from '../../notes/views/TagStrip';
import { noteHasTag } from '../../notes/lib/query';

// A plain list of the current view's notes, newest change first. The search,
// sorting and row furniture of the real note list replace this component.

function viewName(): string {
  const v = state.view.value;
  switch (v.kind) {
    case 'all':
      return t('Усі нотатки');
    case 'fav':
      return t('Улюблені');
    case 'archive':
      return t('Архів');
    case 'trash':
      return t('Кошик');
    case 'folder':
      return state.collections.value.find((c) => c.id === v.id)?.name ?? t('Тека');
    default:
      return t('Нотатки');
  }
}

export function InterimList() {
  const notes = useComputed(() => {
    const ctx = viewContext(state.collections.value, modules.enabled.value.diary === true);
    const view = state.view.value;
    const tags = state.tags.value.map((x) => x.toLowerCase());
    return state.notes.value
      .filter((n) => inView(n, view, ctx) && tags.every((x) => noteHasTag(n, x)))
      .sort((a, b) => Number(b.pinned) - Number(a.pinned) || b.updated - a.updated);
  }).value;
  const fmt = new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short' });
  const canCreate = state.view.value.kind !== 'trash';

  return (
    <section class="pane list-pane" aria-label={viewName()}>
      <header class="pane-head">
        <div class="pane-title">
          <h2>{viewName()}</h2>
          <span class="pane-sub">{notes.length + ' ' + plural(notes.length, ['нотатка', 'нотатки', 'нотаток'])}</span>
        </div>
        {canCreate && (
          <button type="button" class="icon-btn" aria-label={t('Нова нотатка')} onClick={() => void newNoteHere()}>
            <Icon name="plus" />
          </button>
        )}
      </header>
      {notes.length === 0 ? (
        <p class="list-empty">{t('Тут поки порожньо')}</p>
      ) : (
        <ul class="note-rows">
          {notes.map((n) => {
            const preview = listPreview(n, { translate: t });
            return (
              <li key={n.id}>
                <button
                  type="button"
                  class={`note-row ${state.selectedId.value === n.id ? 'is-current' : ''}`}
                  onClick={() => openNote(n.id)}
                >
                  <span class="note-row-title">
                    {n.icon ? `${n.icon} ` : ''}
                    {displayTitle(n, { translate: t })}
                  </span>
                  <span class="note-row-preview">{preview || t('Порожня нотатка')}</span>
                  <span class="note-row-meta">{fmt.format(n.updated)}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <TagStrip />
    </section>
  );
}
