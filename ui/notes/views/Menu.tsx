import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { alert } from '../../base/dialogs';
import { t } from '../../base/i18n';
import { state, type MenuItem, type MenuState } from '../../base/state';
import { shownColour } from '../lib/folders';
import { anchorAt, placeMenu } from '../lib/menu';

// The pop-up menu that every menu of the application uses, drawn from
// `state.menu`. A submenu replaces the shown list (with "Back" on top) rather
// than flying out beside it, so a menu never needs more room than one list and
// works the same under a finger as under a mouse. Escape, a click outside or
// choosing an entry closes it; a failing action is shown as an alert.

export interface MenuOptions {
  align?: 'right';
  up?: boolean;
}

export function openMenu(x: number, y: number, items: MenuItem[], opts: MenuOptions = {}): void {
  state.menu.value = { x, y, items, ...opts };
}

/** A menu hanging from an element: below it (above it with `up`), from its left edge (right edge with `align: 'right'`). */
export function openMenuAt(el: Element, items: MenuItem[], opts: MenuOptions = {}): void {
  const at = anchorAt(el.getBoundingClientRect(), opts);
  state.menu.value = { ...at, items };
}

export function closeMenu(): void {
  state.menu.value = null;
}

export async function runMenuAction(action: (() => unknown) | undefined): Promise<void> {
  closeMenu();
  if (!action) return;
  try {
    await action();
  } catch (err) {
    console.error('menu action failed', err);
    await alert(err instanceof Error && err.message ? err.message : t('Помилка'));
  }
}

function viewport(): { width: number; height: number } {
  const vv = window.visualViewport;
  return vv ? { width: vv.width, height: vv.height } : { width: window.innerWidth, height: window.innerHeight };
}

const isEntry = (it: MenuItem) => !it.separator && !it.head && !it.swatches && !it.disabled;

function Swatches({ item }: { item: MenuItem }) {
  const current = item.current?.toLowerCase();
  return (
    <div class="menu-swatches" role="group">
      {item.swatches!.map((c) => (
        <button
          key={c}
          type="button"
          role="menuitemradio"
          class={`menu-swatch ${c.toLowerCase() === current ? 'is-selected' : ''}`}
          aria-checked={c.toLowerCase() === current}
          aria-label={t('Колір {hex}', { hex: c })}
          title={t('Колір {hex}', { hex: c })}
          style={{ background: shownColour(c, state.dark.value) }}
          onClick={() => void runMenuAction(item.onSwatch ? () => item.onSwatch!(c) : undefined)}
        />
      ))}
    </div>
  );
}

function MenuList({ request }: { request: MenuState }) {
  const ref = useRef<HTMLDivElement>(null);
  // the submenus entered, innermost last
  const [stack, setStack] = useState<MenuItem[][]>([]);
  const [place, setPlace] = useState<{ left: number; top: number; maxHeight: number } | null>(null);
  const [active, setActive] = useState(-1);

  const inner = stack[stack.length - 1];
  const back: MenuItem = { label: t('Назад'), icon: 'back', action: () => setStack((s) => s.slice(0, -1)) };
  const shown: MenuItem[] = inner ? [back, ...inner] : request.items;

  // Measured again whenever the shown list changes: a submenu may be taller
  // or wider than its parent. Until measured it is laid out unseen.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    // the whole list's height, even while an earlier placement cuts it short
    const height = el.scrollHeight + el.offsetHeight - el.clientHeight;
    setPlace(placeMenu(request, { width: el.getBoundingClientRect().width, height }, viewport()));
  }, [request, stack]);

  useEffect(() => {
    setActive(stack.length ? 0 : -1);
    ref.current?.focus();
  }, [stack]);

  const usable = shown.map((it, i) => (isEntry(it) ? i : -1)).filter((i) => i >= 0);
  const focusRow = (i: number | undefined) => {
    if (i === undefined) return;
    setActive(i);
    ref.current?.querySelector<HTMLElement>(`[data-row="${i}"]`)?.focus();
  };
  const choose = (it: MenuItem) => {
    if (it === back) setStack((s) => s.slice(0, -1));
    else if (it.submenu) setStack((s) => [...s, it.submenu!]);
    else void runMenuAction(it.action);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const at = usable.indexOf(active);
      const n = usable.length;
      if (!n) return;
      focusRow(e.key === 'ArrowDown' ? usable[(at + 1) % n] : usable[at < 0 ? n - 1 : (at - 1 + n) % n]);
    } else if (e.key === 'ArrowRight' && active >= 0 && shown[active]?.submenu) {
      e.preventDefault();
      choose(shown[active]!);
    } else if ((e.key === 'ArrowLeft' || e.key === 'Backspace') && stack.length) {
      e.preventDefault();
      setStack((s) => s.slice(0, -1));
    }
  };

  return (
    <div
      ref={ref}
      class="pop-menu"
      role="menu"
      tabIndex={-1}
      style={
        place
          ? { left: `${place.left}px`, top: `${place.top}px`, maxHeight: `${place.maxHeight}px` }
          : { left: '0px', top: '0px', visibility: 'hidden' }
      }
      onKeyDown={onKey}
      onPointerDown={(e) => e.stopPropagation()}
    >
      {shown.map((it, i) =>
        it.separator ? (
          <div key={i} class="menu-sep" role="separator" />
        ) : it.head ? (
          <div key={i} class="menu-head" role="presentation">
            {it.label}
          </div>
        ) : it.swatches ? (
          <Swatches key={i} item={it} />
        ) : (
          <button
            key={`${stack.length}:${i}`}
            type="button"
            data-row={i}
            role={it.checked !== undefined ? 'menuitemcheckbox' : 'menuitem'}
            aria-checked={it.checked}
            class={`menu-item ${it.danger ? 'is-danger' : ''} ${active === i ? 'is-active' : ''} ${it === back ? 'menu-back' : ''}`}
            disabled={it.disabled}
            aria-haspopup={it.submenu ? 'menu' : undefined}
            onMouseEnter={() => setActive(i)}
            onClick={() => choose(it)}
          >
            {it === back && (
              <span class="menu-more" aria-hidden="true">
                ‹
              </span>
            )}
            {it.checked !== undefined && (
              <span class="menu-check" aria-hidden="true">
                {it.checked ? '✓' : ''}
              </span>
            )}
            <span class="menu-label">{it.label}</span>
            {it.tag && <span class="menu-tag">{it.tag}</span>}
            {it.hint && <span class="menu-hint">{it.hint}</span>}
            {it.submenu && <span class="menu-more">›</span>}
          </button>
        ),
      )}
    </div>
  );
}

// Each request gets a fresh list: the submenu stack starts empty again.
const requestKeys = new WeakMap<MenuState, number>();
let lastKey = 0;
function keyOf(m: MenuState): number {
  let k = requestKeys.get(m);
  if (k === undefined) requestKeys.set(m, (k = ++lastKey));
  return k;
}

export function MenuHost() {
  const menu = state.menu.value;
  useEffect(() => {
    if (!menu) return;
    const onDown = () => closeMenu();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        e.preventDefault();
        closeMenu();
      }
    };
    const onBlur = () => closeMenu();
    // Registered after the opening event has finished, so the click that opened it does not close it.
    const timer = setTimeout(() => {
      window.addEventListener('pointerdown', onDown);
      window.addEventListener('resize', onBlur);
    }, 0);
    window.addEventListener('keydown', onKey, true);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('pointerdown', onDown);
      window.removeEventListener('resize', onBlur);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [menu]);
  if (!menu) return null;
  return <MenuList key={keyOf(menu)} request={menu} />;
}
