/** The highlighted row of a list after a step up or down; it stops at either end. */
export function stepHighlight(current: number, step: number, rows: number): number {
  if (rows <= 0) return 0;
  return Math.min(rows - 1, Math.max(0, current + step));
}
