// Pure rules of the tooltip layer.

/** The tip for an element, or '' when its visible text already says it. */
export function tipText(tipAttr: string | null, label: string | null, visibleText: string): string {
  const text = (tipAttr || label || '').trim();
  if (!text) return '';
  const shown = visibleText.replace(/\s+/g, ' ').trim().toLowerCase();
  const head = text.slice(0, 4).toLowerCase();
  if (shown && shown.includes(head)) return '';
  return text;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Below the element, or above it when it would run off the window's bottom; centred, 8 px from the edges. */
export function tipPosition(el: Rect, tip: { width: number; height: number }, win: { width: number; height: number }) {
  const bottom = el.top + el.height;
  const top = bottom + tip.height + 14 > win.height ? el.top - 8 - tip.height : bottom + 8;
  let left = el.left + el.width / 2 - tip.width / 2;
  left = Math.min(left, win.width - 8 - tip.width);
  left = Math.max(left, 8);
  return { left, top };
}
