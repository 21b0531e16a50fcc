import { useRef, useState } from 'preact/hooks';
import { stepHighlight } from '../lib/highlight';

/**
 * Up, Down and Enter in a search field over a list of rows. A key can arrive
 * before the render of what was just typed, or of the last arrow, so the keys
 * work from the field's own text (rows worked out afresh when it differs from
 * the rendered one) and from the highlight as last set: Enter never picks a
 * row of an older list.
 */
export function useListKeys<R>(text: string, rows: readonly R[], rowsFor: (text: string) => readonly R[]) {
  const [active, setActive] = useState(0);
  const activeNow = useRef(0);
  const highlight = (i: number) => {
    activeNow.current = i;
    setActive(i);
  };
  /**
   * True when the key was one of these and is handled; `pick` gets the chosen
   * row, `opts.empty` runs on Enter over an empty list, and `opts.wrap` lets
   * the arrows go round from one end to the other.
   */
  const onKey = (
    e: KeyboardEvent,
    field: HTMLInputElement | null | undefined,
    pick: (row: R) => void,
    opts: { wrap?: boolean; empty?: () => void } = {},
  ): boolean => {
    const enter = e.key === 'Enter' && !e.isComposing;
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp' && !enter) return false;
    e.preventDefault();
    const typed = field?.value ?? text;
    const now = typed === text ? rows : rowsFor(typed);
    const at = Math.min(activeNow.current, Math.max(0, now.length - 1));
    const step = e.key === 'ArrowDown' ? 1 : -1;
    if (enter) {
      const row = now[at];
      if (row !== undefined) pick(row);
      else opts.empty?.();
    } else if (opts.wrap && now.length) highlight((at + step + now.length) % now.length);
    else highlight(stepHighlight(at, step, now.length));
    return true;
  };
  return { active: Math.min(active, Math.max(0, rows.length - 1)), highlight, onKey };
}
