import type { Note } from '../base/lib/records';
import type { WikiRow } from '../base/editor-state';

// Rows of the note-link pop-up: titled live notes matching what was typed
// after `[[`, and an offer to create a note when none has that title.

/** Rows of the `[[` pop-up for the text typed after the brackets. */
export function wikiCandidates(notes: readonly Note[], typed: string): WikiRow[] {
  const query = typed.trim().toLowerCase();
  const titled = notes.filter((n) => n.deletedAt == null && n.title.trim());
  const hits = titled
    .filter((n) => !query || n.title.toLowerCase().includes(query))
    .sort((a, b) => {
      const sa = a.title.toLowerCase().startsWith(query) ? 0 : 1;
      const sb = b.title.toLowerCase().startsWith(query) ? 0 : 1;
      return sa - sb || b.updated - a.updated;
    })
    .slice(0, 6);
  const seen = new Set<string>();
  const rows: WikiRow[] = [];
  for (const n of hits) {
    const key = n.title.trim().toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    rows.push({ title: n.title.trim() });
  }
  if (query && !rows.some((r) => r.title.toLowerCase() === query)) rows.push({ title: typed.trim(), create: true });
  return rows;
}

