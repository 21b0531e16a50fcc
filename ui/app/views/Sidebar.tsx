import { useComputed } from '@preact/signals';
import { newNoteHere, openView } from '../../notes/actions';
import { newFolder } from '../../notes/folders';
import { FolderTree } from '../../notes/views/FolderTree';
import { locale, t } from '../../base/i18n';
import { sidebarCounts } from '../../notes/list';
import { modules } from '../../base/modules';
import { frameTools, toggleTool } from '../tools';
import { state, type ViewKind } from '../../base/state';
import { openMenuAt } from '../../notes/views/Menu';
import { newNoteMenuItems } from '../../notes/views/noteMenu';
import { viewedCollection } from '../commands';
import { Icon } from '../../base/views/Icon';
import { Logo } from './Logo';
import { ProfileButton } from './ProfileButton';

function sameView(a: ViewKind, b: ViewKind): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === 'folder' && b.kind === 'folder') return a.id === b.id;
  return true;
}

function NavItem(props: { view: ViewKind; icon: string; label: string; count?: number; compact?: boolean }) {
  const current = !state.tool.value && sameView(state.view.value, props.view);
  return (
    <button
      type="button"
      class={`nav-item ${current ? 'is-current' : ''} ${props.compact ? 'nav-compact' : ''}`}
      aria-current={current ? 'page' : undefined}
      onClick={() => openView(props.view)}
    >
      <Icon name={props.icon} />
      <span class="nav-label">{props.label}</span>
      {props.count !== undefined && <span class="nav-count">{props.count}</span>}
    </button>
  );
}

/** The folders under "Folders": the folder tree with its menus and drag and drop. */
export function FolderTreeView() {
  return <FolderTree />;
}

export function useViewCounts() {
  return sidebarCounts;
}

export function Sidebar() {
  const counts = useViewCounts().value;
  const tools = frameTools.value;
  const sources = modules.newNoteSources.value;
  return (
    <nav class="sidebar" aria-label={t('Розділи')}>
      <div class="sidebar-head">
        <span class="brand">
          <Logo />
          <span class="brand-name">Quelvo Note</span>
        </span>
        <button
          type="button"
          class="icon-btn"
          aria-label={t('Показати чи сховати список нотаток')}
          aria-pressed={state.listOpen.value}
          onClick={() => (state.listOpen.value = !state.listOpen.value)}
        >
          <Icon name="list" />
        </button>
      </div>

      <div class="sidebar-actions">
        <button type="button" class="search-btn" onClick={() => (state.paletteOpen.value = true)}>
          <Icon name="search" />
          <span>{t('Пошук')}</span>
          <kbd>Ctrl K</kbd>
        </button>
        <div class="new-note-row">
          <button type="button" class="btn btn-primary new-note-btn" onClick={() => void newNoteHere()}>
            <Icon name="newNote" />
            <span>{t('Нова нотатка (Alt+N)')}</span>
          </button>
          {sources.length > 0 && (
            <button
              type="button"
              class="btn btn-primary new-note-more"
              aria-label={t('Інші способи створити нотатку')}
              data-tip={t('Нова із шаблону та інше')}
              onClick={(e) => openMenuAt(e.currentTarget as HTMLElement, newNoteMenuItems(viewedCollection()))}
            >
              <Icon name="more" />
            </button>
          )}
        </div>
      </div>

      <div class="sidebar-scroll">
        {tools.length > 0 && (
          <section class="nav-section">
            <h3 class="nav-heading">{t('Інструменти')}</h3>
            {tools.map((tool) => (
              <button
                key={tool.id}
                type="button"
                class={`nav-item ${state.tool.value === tool.id ? 'is-current' : ''}`}
                aria-pressed={state.tool.value === tool.id}
                onClick={() => (state.tool.value = toggleTool(tool.id, state.tool.value))}
              >
                <Icon name={tool.icon ?? 'tools'} />
                <span class="nav-label">{t(tool.label)}</span>
              </button>
            ))}
          </section>
        )}

        <section class="nav-section">
          <NavItem view={{ kind: 'all' }} icon="note" label={t('Усі нотатки')} count={counts.all} />
          <NavItem view={{ kind: 'fav' }} icon="star" label={t('Улюблені')} count={counts.fav} />
        </section>

        <section class="nav-section">
          <div class="nav-heading-row">
            <h3 class="nav-heading">{t('Теки')}</h3>
            <button type="button" class="icon-btn icon-btn-small" aria-label={t('Нова тека')} onClick={() => void newFolder(null)}>
              <Icon name="plus" size={14} />
            </button>
          </div>
          <FolderTreeView />
        </section>
      </div>

      <div class="sidebar-foot">
        <div class="nav-pair">
          <NavItem view={{ kind: 'archive' }} icon="archive" label={t('Архів')} count={counts.archive} compact />
          <NavItem view={{ kind: 'trash' }} icon="trash" label={t('Кошик')} count={counts.trash} compact />
        </div>
        <ProfileButton />
      </div>
    </nav>
  );
}
