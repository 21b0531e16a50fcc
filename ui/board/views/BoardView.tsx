import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { ArrowLeft, ArrowRight, Pencil } from 'lucide';
import { locale, t } from '../../base/i18n';
import { state } from '../../base/state';
import { Icon, Svg } from '../../base/views/Icon';
import type { Note } from '../../base/lib/records';
import { displayTitle } from '../../format';
import { folderSubtree, shownColour } from '../../notes/lib/folders';
import { pendingReminder } from '../../notes/lib/list';
import { treeOptions } from '../../notes/folders';
import { closeNote, selectNote } from '../../notes/store';
import { tagColour } from '../../notes/tags';
import { boardCards, checklist, filterKey, filterLayout, layoutBoard, neighbour, type BoardColumn, type BoardLayout } from '../lib/board';
import { chooseBoard } from '../lib/settings';
import {
  addCard,
  boardChoices,
  boardSettings,
  columnTitle,
  currentConfig,
  deleteColumn,
  loadSettings,
  moveCard,
  moveCardToEnd,
  newBoard,
  newColumn,
  renameColumn,
  setMode,
  storeBoardId,
} from '../actions';
import { useCardDrag, type DropTarget } from './drag';
import '../board.css';

const NBSP2 = '\u00a0\u00a0';

let dayFormat: Intl.DateTimeFormat | null = null;
function reminderDay(at: number): string {
  dayFormat ??= new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short' });
  return dayFormat.format(at);
}

/** The board tool: a folder's notes as cards in columns. */
export function BoardView() {
  const choices = boardChoices();
  // The board is chosen once when the tool opens; afterwards only the selector changes it.
  const [picked, setPicked] = useState<string | null>(() => {
    const s = loadSettings();
    const view = state.view.peek();
    return chooseBoard(choices, view.kind === 'folder' ? view.id : null, s.boardId);
  });
  const [query, setQuery] = useState('');
  const boardId = picked && choices.some((c) => c.id === picked) ? picked : (choices[0]?.id ?? null);

  const notes = state.notes.value;
  const folders = state.collections.value;
  const settings = boardSettings.value;
  const full = useMemo<BoardLayout | null>(() => {
    if (!boardId) return null;
    const cards = boardCards(notes, new Set(folderSubtree(folders, boardId)));
    return layoutBoard(boardId, currentConfig(boardId), folders, cards, treeOptions());
  }, [boardId, notes, folders, settings]);
  const key = filterKey(query);
  const shown = useMemo(() => (full ? filterLayout(full, key) : null), [full, key]);

  const drag = useCardDrag((cardId, target: DropTarget) => {
    if (full && shown) moveCard(full, shown, cardId, target.column, target.index);
  });

  const choose = (id: string) => {
    setPicked(id);
    storeBoardId(id);
  };
  const makeBoard = async () => {
    const id = await newBoard();
    if (id) setPicked(id);
  };
  const mode = full?.mode ?? 'status';
  // Escape on the board (not in one of its fields) puts the drawer away.
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || e.defaultPrevented || state.phone.peek() || !state.selectedId.peek()) return;
    if ((e.target as HTMLElement).closest('input, select, textarea')) return;
    e.preventDefault();
    closeNote();
  };

  return (
    <div class="board" onKeyDown={onKey}>
      <div class="board-head">
        <select class="input board-select" aria-label={t('Дошка')} value={boardId ?? ''} disabled={!boardId} onChange={(e) => choose((e.target as HTMLSelectElement).value)}>
          {boardId ? (
            choices.map((c) => (
              <option key={c.id} value={c.id}>
                {NBSP2.repeat(c.depth) + c.name}
              </option>
            ))
          ) : (
            <option value="">{t('Немає тек')}</option>
          )}
        </select>
        <button type="button" class="btn btn-small" onClick={() => void makeBoard()}>
          <Icon name="plus" size={14} />
          {t('Нова дошка')}
        </button>
        {boardId && (
          <>
            <input
              class="input board-filter"
              type="search"
              placeholder={t('Фільтр карток')}
              aria-label={t('Фільтр карток')}
              value={query}
              onInput={(e) => setQuery((e.target as HTMLInputElement).value)}
            />
            <div class="board-modes" role="group" aria-label={t('Стовпці')}>
              <span class="board-modes-label">{t('Стовпці')}</span>
              <button type="button" class="btn btn-small" aria-pressed={mode === 'status'} title={t('Стовпець зберігається в нотатці')} onClick={() => setMode(boardId, 'status')}>
                {t('Статуси')}
              </button>
              <button type="button" class="btn btn-small" aria-pressed={mode === 'folders'} title={t('Стовпці — це підтеки')} onClick={() => setMode(boardId, 'folders')}>
                {t('Папки')}
              </button>
            </div>
            <button type="button" class="btn btn-small" onClick={() => void newColumn(boardId)}>
              <Icon name="plus" size={14} />
              {t('Стовпець')}
            </button>
          </>
        )}
      </div>
      {full && shown ? (
        <div class={`board-cols ${drag.dragging ? 'is-dragging' : ''}`}>
          {shown.columns.map((col, i) => (
            <Column
              key={col.kind + ':' + col.id}
              col={col}
              all={full.columns[i]!}
              layout={full}
              boardId={full.boardId}
              canDelete={col.kind === 'folder' || (col.kind === 'status' && full.columns.filter((c) => c.kind === 'status').length > 1)}
              drag={drag}
            />
          ))}
        </div>
      ) : (
        <div class="board-empty">
          <p>{t('Створіть теку або нову дошку, і її нотатки стануть картками.')}</p>
        </div>
      )}
    </div>
  );
}

interface ColumnProps {
  col: BoardColumn;
  /** The same column with every card, the filtered ones included. */
  all: BoardColumn;
  layout: BoardLayout;
  boardId: string;
  canDelete: boolean;
  drag: ReturnType<typeof useCardDrag>;
}

function Column({ col, all, layout, boardId, canDelete, drag }: ColumnProps) {
  const title = columnTitle(col);
  const [text, setText] = useState('');
  const target = drag.target && drag.target.column === col.id ? drag.target.index : -1;
  const prev = neighbour(layout, col.id, -1);
  const next = neighbour(layout, col.id, 1);
  const left = (id: string) => prev && moveCardToEnd(layout, id, prev.id);
  const right = (id: string) => next && moveCardToEnd(layout, id, next.id);
  const canLeft = !!prev;
  const canRight = !!next;
  const items = col.cards.map((n) => <Card key={n.id} note={n} drag={drag} canLeft={canLeft} canRight={canRight} onLeft={left} onRight={right} />);
  if (target >= 0) items.splice(target, 0, <li key="gap" class="board-gap" data-board-gap aria-hidden="true" />);
  return (
    <section class={`board-col ${col.kind === 'none' ? 'is-none' : ''} ${target >= 0 ? 'is-target' : ''}`} aria-label={title} data-board-col={col.id} data-accepts={col.accepts ? '1' : undefined}>
      <header class="board-col-head">
        <h3 class="board-col-title">{title}</h3>
        <span class="board-col-count">{all.cards.length}</span>
        {col.kind !== 'none' && (
          <span class="board-col-tools">
            <button type="button" class="icon-btn icon-btn-small" aria-label={t('Перейменувати стовпець')} title={t('Перейменувати стовпець')} onClick={() => void renameColumn(boardId, col)}>
              <Svg node={Pencil} size={13} />
            </button>
            {canDelete && (
              <button
                type="button"
                class="icon-btn icon-btn-small"
                aria-label={t('Видалити стовпець')}
                title={t('Видалити стовпець')}
                onClick={() => void deleteColumn(boardId, col, all.cards.length)}
              >
                <Icon name="trash" size={13} />
              </button>
            )}
          </span>
        )}
      </header>
      <ol class="board-cards">{items}</ol>
      {col.accepts && (
        <form
          class="board-add"
          onSubmit={(e) => {
            e.preventDefault();
            if (addCard(layout, col.id, text)) setText('');
          }}
        >
          <input
            class="input"
            placeholder={t('Додати картку')}
            aria-label={t('Нова картка в «{title}»', { title })}
            value={text}
            onInput={(e) => setText((e.target as HTMLInputElement).value)}
          />
        </form>
      )}
    </section>
  );
}

interface CardProps {
  note: Note;
  drag: ReturnType<typeof useCardDrag>;
  canLeft: boolean;
  canRight: boolean;
  onLeft: (id: string) => unknown;
  onRight: (id: string) => unknown;
}

function Card({ note, drag, canLeft, canRight, onLeft, onRight }: CardProps) {
  const title = displayTitle(note, { translate: t });
  const tags = note.tags.slice(0, 3);
  const list = checklist(note.text);
  const remind = pendingReminder(note);
  const selected = state.selectedId.value === note.id;
  const ref = useRef<HTMLLIElement>(null);
  useEffect(() => {
    if (selected) ref.current?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);
  return (
    <li
      ref={ref}
      class={`board-card ${selected ? 'is-current' : ''} ${drag.dragging === note.id ? 'is-dragged' : ''}`}
      data-card={note.id}
      tabIndex={0}
      aria-label={title}
      aria-current={selected ? 'true' : undefined}
      onPointerDown={(e) => drag.start(e, note.id)}
      onClick={(e) => {
        if (drag.consumeClick() || (e.target as HTMLElement).closest('button')) return;
        selectNote(note.id);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && e.target === e.currentTarget) {
          e.preventDefault();
          selectNote(note.id);
        }
      }}
    >
      <div class="board-card-title">{title}</div>
      <div class="board-card-foot">
        {tags.map((tag) => (
          <span key={tag} class="board-tag" style={{ color: shownColour(tagColour(tag), state.dark.value) }}>
            #{tag}
          </span>
        ))}
        {list.all > 0 && (
          <span class={`board-check ${list.done === list.all ? 'is-complete' : ''}`} title={t('Пункти списку')}>
            ☑ {list.done}/{list.all}
          </span>
        )}
        {remind !== null && <span class="board-remind">⏰ {reminderDay(remind)}</span>}
        <span class="board-card-arrows">
          <button type="button" class="icon-btn icon-btn-small" aria-label={t('Ліворуч')} title={t('Ліворуч')} disabled={!canLeft} onClick={() => onLeft(note.id)}>
            <Svg node={ArrowLeft} size={13} />
          </button>
          <button type="button" class="icon-btn icon-btn-small" aria-label={t('Праворуч')} title={t('Праворуч')} disabled={!canRight} onClick={() => onRight(note.id)}>
            <Svg node={ArrowRight} size={13} />
          </button>
        </span>
      </div>
    </li>
  );
}
