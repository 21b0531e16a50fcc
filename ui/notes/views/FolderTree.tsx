import { signal, useComputed } from '@preact/signals';
import { useEffect, useRef } from 'preact/hooks';
import { openView } from '../actions';
import { t } from '../../base/i18n';
import { modules } from '../../base/modules';
import { state, type ViewKind } from '../../base/state';
import { childFolders, dropFolder, folderCountMap, folderSubtree, newFolder, templatesFolderShown, type DropZone } from '../folders';
import { dropZoneAt, isSmart, isSpecial } from '../lib/folders';
import type { Collection } from '../../base/lib/records';
import { folderMenuItems } from './folderMenu';
import { Glyph, NamedIcon } from './glyphs';
import { openMenu } from './Menu';
import './notes.css';

// The sidebar's folder tree: rows with expand buttons, tinted icons and
// counts; a context menu and a "…" button for the selected row; dragging a
// row reorders or re-parents it.

/** Collapsed folders of this run (everything starts expanded). */
const collapsed = signal<ReadonlySet<string>>(new Set());

interface DragState {
  id: string;
  target: string | null;
  zone: DropZone | null;
}
const drag = signal<DragState | null>(null);

function toggleCollapsed(id: string): void {
  const next = new Set(collapsed.peek());
  if (next.has(id)) next.delete(id);
  else next.add(id);
  collapsed.value = next;
}

function viewOf(c: Collection): ViewKind {
  return isSmart(c) ? { kind: 'smart', id: c.id } : { kind: 'folder', id: c.id };
}

function isCurrent(c: Collection): boolean {
  const v = state.view.value;
  return !state.tool.value && (v.kind === 'folder' || v.kind === 'smart') && v.id === c.id;
}

// ---------------------------------------------------------------------------
// Dragging: mouse after 5 px; touch after a 300 ms hold and then 4 px (8 px
// before the hold ends cancels). A click right after a drag is swallowed.
//
// A finger has no right button: held still for 500 ms it opens the folder's
// menu (phones have no other way to reach it), and the tap that a browser may
// still deliver on release is swallowed so it does not open the folder too.
// Moving on after the menu shows still drags, past a wider margin so that the
// finger's wobble while lifting does not.

const LONG_PRESS_MS = 500;
let swallowClick = false;

function buzz(): void {
  try {
    navigator.vibrate?.(10);
  } catch {
    /* no vibration here */
  }
}

function startGesture(e: PointerEvent, c: Collection, scroller: () => HTMLElement | null, menuAt: (x: number, y: number) => void): void {
  if (e.pointerType === 'mouse' && e.button !== 0) return;
  const touch = e.pointerType === 'touch';
  const canDrag = !isSpecial(c.id);
  if (!touch && !canDrag) return;
  const x0 = e.clientX;
  const y0 = e.clientY;
  let armed = !touch;
  let dragging = false;
  let menuShown = false;
  let lastY = y0;
  let frame = 0;
  const banned = new Set(folderSubtree(c.id));

  const holdTimer = touch
    ? setTimeout(() => {
        armed = true;
        if (canDrag) buzz();
      }, 300)
    : null;
  const menuTimer = touch
    ? setTimeout(() => {
        if (dragging) return;
        menuShown = true;
        buzz();
        menuAt(x0, y0);
      }, LONG_PRESS_MS)
    : null;

  const autoscroll = () => {
    const box = scroller();
    if (box && dragging) {
      const r = box.getBoundingClientRect();
      if (lastY < r.top + 36) box.scrollTop -= 8;
      else if (lastY > r.bottom - 36) box.scrollTop += 8;
    }
    frame = requestAnimationFrame(autoscroll);
  };

  const track = (x: number, y: number) => {
    const el = document.elementFromPoint(x, y);
    const row = el instanceof Element ? (el.closest('[data-folder-row]') as HTMLElement | null) : null;
    const id = row?.dataset.folderRow ?? null;
    if (!row || !id || banned.has(id)) {
      drag.value = { id: c.id, target: null, zone: null };
      return;
    }
    const zone = dropZoneAt(row.getBoundingClientRect(), y, row.dataset.smart === '1');
    const cur = drag.peek();
    if (!cur || cur.target !== id || cur.zone !== zone) drag.value = { id: c.id, target: id, zone };
  };

  const onMove = (ev: PointerEvent) => {
    if (ev.pointerId !== e.pointerId) return;
    const dist = Math.hypot(ev.clientX - x0, ev.clientY - y0);
    lastY = ev.clientY;
    if (!dragging) {
      if ((touch && !armed) || !canDrag) {
        if (dist > 8) finish(false);
        return;
      }
      if (dist > (touch ? (menuShown ? 12 : 4) : 5)) {
        dragging = true;
        state.menu.value = null;
        drag.value = { id: c.id, target: null, zone: null };
        document.documentElement.classList.add('is-dragging-folder');
        frame = requestAnimationFrame(autoscroll);
      } else return;
    }
    ev.preventDefault();
    track(ev.clientX, ev.clientY);
  };

  // Once a touch drag is armed the page must not scroll under the finger.
  const onTouchMove = (ev: TouchEvent) => {
    if (armed && touch && canDrag) ev.preventDefault();
  };

  const finish = (drop: boolean) => {
    if (holdTimer) clearTimeout(holdTimer);
    if (menuTimer) clearTimeout(menuTimer);
    cancelAnimationFrame(frame);
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
    window.removeEventListener('pointercancel', onCancel);
    window.removeEventListener('touchmove', onTouchMove);
    document.documentElement.classList.remove('is-dragging-folder');
    const d = drag.peek();
    drag.value = null;
    if (dragging) {
      swallowClick = true;
      setTimeout(() => (swallowClick = false), 0);
      if (drop && d?.target && d.zone) dropFolder(d.id, d.target, d.zone);
    } else if (menuShown) {
      // the synthetic tap, if any, follows the release in a later task
      swallowClick = true;
      setTimeout(() => (swallowClick = false), 700);
    }
  };
  const onUp = (ev: PointerEvent) => ev.pointerId === e.pointerId && finish(true);
  const onCancel = (ev: PointerEvent) => ev.pointerId === e.pointerId && finish(false);

  window.addEventListener('pointermove', onMove, { passive: false });
  window.addEventListener('pointerup', onUp);
  window.addEventListener('pointercancel', onCancel);
  window.addEventListener('touchmove', onTouchMove, { passive: false });
}

// ---------------------------------------------------------------------------

function FolderRow({ c, depth, scroller }: { c: Collection; depth: number; scroller: () => HTMLElement | null }) {
  const kids = childFolders(c.id);
  const open = !collapsed.value.has(c.id);
  const current = isCurrent(c);
  const count = folderCountMap.value.get(c.id) ?? 0;
  const d = drag.value;
  const dropClass = d && d.target === c.id && d.zone ? `drop-${d.zone}` : '';
  const dragged = d && d.id === c.id ? 'is-dragged' : '';
  const menuAt = (x: number, y: number) => openMenu(x, y, folderMenuItems(c.id));
  return (
    <li role="treeitem" aria-expanded={kids.length ? open : undefined} aria-selected={current}>
      <div
        class={`folder-row ${current ? 'is-current' : ''} ${dropClass} ${dragged}`}
        data-folder-row={c.id}
        data-smart={isSmart(c) ? '1' : undefined}
        style={{ paddingLeft: `${4 + depth * 14}px` }}
        onPointerDown={(e) => {
          const el = e.target as HTMLElement;
          if (el.closest('.folder-expand, .folder-more')) return;
          swallowClick = false;
          startGesture(e, c, scroller, menuAt);
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          // A long press that turned into a drag is not a request for the menu.
          if (drag.peek()) return;
          menuAt(e.clientX, e.clientY);
        }}
      >
        {kids.length > 0 ? (
          <button
            type="button"
            class="folder-expand"
            aria-label={open ? t('Згорнути') : t('Розгорнути')}
            onClick={() => toggleCollapsed(c.id)}
          >
            <NamedIcon name={open ? 'ChevronDown' : 'ChevronRight'} size={13} />
          </button>
        ) : (
          <span class="folder-expand-gap" />
        )}
        <button
          type="button"
          class="folder-main"
          onClick={() => {
            if (swallowClick) return;
            openView(viewOf(c));
          }}
        >
          <Glyph value={c.icon} colour={c.color} dark={state.dark.value} fallback={isSmart(c) ? 'smart' : 'folder'} />
          <span class="nav-label folder-name">{c.name}</span>
          <span class="nav-count">{count}</span>
        </button>
        {current && (
          <button
            type="button"
            class="folder-more"
            aria-label={t('Дії з текою')}
            title={t('Дії з текою')}
            onClick={(e) => {
              const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
              menuAt(r.left, r.bottom + 2);
            }}
          >
            <NamedIcon name="Ellipsis" size={15} />
          </button>
        )}
      </div>
      {kids.length > 0 && open && (
        <ul class="folder-list" role="group">
          {kids.map((k) => (
            <FolderRow key={k.id} c={k} depth={depth + 1} scroller={scroller} />
          ))}
        </ul>
      )}
    </li>
  );
}

/** The folder tree of the desktop sidebar (and of the phone's folder screen). */
export function FolderTree() {
  const ref = useRef<HTMLDivElement>(null);
  // Reading the collections signal here re-renders the tree on every folder change.
  const roots = useComputed(() => {
    void state.collections.value;
    void templatesFolderShown.value;
    void modules.enabled.value;
    return childFolders(null);
  });
  useEffect(() => () => (drag.value = null), []);
  const scroller = () => (ref.current?.closest('.sidebar-scroll') as HTMLElement | null) ?? ref.current;
  if (roots.value.length === 0) {
    return (
      <div class="folder-empty" ref={ref}>
        <p class="nav-empty">{t('Тек ще немає')}</p>
        {state.phone.value && (
          <>
            <p class="nav-empty">{t('Створіть першу, щоб упорядкувати нотатки за темами.')}</p>
            <button type="button" class="btn" onClick={() => newFolder(null)}>
              {t('Створити')}
            </button>
          </>
        )}
      </div>
    );
  }
  return (
    <div class="folder-tree" ref={ref}>
      <ul class="folder-list" role="tree" aria-label={t('Теки')}>
        {roots.value.map((c) => (
          <FolderRow key={c.id} c={c} depth={0} scroller={scroller} />
        ))}
      </ul>
    </div>
  );
}
