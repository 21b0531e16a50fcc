import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { modules, type Contribution } from '../../base/modules';
import { editorCommands, linkPrompt } from '../actions';
import { EdIcon } from './icons';
import { MODULE_BUTTONS_IN_BAR } from './NoteBar';

// The desktop editing bar: four groups of buttons; when they do not fit, whole
// groups are paged with two arrows. Buttons never take the focus from the text.

interface Button {
  id: string;
  label: string;
  icon: string;
  run: () => unknown;
}

export interface ToolbarProps {
  /** extra buttons handed in by the note pane (media pickers, emoji, note link) */
  extras?: { noteLink?: () => void; image?: () => void; file?: () => void; voice?: () => void; emoji?: () => void };
  status?: string;
}

function groupsOf(props: ToolbarProps): Button[][] {
  const x = props.extras ?? {};
  const blocks: Button[] = [
    { id: 'h1', label: 'Заголовок 1', icon: 'h1', run: () => editorCommands.heading(1) },
    { id: 'h2', label: 'Заголовок 2', icon: 'h2', run: () => editorCommands.heading(2) },
    { id: 'list', label: 'Список', icon: 'list', run: editorCommands.bulletList },
    { id: 'checklist', label: 'Чекліст', icon: 'checklist', run: editorCommands.checklist },
    { id: 'link', label: 'Посилання…', icon: 'link', run: () => void linkPrompt() },
  ];
  if (x.noteLink) blocks.push({ id: 'noteLink', label: 'Посилання на нотатку (Ctrl+Shift+L)', icon: 'noteLink', run: x.noteLink });
  if (x.image) blocks.push({ id: 'image', label: 'Картинка…', icon: 'image', run: x.image });
  if (x.file) blocks.push({ id: 'file', label: 'Прикріпити файл (до 1 МБ)', icon: 'file', run: x.file });
  if (x.voice) blocks.push({ id: 'voice', label: 'Голосовий запис', icon: 'mic', run: x.voice });
  blocks.push({ id: 'table', label: 'Таблиця', icon: 'table', run: editorCommands.table });
  if (x.emoji) blocks.push({ id: 'emoji', label: 'Смайли', icon: 'emoji', run: x.emoji });
  const moduleButtons: Button[] = modules.toolbar.value.slice(0, MODULE_BUTTONS_IN_BAR).map((c: Contribution, i) => ({
    id: `m-${c.module ?? ''}-${c.id ?? i}`,
    label: String(c.label ?? ''),
    icon: String(c.icon ?? ''),
    run: () => (typeof c.run === 'function' ? (c.run as () => unknown)() : undefined),
  }));
  const groups = [
    [
      { id: 'undo', label: 'Скасувати дію', icon: 'undo', run: editorCommands.undo },
      { id: 'redo', label: 'Повторити дію', icon: 'redo', run: editorCommands.redo },
    ],
    [
      { id: 'bold', label: 'Жирний', icon: 'bold', run: editorCommands.bold },
      { id: 'italic', label: 'Курсив', icon: 'italic', run: editorCommands.italic },
      { id: 'strike', label: 'Закреслений', icon: 'strike', run: editorCommands.strike },
      { id: 'code', label: 'Код', icon: 'code', run: editorCommands.code },
    ],
    blocks,
  ];
  if (moduleButtons.length) groups.push(moduleButtons);
  return groups;
}

const BUTTON_W = 34;
const GROUP_GAP = 14;
const ARROWS_W = 72;

/** Splits groups into pages of whole groups that fit the width. */
export function pageGroups(sizes: number[], width: number): number[][] {
  const total = sizes.reduce((a, n) => a + n * BUTTON_W + GROUP_GAP, 0);
  if (total <= width) return [sizes.map((_, i) => i)];
  const room = Math.max(BUTTON_W, width - ARROWS_W);
  const pages: number[][] = [];
  let cur: number[] = [];
  let used = 0;
  sizes.forEach((n, i) => {
    const w = n * BUTTON_W + GROUP_GAP;
    if (cur.length && used + w > room) {
      pages.push(cur);
      cur = [];
      used = 0;
    }
    cur.push(i);
    used += w;
  });
  if (cur.length) pages.push(cur);
  return pages;
}

export function Toolbar(props: ToolbarProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(2000);
  const [page, setPage] = useState(0);
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    setWidth(el.clientWidth);
    return () => ro.disconnect();
  }, []);
  const groups = groupsOf(props);
  const statusRoom = props.status && width > 1200 ? 260 : 0;
  const pages = pageGroups(
    groups.map((g) => g.length),
    width - statusRoom,
  );
  const p = Math.min(page, pages.length - 1);
  const keep = (e: Event) => e.preventDefault();
  return (
    <div class="ed-toolbar" ref={ref} role="toolbar" aria-label={t('Форматування')}>
      {pages.length > 1 && (
        <button type="button" class="ed-tb-btn" aria-label={t('Попередні інструменти')} title={t('Попередні інструменти')} disabled={p === 0} onMouseDown={keep} onClick={() => setPage(p - 1)}>
          <EdIcon name="prev" />
        </button>
      )}
      {pages[p].map((gi) => (
        <div class="ed-tb-group" key={gi}>
          {groups[gi].map((b) => (
            <button
              type="button"
              class="ed-tb-btn"
              key={b.id}
              data-cmd={b.id}
              aria-label={t(b.label)}
              title={t(b.label)}
              onMouseDown={keep}
              onClick={() => b.run()}
            >
              <EdIcon name={b.icon} />
            </button>
          ))}
        </div>
      ))}
      {pages.length > 1 && (
        <button type="button" class="ed-tb-btn" aria-label={t('Наступні інструменти')} title={t('Наступні інструменти')} disabled={p === pages.length - 1} onMouseDown={keep} onClick={() => setPage(p + 1)}>
          <EdIcon name="next" />
        </button>
      )}
      {statusRoom > 0 && <div class="ed-tb-status">{props.status}</div>}
    </div>
  );
}

/** The phone's editing row; "Formatting" opens a second row of marks and blocks. */
export function PhoneBar(props: { emoji: () => void; noteLink?: () => void; voice?: () => void; paste: () => void; selectionMenu: (x: number, y: number) => void }) {
  const [panel, setPanel] = useState(false);
  const keep = (e: Event) => e.preventDefault();
  const btn = (id: string, label: string, icon: string, run: () => unknown) => (
    <button type="button" class="ed-tb-btn" key={id} data-cmd={id} aria-label={t(label)} title={t(label)} onMouseDown={keep} onClick={() => run()}>
      <EdIcon name={icon} />
    </button>
  );
  return (
    <div class="ed-phonebar">
      {panel && (
        <div class="ed-toolbar" role="toolbar" aria-label={t('Форматування')}>
          {btn('bold', 'Жирний', 'bold', editorCommands.bold)}
          {btn('italic', 'Курсив', 'italic', editorCommands.italic)}
          {btn('strike', 'Закреслений', 'strike', editorCommands.strike)}
          {btn('code', 'Код', 'code', editorCommands.code)}
          {btn('list', 'Список', 'list', editorCommands.bulletList)}
          <button type="button" class="ed-tb-btn" onMouseDown={keep} aria-label={t('Нумерація')} title={t('Нумерація')} onClick={editorCommands.orderedList}>
            1.
          </button>
          <button type="button" class="ed-tb-btn" onMouseDown={keep} aria-label={t('Цитата')} title={t('Цитата')} onClick={editorCommands.quote}>
            ❝
          </button>
          {btn('link', 'Посилання…', 'link', () => void linkPrompt())}
          {props.noteLink && btn('noteLink', 'Посилання на нотатку (Ctrl+Shift+L)', 'noteLink', props.noteLink)}
        </div>
      )}
      <div class="ed-toolbar" role="toolbar" aria-label={t('Редагування')}>
        {btn('undo', 'Скасувати дію', 'undo', editorCommands.undo)}
        {btn('redo', 'Повторити дію', 'redo', editorCommands.redo)}
        <button type="button" class={`ed-tb-btn ${panel ? 'is-on' : ''}`} onMouseDown={keep} aria-pressed={panel} aria-label={t('Форматування')} title={t('Форматування')} onClick={() => setPanel(!panel)}>
          Aa
        </button>
        {btn('checklist', 'Чекліст', 'checklist', editorCommands.checklist)}
        {btn('emoji', 'Смайли', 'emoji', props.emoji)}
        {props.voice && btn('voice', 'Голосовий запис', 'mic', props.voice)}
        <button type="button" class="ed-text-btn" onMouseDown={keep} onClick={props.paste}>
          {t('Вставити')}
        </button>
        <button
          type="button"
          class="ed-text-btn"
          onMouseDown={keep}
          onClick={(e) => {
            const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
            props.selectionMenu(r.left, r.top - 8);
          }}
        >
          {t('Дії з виділеним')}
        </button>
      </div>
    </div>
  );
}
