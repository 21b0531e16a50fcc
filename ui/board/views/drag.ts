import { useEffect, useRef, useState } from 'preact/hooks';

// Dragging cards with the pointer. A mouse or pen drag starts once the
// pointer has moved a few pixels (a click stays a click); a finger must rest
// on the card first, so that swiping over the board still scrolls it. The
// drop place follows the pointer: over a card, before it in its upper half
// and after it in its lower half; elsewhere in a column, the column's end.
// Releasing over no column, or pressing Escape, cancels.

export interface DropTarget {
  column: string;
  /** Index among the cards the column shows. */
  index: number;
}

const MOUSE_SLOP = 5;
const TOUCH_SLOP = 8;
const TOUCH_HOLD_MS = 350;
/** Near the board's left or right edge a drag scrolls the columns. */
const EDGE = 40;
const EDGE_STEP = 14;

interface Session {
  id: string;
  pointerId: number;
  x: number;
  y: number;
  touch: boolean;
  started: boolean;
  timer?: ReturnType<typeof setTimeout>;
  target: DropTarget | null;
  stop: () => void;
}

function sameTarget(a: DropTarget | null, b: DropTarget | null): boolean {
  return a === b || (!!a && !!b && a.column === b.column && a.index === b.index);
}

/** The drop place under a point; `undefined` keeps the current one (the pointer is over the gap itself). */
function targetAt(x: number, y: number): DropTarget | null | undefined {
  const el = document.elementFromPoint(x, y);
  if (!el) return null;
  if (el.closest('[data-board-gap]')) return undefined;
  const col = el.closest<HTMLElement>('[data-board-col]');
  if (!col || col.dataset.accepts !== '1') return null;
  const cards = [...col.querySelectorAll<HTMLElement>('[data-card]')];
  const card = el.closest<HTMLElement>('[data-card]');
  const at = card ? cards.indexOf(card) : -1;
  if (at < 0) return { column: col.dataset.boardCol ?? '', index: cards.length };
  const r = card!.getBoundingClientRect();
  return { column: col.dataset.boardCol ?? '', index: y < r.top + r.height / 2 ? at : at + 1 };
}

export function useCardDrag(onDrop: (cardId: string, target: DropTarget) => void) {
  const [dragging, setDragging] = useState<string | null>(null);
  const [target, setTarget] = useState<DropTarget | null>(null);
  const session = useRef<Session | null>(null);
  const swallowClick = useRef(false);
  const drop = useRef(onDrop);
  drop.current = onDrop;

  const finish = (commit: boolean) => {
    const s = session.current;
    if (!s) return;
    session.current = null;
    s.stop();
    if (!s.started) return;
    // The click that follows the release belongs to the drag, not to the card.
    swallowClick.current = true;
    setTimeout(() => (swallowClick.current = false), 0);
    setDragging(null);
    setTarget(null);
    if (commit && s.target) drop.current(s.id, s.target);
  };

  useEffect(() => () => finish(false), []);

  const follow = (x: number, y: number) => {
    const s = session.current;
    if (!s) return;
    const next = targetAt(x, y);
    if (next === undefined || sameTarget(next, s.target)) return;
    s.target = next;
    setTarget(next);
  };

  const begin = () => {
    const s = session.current;
    if (!s || s.started) return;
    s.started = true;
    setDragging(s.id);
    follow(s.x, s.y);
  };

  const start = (e: PointerEvent, id: string) => {
    if (session.current || !e.isPrimary) return;
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    if ((e.target as HTMLElement).closest('button, input, a')) return;
    const touch = e.pointerType === 'touch';
    const onMove = (ev: PointerEvent) => {
      const s = session.current;
      if (!s || ev.pointerId !== s.pointerId) return;
      if (!s.started) {
        const far = Math.hypot(ev.clientX - s.x, ev.clientY - s.y) > (s.touch ? TOUCH_SLOP : MOUSE_SLOP);
        if (!far) return;
        // A finger that moves before resting is scrolling.
        if (s.touch) return finish(false);
        s.x = ev.clientX;
        s.y = ev.clientY;
        begin();
        return;
      }
      ev.preventDefault();
      edgeScroll(ev.clientX);
      follow(ev.clientX, ev.clientY);
    };
    const cols = (e.currentTarget as HTMLElement | null)?.closest<HTMLElement>('.board-cols') ?? null;
    const edgeScroll = (x: number) => {
      if (!cols) return;
      const r = cols.getBoundingClientRect();
      if (x < r.left + EDGE) cols.scrollLeft -= EDGE_STEP;
      else if (x > r.right - EDGE) cols.scrollLeft += EDGE_STEP;
    };
    const onUp = (ev: PointerEvent) => {
      const s = session.current;
      if (!s || ev.pointerId !== s.pointerId) return;
      if (s.started) follow(ev.clientX, ev.clientY);
      finish(true);
    };
    const onCancel = (ev: PointerEvent) => {
      if (session.current && ev.pointerId === session.current.pointerId) finish(false);
    };
    const onKey = (ev: KeyboardEvent) => {
      if (ev.key === 'Escape' && session.current?.started) {
        ev.preventDefault();
        ev.stopPropagation();
        finish(false);
      }
    };
    // Once a finger drag runs, the page must not scroll under it, and a
    // long press must not open the context menu instead.
    const noScroll = (ev: TouchEvent) => {
      if (session.current?.started) ev.preventDefault();
    };
    const noMenu = (ev: Event) => {
      if (session.current?.touch) ev.preventDefault();
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('touchmove', noScroll, { passive: false });
    window.addEventListener('contextmenu', noMenu);
    const s: Session = {
      id,
      pointerId: e.pointerId,
      x: e.clientX,
      y: e.clientY,
      touch,
      started: false,
      target: null,
      stop: () => {
        clearTimeout(s.timer);
        window.removeEventListener('pointermove', onMove);
        window.removeEventListener('pointerup', onUp);
        window.removeEventListener('pointercancel', onCancel);
        window.removeEventListener('keydown', onKey, true);
        window.removeEventListener('touchmove', noScroll);
        window.removeEventListener('contextmenu', noMenu);
      },
    };
    if (touch) s.timer = setTimeout(begin, TOUCH_HOLD_MS);
    session.current = s;
  };

  /** True once for the click that ends a drag. */
  const consumeClick = () => {
    const v = swallowClick.current;
    swallowClick.current = false;
    return v;
  };

  return { dragging, target, start, consumeClick };
}
