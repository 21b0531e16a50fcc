import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { tipPosition, tipText } from '../lib/tooltip';

const TIP_DELAY_MS = 450;
const TARGETS = 'button, [role="button"], [data-tip], [title]';

/**
 * Replaces the web view's own tooltips for mouse pointers: calmer timing, the
 * app's colours, and no tip where the visible text already says the same.
 */
export function TooltipLayer() {
  const [tip, setTip] = useState<{ text: string; rect: DOMRect } | null>(null);
  const tipEl = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let tracked: Element | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const hide = () => {
      clearTimeout(timer);
      tracked = null;
      setTip(null);
    };

    const onOver = (e: PointerEvent) => {
      if (e.pointerType !== 'mouse') return;
      const el = e.target instanceof Element ? e.target.closest(TARGETS) : null;
      if (!el || el === tracked) return;
      hide();
      const title = el.getAttribute('title');
      if (title !== null) {
        // The editor owns its DOM: changing an attribute there makes it redraw
        // the node under the pointer, and the click that follows lands on a
        // detached element. Text in the editor keeps the web view's own tip.
        if (el.closest('[contenteditable="true"]')) return;
        // Move the title aside so the web view never shows its own tooltip.
        el.setAttribute('data-tip', title);
        el.removeAttribute('title');
      }
      const text = tipText(el.getAttribute('data-tip'), el.getAttribute('aria-label'), (el as HTMLElement).innerText ?? el.textContent ?? '');
      if (!text) return;
      tracked = el;
      timer = setTimeout(() => {
        if (tracked !== el || !el.isConnected) return;
        setTip({ text, rect: el.getBoundingClientRect() });
      }, TIP_DELAY_MS);
    };

    const onOut = (e: PointerEvent) => {
      if (!tracked) return;
      const to = e.relatedTarget instanceof Node ? e.relatedTarget : null;
      if (to && tracked.contains(to)) return;
      hide();
    };

    document.addEventListener('pointerover', onOver);
    document.addEventListener('pointerout', onOut);
    document.addEventListener('pointerdown', hide, true);
    window.addEventListener('scroll', hide, true);
    window.addEventListener('blur', hide);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('pointerover', onOver);
      document.removeEventListener('pointerout', onOut);
      document.removeEventListener('pointerdown', hide, true);
      window.removeEventListener('scroll', hide, true);
      window.removeEventListener('blur', hide);
    };
  }, []);

  // Placed before paint with its measured size (120 × 30 until it has one).
  useLayoutEffect(() => {
    const node = tipEl.current;
    if (!tip || !node) return;
    const m = node.getBoundingClientRect();
    const size = m.width ? { width: m.width, height: m.height } : { width: 120, height: 30 };
    const pos = tipPosition(tip.rect, size, { width: window.innerWidth, height: window.innerHeight });
    node.style.left = `${pos.left}px`;
    node.style.top = `${pos.top}px`;
    node.style.visibility = 'visible';
  }, [tip]);

  if (!tip) return null;
  return (
    <div ref={tipEl} class="tooltip" role="tooltip" style={{ left: '0px', top: '0px', visibility: 'hidden' }}>
      {tip.text}
    </div>
  );
}
