import { signal } from '@preact/signals';
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { modules, type Contribution } from '../../base/modules';
import { state } from '../../base/state';
import { notify } from '../../base/notices';
import {
  caretInTable,
  copy,
  copyAsMarkdown,
  copyAsPlainText,
  cut,
  editorCommands,
  linkPrompt,
  paste,
  selectionActionText,
  tableActions,
} from '../actions';
import { editorState } from '../../base/editor-state';
import { selectionExports } from '../selection-exports';

// The editor's own context menu (it replaces the platform's on a computer).

export interface EdMenuItem {
  label?: string;
  hint?: string;
  danger?: boolean;
  separator?: boolean;
  action?: () => unknown;
  submenu?: EdMenuItem[];
}

export const editorMenu = signal<{ x: number; y: number; items: EdMenuItem[] } | null>(null);

const sep: EdMenuItem = { separator: true };

export function tableSubmenu(): EdMenuItem[] {
  if (!caretInTable()) return [{ label: 'Вставити таблицю 3×3', action: editorCommands.table }];
  return [
    { label: 'Рядок вище', action: tableActions.rowAbove },
    { label: 'Рядок нижче', action: tableActions.rowBelow },
    { label: 'Стовпець ліворуч', action: tableActions.columnLeft },
    { label: 'Стовпець праворуч', action: tableActions.columnRight },
    sep,
    { label: 'Видалити рядок', action: tableActions.deleteRow },
    { label: 'Видалити стовпець', action: tableActions.deleteColumn },
    { label: 'Видалити таблицю', action: tableActions.deleteTable, danger: true },
  ];
}

export interface MenuHooks {
  newNoteFromSelection?: () => unknown;
  image?: () => unknown;
  file?: () => unknown;
  voice?: () => unknown;
}

/** "New note from the selection", then the file formats export contributes. */
export function exportSubmenu(newNote?: () => unknown): EdMenuItem[] {
  const items: EdMenuItem[] = newNote ? [{ label: 'Нова нотатка з фрагмента', action: newNote }] : [];
  for (const e of selectionExports.value) items.push({ label: e.label, action: e.run });
  return items;
}

export function contextItems(hooks: MenuHooks): EdMenuItem[] {
  const items: EdMenuItem[] = [
    { label: 'Вирізати', hint: 'Ctrl+X', action: cut },
    { label: 'Копіювати', hint: 'Ctrl+C', action: copy },
    { label: 'Вставити', hint: 'Ctrl+V', action: paste },
    {
      label: 'Копіювати як…',
      submenu: [
        { label: 'Без форматування', action: copyAsPlainText },
        { label: 'Markdown', action: copyAsMarkdown },
      ],
    },
    { label: 'Виділити все', hint: 'Ctrl+A', action: editorCommands.selectAll },
    sep,
    { label: 'Жирний', hint: 'Ctrl+B', action: editorCommands.bold },
    { label: 'Курсив', hint: 'Ctrl+I', action: editorCommands.italic },
    { label: 'Закреслений', hint: 'Ctrl+Shift+X', action: editorCommands.strike },
    { label: 'Код', hint: 'Ctrl+E', action: editorCommands.code },
    { label: 'Посилання…', action: linkPrompt },
    {
      label: 'Абзац',
      submenu: [
        { label: 'Заголовок 1', action: () => editorCommands.heading(1) },
        { label: 'Заголовок 2', action: () => editorCommands.heading(2) },
        { label: 'Заголовок 3', action: () => editorCommands.heading(3) },
        { label: 'Список', action: editorCommands.bulletList },
        { label: 'Нумерований список', action: editorCommands.orderedList },
        { label: 'Чекліст', action: editorCommands.checklist },
        { label: 'Цитата', action: editorCommands.quote },
      ],
    },
  ];
  if (hooks.image) items.push({ label: 'Картинка…', action: hooks.image });
  if (hooks.file) items.push({ label: 'Файл…', action: hooks.file });
  if (hooks.voice) items.push({ label: 'Голосовий запис…', action: hooks.voice });
  items.push({ label: 'Таблиця', submenu: tableSubmenu() });
  items.push(sep, { label: 'Знайти й замінити…', hint: 'Ctrl+F', action: editorCommands.find });
  const exports = exportSubmenu(hooks.newNoteFromSelection);
  if (exports.length) items.push({ label: 'Експортувати як…', submenu: exports });
  const actions = modules.selectionActions.value;
  if (actions.length) {
    items.push(sep);
    for (const a of actions as Contribution[]) {
      items.push({
        label: String(a.label ?? ''),
        action: () => {
          const ed = editorState.editor.value;
          const note = ed ? state.notes.value.find((n) => n.id === ed.noteId) : undefined;
          if (typeof a.run === 'function') return (a.run as (text: string, note: unknown) => unknown)(selectionActionText(), note);
          return undefined;
        },
      });
    }
  }
  return items;
}

async function runItem(item: EdMenuItem) {
  editorMenu.value = null;
  try {
    await item.action?.();
  } catch (err) {
    console.error(err);
    notify(err instanceof Error ? err.message : String(err));
  }
}

function MenuList({ items, x, y, onClose }: { items: EdMenuItem[]; x: number; y: number; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState<number | null>(null);
  const [pos, setPos] = useState({ x, y });
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const nx = Math.max(4, Math.min(x, window.innerWidth - r.width - 4));
    const ny = Math.max(4, Math.min(y, window.innerHeight - r.height - 4));
    if (nx !== pos.x || ny !== pos.y) setPos({ x: nx, y: ny });
  }, [x, y]);
  return (
    <div class="ed-menu" role="menu" ref={ref} style={{ left: `${pos.x}px`, top: `${pos.y}px` }} onMouseDown={(e) => e.preventDefault()}>
      {items.map((it, i) =>
        it.separator ? (
          <div class="ed-menu-sep" role="separator" key={i} />
        ) : (
          <div key={i} class="ed-menu-cell" onMouseEnter={() => setOpen(it.submenu ? i : null)}>
            <button
              type="button"
              role="menuitem"
              class={`ed-menu-item ${it.danger ? 'is-danger' : ''}`}
              aria-haspopup={it.submenu ? 'menu' : undefined}
              onClick={() => (it.submenu ? setOpen(open === i ? null : i) : void runItem(it))}
            >
              <span>{t(it.label ?? '')}</span>
              {it.hint && <span class="ed-menu-hint">{it.hint}</span>}
              {it.submenu && <span class="ed-menu-hint">›</span>}
            </button>
            {it.submenu && open === i && <SubMenu items={it.submenu} onClose={onClose} />}
          </div>
        ),
      )}
    </div>
  );
}

function SubMenu({ items, onClose }: { items: EdMenuItem[]; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  // keep the submenu inside the window: shift it up or flip it to the left
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const over = r.bottom - (window.innerHeight - 4);
    if (over > 0) el.style.top = `${-4 - over}px`;
    if (r.right > window.innerWidth - 4) {
      el.style.left = 'auto';
      el.style.right = '100%';
    }
  }, []);
  return (
    <div class="ed-menu ed-submenu" role="menu" ref={ref}>
      {items.map((it, i) =>
        it.separator ? (
          <div class="ed-menu-sep" role="separator" key={i} />
        ) : (
          <button type="button" role="menuitem" key={i} class={`ed-menu-item ${it.danger ? 'is-danger' : ''}`} onClick={() => void runItem(it).then(onClose)}>
            <span>{t(it.label ?? '')}</span>
          </button>
        ),
      )}
    </div>
  );
}

export function EditorMenuHost() {
  const m = editorMenu.value;
  useEffect(() => {
    if (!m) return;
    const close = (e: Event) => {
      if (e instanceof KeyboardEvent && e.key !== 'Escape') return;
      if (e.type === 'mousedown' && (e.target as HTMLElement | null)?.closest?.('.ed-menu')) return;
      // the Escape that closes the menu does nothing else (it would leave distraction-free mode)
      if (e instanceof KeyboardEvent) e.preventDefault();
      editorMenu.value = null;
    };
    document.addEventListener('mousedown', close, true);
    document.addEventListener('keydown', close, true);
    window.addEventListener('blur', close);
    return () => {
      document.removeEventListener('mousedown', close, true);
      document.removeEventListener('keydown', close, true);
      window.removeEventListener('blur', close);
    };
  }, [m]);
  if (!m) return null;
  return <MenuList items={m.items} x={m.x} y={m.y} onClose={() => (editorMenu.value = null)} />;
}
