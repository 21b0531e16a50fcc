// Multi-selection rules for the note list, as pure functions over the
// selection value and the ids the list currently shows, in list order.

export interface Selection {
  on: boolean;
  ids: string[];
  anchor: string | null;
}

export const NO_SELECTION: Selection = { on: false, ids: [], anchor: null };

/** Enters selection mode, optionally with one note already selected. */
export function enter(first?: string | null): Selection {
  return first ? { on: true, ids: [first], anchor: first } : { on: true, ids: [], anchor: null };
}

/**
 * A Ctrl-click (or a plain click while selecting). Entering this way with a
 * note open and shown in the list makes the open note the first selected one.
 * Removing the last id leaves selection mode.
 */
export function toggle(sel: Selection, id: string, openId: string | null, shown: readonly string[]): Selection {
  let ids = sel.ids;
  if (!sel.on) ids = openId && openId !== id && shown.includes(openId) ? [openId] : [];
  const has = ids.includes(id);
  ids = has ? ids.filter((x) => x !== id) : [...ids, id];
  if (!ids.length) return NO_SELECTION;
  return { on: true, ids, anchor: id };
}

/**
 * A Shift-click: adds every row between the anchor (else the open note, else
 * the clicked row) and the clicked row, both included, in list order. The
 * anchor does not move.
 */
export function range(sel: Selection, id: string, openId: string | null, shown: readonly string[]): Selection {
  let from = sel.anchor && shown.includes(sel.anchor) ? sel.anchor : null;
  if (!from && openId && shown.includes(openId)) from = openId;
  if (!from) from = id;
  const a = shown.indexOf(from);
  const b = shown.indexOf(id);
  if (b < 0) return sel;
  const [lo, hi] = a <= b ? [a, b] : [b, a];
  const ids = sel.on ? sel.ids.slice() : [];
  const have = new Set(ids);
  for (const x of shown.slice(lo, hi + 1)) if (!have.has(x)) ids.push(x);
  return { on: true, ids, anchor: sel.anchor ?? from };
}

export function selectAll(sel: Selection, shown: readonly string[]): Selection {
  return { on: true, ids: shown.slice(), anchor: sel.anchor };
}

/**
 * The tag typed or chosen for a bulk action: leading `#` signs removed,
 * trimmed, runs of blanks replaced by `-`. Empty means no action.
 */
export function bulkTagName(text: string): string {
  return text.trim().replace(/^#+/, '').trim().replace(/\s+/g, '-');
}
