import type { Note } from '../../base/lib/records';

// Rows of the note-link picker: notes that matched the search, ranked by how
// well their title matches, and the offer to create a note of that title.

export const MAX_ROWS = 40;
export const MAX_EXCERPT = 90;
export const MAX_SEED = 80;

export type PickerRow = { kind: 'note'; note: Note } | { kind: 'create'; title: string };

/** 3 for the same title, 2 for a title that starts with the query, 1 for one that contains it. */
export function titleScore(title: string, query: string): number {
  const q = query.trim().toLowerCase();
  if (!q) return 0;
  const tt = title.toLowerCase();
  if (tt === q) return 3;
  if (tt.startsWith(q)) return 2;
  return tt.includes(q) ? 1 : 0;
}

/**
 * The rows for `matched` (the notes the query selects by the search rules):
 * titled notes other than the open one, best title match first, then newest,
 * at most 40, then the creating row when no title equals the query.
 */
export function pickerRows(matched: readonly Note[], query: string, openId: string | null): PickerRow[] {
  const scored = matched
    .filter((n) => n.id !== openId && n.title.trim() !== '')
    .map((n) => ({ n, s: titleScore(n.title, query) }))
    .sort((a, b) => b.s - a.s || b.n.updated - a.n.updated)
    .slice(0, MAX_ROWS);
  const rows: PickerRow[] = scored.map(({ n }) => ({ kind: 'note', note: n }));
  const want = query.trim();
  if (want && !scored.some(({ n }) => n.title.trim().toLowerCase() === want.toLowerCase()))
    rows.push({ kind: 'create', title: want });
  return rows;
}

/** A short excerpt of a note's text: markup characters blanked, white space collapsed. */
export function excerpt(text: string): string {
  const flat = text.replace(/[#>*`~|[\]]/g, ' ').replace(/\s+/gu, ' ').trim();
  return Array.from(flat).slice(0, MAX_EXCERPT).join('');
}

/** The search field's first value: the selected text on one line, at most 80 characters. */
export function seedQuery(selected: string): string {
  return Array.from(selected.replace(/\s*\n+\s*/g, ' ').trim()).slice(0, MAX_SEED).join('').trim();
}
