// Searching the running application's notes with the query language, and
// the search index that keeps their lower-cased texts between keystrokes.
import { effect } from '@preact/signals';
import { on } from '../base/bus';
import { state } from '../base/state';
import { searchNotesIn, parseQuery, type ParsedQuery } from './lib/query';
import type { Note } from '../base/lib/records';
import { searchIndex } from './lib/searchIndex';
import { netChange, notesDelta } from './noteIndex';

export { parseQuery, isEmptyQuery, matchesQuery, searchSnippet, folderNamesLookup } from './lib/query';

/** The notes a query selects outside any view (smart folder counts, the palette, the link picker). */
export function searchNotes(text: string): Note[] {
  return searchNotesIn(state.notes.peek(), state.collections.peek(), text, Date.now());
}

export function parseNow(text: string): ParsedQuery {
  return parseQuery(text, Date.now());
}

// ---------------------------------------------------------------------------
// Filling the index in idle time
//
// After start-up the whole library is indexed in slices of idle time; later
// only the notes that changed are. A search never waits for the index: a note
// not indexed yet is matched as if there were none.

type Deadline = { timeRemaining(): number };
const SLICE_MS = 8;

function whenIdle(fn: (d: Deadline) => void): void {
  const ric = (globalThis as { requestIdleCallback?: (cb: (d: Deadline) => void, o?: { timeout: number }) => number }).requestIdleCallback;
  if (ric) ric(fn, { timeout: 2000 });
  else
    setTimeout(() => {
      const end = performance.now() + SLICE_MS;
      fn({ timeRemaining: () => end - performance.now() });
    }, 50);
}

/** The note array the index fully covers, or null while it is being built. */
let covered: readonly Note[] | null = null;
let pending = false;
let started = false;

function step(d: Deadline): void {
  pending = false;
  const notes = state.notes.peek();
  const more = () => d.timeRemaining() > 1;
  let done: boolean;
  const delta = covered ? notesDelta(covered, notes) : null;
  if (delta) {
    const { removed, added } = netChange(delta);
    const kept = new Set(added.map((n) => n.id));
    for (const n of removed) if (!kept.has(n.id)) searchIndex.forget(n.id);
    done = searchIndex.fill(added, more);
    if (!done) covered = null;
  } else {
    if (covered !== null) covered = null;
    done = searchIndex.fill(notes, more);
    if (done) searchIndex.prune(notes);
  }
  if (done) covered = notes;
  else schedule();
}

function schedule(): void {
  if (pending) return;
  pending = true;
  whenIdle(step);
}

/** Brings the index up to date at once (tests, and before a bulk search that cannot wait). */
export function indexNow(): void {
  step({ timeRemaining: () => Infinity });
}

/** Starts keeping the index up to date; the start-up load calls it through `app:ready`. */
export function startSearchIndex(): void {
  if (started) return;
  started = true;
  effect(() => {
    if (!state.ready.value) return;
    state.notes.value;
    schedule();
  });
}

on('app:ready', startSearchIndex);
