import { useRef } from 'preact/hooks';
import { newNoteHere, openView, startQuickCapture } from '../../notes/actions';
import { t } from '../../base/i18n';
import { isModuleEnabled, modules } from '../../base/modules';
import { state } from '../../base/state';
import { frameTools } from '../tools';
import { Icon } from '../../base/views/Icon';
import { NotePane } from '../../editor/NotePane';
import { NoteList } from '../../notes/views/NoteList';
import { newFolder } from '../../notes/folders';
import { FolderTreeView, useViewCounts } from './Sidebar';
import { ProfileButton } from './ProfileButton';

const HOLD_MS = 500;

function TreePane() {
  const counts = useViewCounts().value;
  const item = (kind: 'all' | 'fav' | 'archive' | 'trash', icon: string, label: string, count: number) => (
    <button type="button" class="nav-item" onClick={() => openView({ kind })}>
      <Icon name={icon} />
      <span class="nav-label">{label}</span>
      <span class="nav-count">{count}</span>
    </button>
  );
  return (
    <section class="pane phone-pane" aria-label={t('Теки')}>
      <header class="phone-head">
        <h1>{t('Теки')}</h1>
        <ProfileButton />
      </header>
      <div class="phone-scroll">
        {item('all', 'note', t('Усі нотатки'), counts.all)}
        {item('fav', 'star', t('Улюблені'), counts.fav)}
        <div class="nav-heading-row">
          <h3 class="nav-heading">{t('Теки')}</h3>
          <button type="button" class="icon-btn icon-btn-small" aria-label={t('Нова тека')} title={t('Нова тека')} onClick={() => void newFolder(null)}>
            <Icon name="plus" size={14} />
          </button>
        </div>
        <FolderTreeView />
        <div class="nav-pair">
          {item('archive', 'archive', t('Архів'), counts.archive)}
          {item('trash', 'trash', t('Кошик'), counts.trash)}
        </div>
      </div>
    </section>
  );
}

function ModulesPane() {
  const tools = frameTools.value;
  return (
    <section class="pane phone-pane" aria-label={t('Модулі')}>
      <header class="phone-head">
        <h1>{t('Модулі')}</h1>
      </header>
      <div class="phone-scroll">
        <button type="button" class="search-btn" onClick={() => (state.paletteOpen.value = true)}>
          <Icon name="search" />
          <span>{t('Пошук')}</span>
        </button>
        {tools.map((tool) => (
          <button key={tool.id} type="button" class="nav-item" onClick={() => (state.tool.value = tool.id)}>
            <Icon name={tool.icon ?? 'tools'} />
            <span class="nav-label">{t(tool.label)}</span>
          </button>
        ))}
        <button type="button" class="nav-item" onClick={() => (state.modulesOpen.value = true)}>
          <Icon name="puzzle" />
          <span class="nav-label">{t('Увімкнути чи вимкнути модулі')}</span>
        </button>
      </div>
    </section>
  );
}

function PhoneTool() {
  const tool = frameTools.value.find((x) => x.id === state.tool.value);
  if (!tool) return null;
  const View = tool.view;
  return (
    <section class="pane phone-pane tool-pane" aria-label={t(tool.label)}>
      <header class="phone-head">
        <button type="button" class="icon-btn" aria-label={t('Назад')} onClick={() => (state.tool.value = null)}>
          <Icon name="back" />
        </button>
        <h1>{t(tool.label)}</h1>
      </header>
      <View />
    </section>
  );
}

function Dock() {
  const pane = state.pane.value;
  const diaryOn = isModuleEnabled('diary') && modules.tools.value.some((x) => x.id === 'diary');
  const hold = useRef<{ timer?: ReturnType<typeof setTimeout>; fired: boolean }>({ fired: false });

  const startHold = () => {
    hold.current.fired = false;
    clearTimeout(hold.current.timer);
    hold.current.timer = setTimeout(() => {
      hold.current.fired = true;
      startQuickCapture();
    }, HOLD_MS);
  };
  const endHold = () => clearTimeout(hold.current.timer);

  const tab = (active: boolean, icon: string, label: string, onClick: () => void) => (
    <button type="button" class={`dock-btn ${active ? 'is-current' : ''}`} aria-current={active ? 'page' : undefined} onClick={onClick}>
      <Icon name={icon} size={20} />
      <span>{label}</span>
    </button>
  );

  return (
    <nav class="dock" aria-label={t('Розділи')} data-bottom-bar>
      {tab(pane === 'tree' && !state.tool.value, 'folders', t('Теки'), () => {
        state.tool.value = null;
        state.pane.value = 'tree';
      })}
      {diaryOn
        ? tab(state.tool.value === 'diary', 'calendar', t('Щоденник'), () => (state.tool.value = 'diary'))
        : tab(pane === 'list' && !state.tool.value && state.view.value.kind === 'all', 'note', t('Нотатки'), () =>
            openView({ kind: 'all' }),
          )}
      <button
        type="button"
        class="dock-btn dock-new"
        aria-label={t('Створити нотатку')}
        onPointerDown={startHold}
        onPointerUp={endHold}
        onPointerLeave={endHold}
        onPointerCancel={endHold}
        onContextMenu={(e) => e.preventDefault()}
        onClick={() => {
          if (hold.current.fired) return;
          state.tool.value = null;
          void newNoteHere();
        }}
      >
        <Icon name="plus" size={22} />
      </button>
      {tab(pane === 'views' && !state.tool.value, 'blocks', t('Модулі'), () => {
        state.tool.value = null;
        state.pane.value = 'views';
      })}
      {tab(state.settingsOpen.value !== null, 'settings', t('Налаштування'), () => (state.settingsOpen.value = 'list'))}
    </nav>
  );
}

/** The note alone; its title bar carries "Back" and "Done". */
function EditorWithBack() {
  return (
    <div class="phone-editor">
      <NotePane />
    </div>
  );
}

export function PhoneLayout() {
  const pane = state.pane.value;
  let body;
  if (state.tool.value) body = <PhoneTool />;
  else if (pane === 'editor' && state.selectedId.value) body = <EditorWithBack />;
  else if (pane === 'tree') body = <TreePane />;
  else if (pane === 'views') body = <ModulesPane />;
  else body = <NoteList />;
  const showDock = !(pane === 'editor' && state.selectedId.value && !state.tool.value);
  return (
    <div class="phone-layout">
      <div class="phone-body">{body}</div>
      {showDock && <Dock />}
    </div>
  );
}
