import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { alert } from '../../base/dialogs';
import { t } from '../../base/i18n';
import { state, type MenuItem } from '../../base/state';

// A pop-up menu drawn from `state.menu`: kept inside the viewport, closed by
// Escape, a click outside or choosing an item. A failing action is shown as
// an alert with its message.

export function openMenu(x: number, y: number, items: MenuItem[]): void {
  state.menu.value = { x, y, items };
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

function clamp(v: number, size: number, limit: number): number {
  return Math.max(4, Math.min(v, limit - size - 4));
}

function MenuList({ items, x, y, level }: { items: MenuItem[]; x: number; y: number; level: number }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x, y });
  const [open, setOpen] = useState<{ index: number; x: number; y: number } | null>(null);
  const [active, setActive] = useState(-1);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPos({ x: clamp(x, r.width, window.innerWidth), y: clamp(y, r.height, window.innerHeight) });
  }, [x, y, items]);

  useEffect(() => {
    if (level === 0) ref.current?.focus();
  }, []);

  const usable = items.map((it, i) => (!it.separator && !it.head && !it.disabled ? i : -1)).filter((i) => i >= 0);
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const at = usable.indexOf(active);
      const next = e.key === 'ArrowDown' ? usable[(at + 1) % usable.length] : usable[(at - 1 + usable.length) % usable.length];
      setActive(next ?? -1);
      (ref.current?.querySelectorAll<HTMLElement>(':scope > .menu-item')[next] as HTMLElement | undefined)?.focus();
    }
  };

  return (
    <div
      ref={ref}
      class="pop-menu"
      role="menu"
      tabIndex={-1}
      style={{ left: `${pos.x}px`, top: `${pos.y}px` }}
      onKeyDown={onKey}
      onPointerDown={(e) => e.stopPropagation()}
    >
      {items.map((it, i) =>
        it.separator ? (
          <div key={i} class="menu-sep" role="separator" />
        ) : it.head ? (
          <div key={i} class="menu-head" role="presentation">
            {it.label}
          </div>
        ) : (
          <button
            key={i}
            type="button"
            role={it.checked !== undefined ? 'menuitemcheckbox' : 'menuitem'}
            aria-checked={it.checked}
            class={`menu-item ${it.danger ? 'is-danger' : ''} ${active === i ? 'is-active' : ''}`}
            disabled={it.disabled}
            aria-haspopup={it.submenu ? 'menu' : undefined}
            onMouseEnter={(e) => {
              setActive(i);
              if (it.submenu) {
                const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
                setOpen({ index: i, x: r.right - 2, y: r.top - 4 });
              } else setOpen(null);
            }}
            onClick={(e) => {
              if (it.submenu) {
                const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
                setOpen({ index: i, x: r.right - 2, y: r.top - 4 });
                return;
              }
              void runMenuAction(it.action);
            }}
          >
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
      {open && items[open.index]?.submenu && <MenuList items={items[open.index].submenu!} x={open.x} y={open.y} level={level + 1} />}
    </div>
  );
}

export function MenuHost() {
  const menu = state.menu.value;
  useEffect(() => {
    if (!menu) return;
    const onDown = () => closeMenu();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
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
  return <MenuList items={menu.items} x={menu.x} y={menu.y} level={0} />;
}
