// Searching the running application's notes with the query language.
import { state } from '../app/state';
import { searchNotesIn, parseQuery, type ParsedQuery } from './lib/query';
import type { Note } from './lib/records';

export { parseQuery, isEmptyQuery, matchesQuery, searchSnippet, folderNamesLookup } from './lib/query';

/** The notes a query selects outside any view (smart folder counts, the palette, the link picker). */
export function searchNotes(text: string): Note[] {
  return searchNotesIn(state.notes.peek(), state.collections.peek(), text, Date.now());
}

export function parseNow(text: string): ParsedQuery {
  return parseQuery(text, Date.now());
}
