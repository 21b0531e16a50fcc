// The middle column: the current view's notes, searched, filtered and sorted.
// Only the rows inside the scrolled window (plus a few either side) are in the
// document, so tens of thousands of notes draw and scroll at once.
import type { JSX } from 'preact';
import { Component } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { newNoteHere, openView } from '../actions';
import { t } from '../../base/i18n';
import { modules } from '../../base/modules';
import { definePoint } from '../../base/points';
import { prefs } from '../../base/prefs';
import { state, type MenuItem, type ViewKind } from '../../base/state';
import { Icon } from '../../base/views/Icon';
import { displayTitle, listPreview } from '../../format';
import { childFolders, folderNoteCount } from '../folders';
import { TEMPLATES, isSmart, shownColour } from '../lib/folders';
import { folderLabel, groupBySubfolder, offsetsOf, pendingReminder, visibleRange, type NoteGroup } from '../lib/list';
import { searchSnippet } from '../lib/query';
import { INBOX, type Collection, type Note } from '../../base/lib/records';
import {
  countText,
  cycleSort,
  dayText,
  folderFilter,
  insertFilter,
  listQuery,
  listResult,
  relativeTime,
  setGroupSub,
  setSort,
  sortLabel,
  SORT_ORDER,
  toggleIncludeSub,
} from '../list';
import { confirmEmptyTrash, saveQueryAsSmartFolder } from '../commands';
import {
  createNote,
  enterSelection,
  openNote,
  restoreNote,
  selectRange,
  selection,
  toggleArchived,
  togglePinned,
  toggleSelected,
  trashNote,
} from '../store';
import { tagCountList } from '../tags';
import { moveNoteAsked } from './FolderPicker';
import { Glyph } from './glyphs';
import { openMenu, openMenuAt } from './Menu';
import { newNoteMenuItems } from './noteMenu';
import { SelectionBar } from './SelectionBar';
import { TagStrip } from './TagStrip';
import './list.css';

export const ROW_H = 78;
export const PHONE_ROW_H = 76;
const HEAD_H = 34;
const SUB_H = 40;
const OVERSCAN = 6;

type Row =
  | { kind: 'note'; note: Note; base: string | null }
  | { kind: 'group'; key: string; group: NoteGroup; first: boolean; collapsed: boolean }
  | { kind: 'sub'; folder: Collection }
  | { kind: 'section'; label: string };

/**
 * A note row's menu is "Select", then what is contributed here for the note
 * (the frame contributes the whole note menu), in order; while nothing is,
 * only "To trash".
 */
export const noteRowMenu = definePoint<(id: string) => MenuItem[]>('note row menu');

function fallbackNoteMenu(id: string): MenuItem[] {
  return [
    { label: t('У кошик'), danger: true, action: () => trashNote(id) },
  ];
}

/** The note menu of one note, as the open note's menu button and a row's menu show it. */
export function noteMenuFor(id: string): MenuItem[] {
  const parts = noteRowMenu.peek();
  return parts.length ? parts.flatMap((part) => part(id)) : fallbackNoteMenu(id);
}

export function rowMenuItems(id: string): MenuItem[] {
  return [{ label: t('Вибрати'), action: () => enterSelection(id) }, { separator: true, label: '' }, ...noteMenuFor(id)];
}

function viewName(view: ViewKind, cols: readonly Collection[]): string {
  switch (view.kind) {
    case 'all':
      return t('Усі нотатки');
    case 'fav':
      return t('Улюблені');
    case 'archive':
      return t('Архів');
    case 'trash':
      return t('Кошик');
    case 'folder':
    case 'smart':
      return cols.find((c) => c.id === view.id)?.name ?? t('Тека');
    default:
      return t('Нотатки');
  }
}

function viewedFolderId(view: ViewKind): string | null {
  return view.kind === 'folder' ? view.id : null;
}

function collectionFor(view: ViewKind): string | null {
  return view.kind === 'folder' && view.id !== TEMPLATES ? view.id : null;
}

// ---------------------------------------------------------------------------
// Menus

export function filterMenuItems(): MenuItem[] {
  const en = t('Тег') === 'Tag';
  const tags = tagCountList.value
    .map((c) => c.path)
    .sort()
    .slice(0, 40);
  const folders = state.collections.value.filter((c) => !isSmart(c) && c.id !== '__tags' && c.id !== '__dgroups' && !c.id.startsWith('tag:')).slice(0, 40);
  const w = (uk: string, eng: string) => (en ? eng : uk);
  const items: MenuItem[] = [
    {
      label: t('Тег'),
      submenu: tags.length
        ? tags.map((p) => ({ label: '#' + p, action: () => insertFilter('#' + p) }))
        : [{ label: t('Тегів ще немає'), disabled: true }],
    },
    {
      label: t('Тека'),
      submenu: folders.map((c) => ({ label: c.id === INBOX ? t('Без теки') : c.name, action: () => insertFilter(folderFilter(c.name)) })),
    },
    {
      label: t('Змінено'),
      submenu: [
        { label: t('Сьогодні'), action: () => insertFilter(w('змінено:сьогодні', 'modified:today')) },
        { label: t('Останні 7 днів'), action: () => insertFilter(w('змінено:7д', 'modified:7d')) },
        { label: t('Останні 30 днів'), action: () => insertFilter(w('змінено:30д', 'modified:30d')) },
      ],
    },
    {
      label: t('Містить'),
      submenu: [
        { label: t('Чекліст'), action: () => insertFilter(w('є:чекліст', 'has:checklist')) },
        { label: t('Таблиця'), action: () => insertFilter(w('є:таблиця', 'has:table')) },
        { label: t('Посилання'), action: () => insertFilter(w('є:посилання', 'has:link')) },
        { label: t('Картинка'), action: () => insertFilter(w('є:картинка', 'has:image')) },
      ],
    },
    { label: t('Закріплені'), action: () => insertFilter(w('є:закріплена', 'has:pinned')) },
  ];
  if (state.query.value.trim()) {
    items.push(
      { separator: true, label: '' },
      { label: t('Зберегти як розумну теку…'), action: () => saveQueryAsSmartFolder() },
      { label: t('Очистити пошук'), action: () => (state.query.value = '') },
    );
  }
  return items;
}

function moreMenuItems(view: ViewKind, hasSubs: boolean): MenuItem[] {
  const items: MenuItem[] = SORT_ORDER.map((s) => ({ label: sortLabel(s), checked: state.sort.value === s, action: () => setSort(s) }));
  items.push({ separator: true, label: '' }, { label: t('Вибрати кілька'), action: () => enterSelection() });
  const target = collectionFor(view);
  if (state.phone.value && view.kind !== 'trash') items.push({ label: t('Вставити з буфера обміну'), action: () => pasteFromClipboard(view) });
  if (view.kind !== 'trash') for (const src of modules.newNoteSources.value) items.push({ label: t(src.label), action: () => src.run(target) });
  if (view.kind === 'folder') {
    items.push({ separator: true, label: '' }, { label: t('Показувати нотатки підтек'), checked: state.includeSub.value, action: toggleIncludeSub });
    if (state.includeSub.value && hasSubs)
      items.push({ label: t('Групувати за підтеками'), checked: state.groupSub.value, action: () => setGroupSub(!state.groupSub.peek()) });
  }
  if (view.kind === 'trash') items.push({ separator: true, label: '' }, { label: t('Очистити кошик'), danger: true, action: () => confirmEmptyTrash() });
  return items;
}

/** A note from the clipboard's text, in the folder shown (else "No folder"), not opened. */
async function pasteFromClipboard(view: ViewKind): Promise<void> {
  const target = collectionFor(view) ?? INBOX;
  let text: string;
  try {
    text = (await navigator.clipboard.readText()).trim();
  } catch {
    // Without clipboard access the user still gets a note to paste into.
    openNote(createNote({ collectionId: target }).id);
    return;
  }
  if (text) createNote({ collectionId: target, text });
}

function menuAt(e: Event, items: MenuItem[]): void {
  const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
  openMenu(r.left, r.bottom + 8, items);
}

// ---------------------------------------------------------------------------
// Rows

/** A small stroked mark from one path. */
function Mark({ d }: { d: string }) {
  return (
    <svg class="icon" width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <path d={d} />
    </svg>
  );
}

/** A drawing-pin mark that needs no emoji font. */
function PinMark({ title }: { title?: string }) {
  return (
    <svg class="nl-pin" width="12" height="12" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden={title ? undefined : 'true'} role={title ? 'img' : undefined} aria-label={title}>
      <path d="M12 17v5" />
      <path d="M9 10.76a2 2 0 0 1-1.11 1.79l-1.78.9A2 2 0 0 0 5 15.24V16a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1v-.76a2 2 0 0 0-1.11-1.79l-1.78-.9A2 2 0 0 1 15 10.76V7a1 1 0 0 1 1-1 2 2 0 0 0 0-4H8a2 2 0 0 0 0 4 1 1 0 0 1 1 1z" />
    </svg>
  );
}

// A note's preview depends on its text alone, and notes are replaced, never
// changed: one preview per note object, not one per drawing of its row.
const previews = new WeakMap<Note, string>();
function previewOf(n: Note): string {
  let p = previews.get(n);
  if (p === undefined) previews.set(n, (p = listPreview(n, { translate: t })));
  return p;
}

interface RowProps {
  note: Note;
  base: string | null;
  /** The list's ids in order, read when clicked: a new list does not redraw every row. */
  shown: { current: readonly string[] };
  phone: boolean;
  top: number;
  height: number;
}

// Rows redraw when their own props or the signals they read change, not
// whenever the list does: a keystroke redraws the edited note's row alone.
class NoteRow extends Component<RowProps> {
  override shouldComponentUpdate(next: RowProps): boolean {
    const p = this.props;
    return p.note !== next.note || p.base !== next.base || p.shown !== next.shown || p.phone !== next.phone || p.top !== next.top || p.height !== next.height;
  }
  override render() {
    return <NoteRowView {...this.props} />;
  }
}

function NoteRowView(props: RowProps) {
  const { note: n, phone } = props;
  const inTrash = n.deletedAt != null;
  const sel = selection.value;
  const selected = sel.on && sel.ids.includes(n.id);
  const q = listQuery.value;
  const snippet = q.terms.length ? searchSnippet(n, q.terms) : '';
  const preview = snippet ? '' : previewOf(n);
  const label = folderLabel(state.collections.value, n, props.base, t('Без теки'));
  const colour = label.colourOf ? shownColour(label.colourOf.color, state.dark.value) : '';
  const remind = pendingReminder(n);
  const first = n.tags?.[0];
  const holdRef = useRef<number | null>(null);
  const swipeRef = useRef<{ x: number; y: number; dx: number } | null>(null);
  const [dx, setDx] = useState(0);

  const onClick = (e: MouseEvent) => {
    if (e.ctrlKey || e.metaKey) {
      toggleSelected(n.id, props.shown.current);
      return;
    }
    if (e.shiftKey) {
      selectRange(n.id, props.shown.current);
      return;
    }
    if (selection.peek().on) toggleSelected(n.id, props.shown.current);
    else openNote(n.id);
  };
  const onContext = (e: MouseEvent) => {
    e.preventDefault();
    openMenu(e.clientX, e.clientY, rowMenuItems(n.id));
  };
  // Phone: a horizontal swipe uncovers the row's actions; a long press opens its menu.
  const onPointerDown = (e: PointerEvent) => {
    if (e.pointerType !== 'touch') return;
    swipeRef.current = { x: e.clientX, y: e.clientY, dx: 0 };
    const x = e.clientX;
    const y = e.clientY;
    holdRef.current = window.setTimeout(() => {
      holdRef.current = null;
      openMenu(x, y, rowMenuItems(n.id));
    }, 550);
  };
  const onPointerMove = (e: PointerEvent) => {
    const s = swipeRef.current;
    if (!s) return;
    const mx = e.clientX - s.x;
    if (Math.abs(mx) > 8 || Math.abs(e.clientY - s.y) > 8) {
      if (holdRef.current !== null) clearTimeout(holdRef.current);
      holdRef.current = null;
    }
    if (phone && Math.abs(mx) > Math.abs(e.clientY - s.y)) {
      s.dx = Math.max(-210, Math.min(0, mx));
      setDx(s.dx);
    }
  };
  const onPointerEnd = () => {
    if (holdRef.current !== null) clearTimeout(holdRef.current);
    holdRef.current = null;
    const s = swipeRef.current;
    swipeRef.current = null;
    if (s) setDx(s.dx < -70 ? -210 : 0);
  };

  const meta: (string | JSX.Element)[] = [label.text, ' · ', phone ? dayText(n.updated) : relativeTime(n.updated)];
  if (first) meta.push(' · #' + first);
  if (n.meta?.localOnly) meta.push(t(' · лише тут'));
  if (remind !== null) meta.push(' · ⏰ ' + (phone ? dayText(remind) : relativeTime(remind)));

  return (
    <div
      class={`nl-row ${state.selectedId.value === n.id ? 'is-current' : ''} ${selected ? 'is-selected' : ''} ${remind !== null ? 'has-remind' : ''}`}
      style={{ top: `${props.top}px`, height: `${props.height}px` }}
      role="listitem"
      data-id={n.id}
    >
      {phone && dx !== 0 && !inTrash && (
        <div class="nl-swipe">
          <button type="button" onClick={() => (setDx(0), void moveNoteAsked(n.id))}>
            {t('Тека')}
          </button>
          <button type="button" onClick={() => (setDx(0), toggleArchived(n.id))}>
            {n.archived ? t('З архіву') : t('Архів')}
          </button>
          <button type="button" class="is-danger" onClick={() => (setDx(0), trashNote(n.id))}>
            {t('Видалити')}
          </button>
        </div>
      )}
      <button
        type="button"
        class="nl-main"
        style={dx ? { transform: `translateX(${dx}px)` } : undefined}
        aria-pressed={sel.on ? selected : undefined}
        onClick={onClick}
        onContextMenu={onContext}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerEnd}
        onPointerCancel={onPointerEnd}
        onPointerLeave={onPointerEnd}
      >
        <span class="nl-title">
          {sel.on && <span class={`nl-tick ${selected ? 'is-on' : ''}`} aria-hidden="true" />}
          {n.pinned && <PinMark title={t('Закріплена')} />}
          {n.fav && <span class="nl-star" title={t('Улюблена')}>★</span>}
          {n.icon && <Glyph value={n.icon} size={15} fallback="none" />}
          <span class="nl-title-text">{displayTitle(n, { translate: t })}</span>
        </span>
        {snippet ? (
          // The snippet is built from escaped text; only its <mark> wrappers are markup.
          <span class="nl-preview nl-snippet" dangerouslySetInnerHTML={{ __html: snippet }} />
        ) : (
          <span class="nl-preview">{preview || (phone ? '' : t('Порожня нотатка'))}</span>
        )}
        <span class="nl-meta">
          <span class="nl-dot" style={colour ? { background: colour } : undefined} />
          {meta}
        </span>
      </button>
      {!phone && !sel.on && (
        <span class="nl-actions">
          {inTrash ? (
            <button type="button" class="nl-act" onClick={() => restoreNote(n.id)}>
              {t('Відновити')}
            </button>
          ) : (
            <button
              type="button"
              class={`nl-act ${n.pinned ? 'is-on' : ''}`}
              aria-label={n.pinned ? t('Відкріпити') : t('Закріпити')}
              title={n.pinned ? t('Відкріпити') : t('Закріпити')}
              onClick={() => togglePinned(n.id)}
            >
              <PinMark />
            </button>
          )}
        </span>
      )}
    </div>
  );
}

// ---------------------------------------------------------------------------
// The list

const collapsedGroups = new Set<string>();

export function NoteList() {
  const phone = state.phone.value;
  const view = state.view.value;
  const cols = state.collections.value;
  const result = listResult.value;
  const notes = result.notes;
  const query = state.query.value;
  const tagFilter = state.tags.value;
  const folderId = viewedFolderId(view);
  const subs = folderId ? childFolders(folderId, false).filter((c) => !isSmart(c)) : [];
  const [searchShown, setSearchShown] = useState(false);
  const searchRef = useRef<HTMLInputElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const [win, setWin] = useState({ top: 0, height: 800 });
  const shown = useMemo(() => notes.map((n) => n.id), [notes]);
  const shownRef = useRef<readonly string[]>(shown);
  shownRef.current = shown;
  const rowH = phone ? PHONE_ROW_H : ROW_H;

  // Rows: subfolder rows, then notes (plain, grouped, or in the phone's two sections).
  // Built once per change of the list, not on every scrolled frame.
  const [collapseGen, setCollapseGen] = useState(0);
  const includeSub = state.includeSub.value;
  const groupSub = state.groupSub.value;
  const subFilter = state.subFilter.value;
  const { rows, heights, offsets } = useMemo(() => {
    const rows: Row[] = [];
    const base = folderId;
    if (folderId && !includeSub && !query.trim() && !tagFilter.length) for (const f of subs) rows.push({ kind: 'sub', folder: f });
    const grouped = folderId && includeSub && groupSub && subs.length > 0 && !subFilter;
    if (grouped) {
      groupBySubfolder(cols, folderId!, notes, subs).forEach((g, i) => {
        const key = `${folderId}:${g.folder?.id ?? ''}`;
        const collapsed = collapsedGroups.has(key);
        rows.push({ kind: 'group', key, group: g, first: i === 0, collapsed });
        if (!collapsed) for (const n of g.notes) rows.push({ kind: 'note', note: n, base: g.folder?.id ?? folderId });
      });
    } else if (phone) {
      const pinned = notes.filter((n) => n.pinned);
      if (pinned.length) {
        rows.push({ kind: 'section', label: t('Закріплені') });
        for (const n of pinned) rows.push({ kind: 'note', note: n, base });
        if (pinned.length < notes.length) rows.push({ kind: 'section', label: t('Раніше') });
      }
      for (const n of notes) if (!n.pinned) rows.push({ kind: 'note', note: n, base });
    } else for (const n of notes) rows.push({ kind: 'note', note: n, base });
    const heights = rows.map((r) => (r.kind === 'note' ? rowH : r.kind === 'sub' ? SUB_H : HEAD_H));
    return { rows, heights, offsets: offsetsOf(heights) };
  }, [notes, cols, folderId, includeSub, groupSub, subFilter, phone, query, tagFilter, collapseGen, rowH]);
  const [from, to] = visibleRange(offsets, win.top, win.height, OVERSCAN);

  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const update = () => setWin({ top: el.scrollTop, height: el.clientHeight });
    update();
    const ro = new ResizeObserver(update);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // A new view starts at the top.
  useEffect(() => {
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [JSON.stringify(view)]);

  const hasFilter = !!query.trim() || tagFilter.length > 0;
  const empty = !notes.length;
  const emptyText = hasFilter
    ? phone
      ? t('Спробуйте змінити пошук або фільтр')
      : t('Нічого не знайдено')
    : view.kind === 'trash'
      ? t('Кошик порожній')
      : phone
        ? t('Створіть нову або вставте текст з буфера')
        : t('Тут ще немає нотаток');

  const showSearch = !phone || searchShown || !!query;
  const subChips = folderId && state.includeSub.value && subs.length > 0;

  return (
    <section class={`pane list-pane note-list ${phone ? 'is-phone' : ''}`} aria-label={viewName(view, cols)}>
      <header class="pane-head nl-head">
        {phone && (
          <button type="button" class="icon-btn" aria-label={t('Теки')} onClick={() => (state.pane.value = 'tree')}>
            <Icon name="back" />
          </button>
        )}
        <div class="pane-title">
          <h2>{viewName(view, cols)}</h2>
          <span class="pane-sub nl-count">{countText(notes.length)}</span>
        </div>
        <div class="nl-tools">
          {phone && (
            <button
              type="button"
              class="icon-btn"
              aria-label={t('Пошук')}
              onClick={() => {
                setSearchShown(true);
                setTimeout(() => searchRef.current?.focus(), 0);
              }}
            >
              <Icon name="search" />
            </button>
          )}
          {!phone && (
            <button type="button" class="icon-btn nl-select" aria-label={t('Вибрати кілька')} title={t('Вибрати кілька')} onClick={() => enterSelection()}>
              <Mark d="M9 11l3 3 8-8M20 12v6a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h9" />
            </button>
          )}
          {!phone && (
            <button
              type="button"
              class="icon-btn nl-sort"
              aria-label={t('Сортування: {sortLabel}', { sortLabel: sortLabel(state.sort.value) })}
              title={t('Сортування: {sortLabel}', { sortLabel: sortLabel(state.sort.value) })}
              onClick={cycleSort}
            >
              <Mark d="M7 4v16M4 7l3-3 3 3M17 20V4M14 17l3 3 3-3" />
            </button>
          )}
          {view.kind !== 'trash' && (
            <button
              type="button"
              class="icon-btn nl-new"
              aria-label={t('Нова нотатка')}
              title={t('Нова нотатка')}
              onClick={() => newNoteHere()}
              onContextMenu={(e) => {
                e.preventDefault();
                openMenuAt(e.currentTarget as HTMLElement, newNoteMenuItems(collectionFor(view)), { align: 'right' });
              }}
            >
              <Icon name="plus" />
            </button>
          )}
          <button type="button" class="icon-btn" aria-label={t('Ще')} title={t('Ще')} onClick={(e) => menuAt(e, moreMenuItems(view, subs.length > 0))}>
            <Icon name="more" />
          </button>
        </div>
      </header>
      {showSearch && (
        <div class="nl-search">
          <Icon name="search" />
          <input
            ref={searchRef}
            type="search"
            class="nl-search-input"
            value={query}
            placeholder={t('Пошук: слова, #тег, тека:…')}
            aria-label={t('Пошук')}
            onInput={(e) => (state.query.value = (e.currentTarget as HTMLInputElement).value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape' && state.query.peek()) {
                e.preventDefault();
                e.stopPropagation();
                state.query.value = '';
              }
            }}
          />
          {tagFilter.length > 0 && (
            <button type="button" class="nl-chip" title={t('Очистити')} onClick={() => (state.tags.value = [])}>
              {tagFilter.length === 1 ? '#' + tagFilter[0] : `${tagFilter.length}${t(' тегів')}`} ×
            </button>
          )}
          <button type="button" class="icon-btn nl-filters" aria-label={t('Фільтри пошуку')} title={t('Фільтри пошуку')} onClick={(e) => menuAt(e, filterMenuItems())}>
            <Mark d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0M14 4v4M8 10v4M16 16v4" />
          </button>
        </div>
      )}
      {view.kind === 'trash' && prefs.trashDays() > 0 && (
        <p class="nl-trash-note">{t('Нотатки в кошику видаляються назавжди через {trashDays} днів.', { trashDays: prefs.trashDays() })}</p>
      )}
      {subChips && (
        <div class="nl-subchips" role="toolbar" aria-label={t('Підтеки')}>
          <span class="nl-subchips-label">{t('Підтеки')}</span>
          <button type="button" class={`nl-chip ${!state.subFilter.value ? 'is-on' : ''}`} onClick={() => (state.subFilter.value = null)}>
            {t('Усі')}
          </button>
          {subs.map((s) => (
            <button
              key={s.id}
              type="button"
              class={`nl-chip ${state.subFilter.value === s.id ? 'is-on' : ''}`}
              onClick={() => (state.subFilter.value = state.subFilter.peek() === s.id ? null : s.id)}
            >
              <span class="nl-dot" style={{ background: shownColour(s.color, state.dark.value) }} />
              {s.name} <span class="nl-chip-count">{folderNoteCount(s.id)}</span>
            </button>
          ))}
        </div>
      )}
      <div
        ref={scrollRef}
        class="nl-scroll"
        role="list"
        aria-label={t('Нотатки')}
        onScroll={(e) => {
          const el = e.currentTarget as HTMLDivElement;
          setWin({ top: el.scrollTop, height: el.clientHeight });
        }}
      >
        {empty && rows.length === 0 ? (
          <div class="list-empty nl-empty">
            {phone && !hasFilter && view.kind !== 'trash' && <p>{t('Немає нотаток')}</p>}
            <p>{emptyText}</p>
            {phone && view.kind === 'trash' && <p>{t('Видалені нотатки зберігаються тут 30 днів')}</p>}
            {phone && view.kind !== 'trash' && !hasFilter && (
              <button type="button" class="btn btn-small" onClick={() => void pasteFromClipboard(view)}>
                {t('Вставити з буфера обміну')}
              </button>
            )}
          </div>
        ) : (
          <div class="nl-space" style={{ height: `${offsets[rows.length]}px` }}>
            {rows.slice(from, to).map((r, k) => {
              const i = from + k;
              const top = offsets[i]!;
              if (r.kind === 'note')
                return <NoteRow key={r.note.id} note={r.note} base={r.base} shown={shownRef} phone={phone} top={top} height={heights[i]!} />;
              if (r.kind === 'sub')
                return (
                  <button
                    key={'sub:' + r.folder.id}
                    type="button"
                    class="nl-subrow"
                    style={{ top: `${top}px`, height: `${heights[i]}px` }}
                    onClick={() => openView({ kind: 'folder', id: r.folder.id })}
                  >
                    <Glyph value={r.folder.icon} colour={r.folder.color} dark={state.dark.value} fallback="folder" size={16} />
                    <span class="nl-subrow-name">{r.folder.name}</span>
                    <span class="nl-chip-count">{folderNoteCount(r.folder.id)}</span>
                    <Icon name="chevron" />
                  </button>
                );
              if (r.kind === 'section')
                return (
                  <h3 key={'sec:' + r.label} class="nl-section" style={{ top: `${top}px`, height: `${heights[i]}px` }}>
                    {r.label}
                  </h3>
                );
              return (
                <button
                  key={'grp:' + r.key}
                  type="button"
                  class="nl-group"
                  aria-expanded={!r.collapsed}
                  style={{ top: `${top}px`, height: `${heights[i]}px` }}
                  onClick={() => {
                    if (collapsedGroups.has(r.key)) collapsedGroups.delete(r.key);
                    else collapsedGroups.add(r.key);
                    setCollapseGen((x) => x + 1);
                  }}
                >
                  {!r.first || r.group.folder ? (
                    <span class="nl-dot" style={{ background: shownColour(r.group.folder?.color, state.dark.value) }} />
                  ) : null}
                  <span>{r.group.folder ? r.group.folder.name : t('У цій теці')}</span>
                  <span class="nl-chip-count">{r.group.notes.length}</span>
                </button>
              );
            })}
          </div>
        )}
      </div>
      {view.kind !== 'trash' && <TagStrip />}
      <SelectionBar shown={shown} view={view} />
    </section>
  );
}
