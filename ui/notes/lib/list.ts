// The note list as pure functions over plain data: which notes a view shows,
// in which order, the sidebar counts, the date texts and the virtual window.
// A full evaluation walks every note, with the folder-chain lookups built once
// per evaluation; after a change of a few notes the callers patch the previous
// result instead (`patchList`, `countNote`), which gives the same answer.
import { INBOX, type Collection, type Note } from '../../base/lib/records';
import { DIARY_NAME, TEMPLATES, folderPath, folderSubtree, PATH_SEPARATOR } from './folders';
import {
  combineQueries,
  emptyQuery,
  folderNamesLookup,
  isEmptyQuery,
  matchesQuery,
  parseQuery,
  type ParsedQuery,
} from './query';

/** A view as the state holds it: `all`, `fav`, `archive`, `trash`, or `folder`/`smart` with an id. */
export type ListView = { kind: string; id?: string };

export type ListSort = 'updated' | 'created' | 'title';

export interface ListInput {
  notes: readonly Note[];
  cols: readonly Collection[];
  view: ListView;
  query: string;
  tags: readonly string[];
  sort: ListSort;
  includeSub: boolean;
  subFilter: string | null;
  /** The diary module is on: its day pages stay out of All notes without a query. */
  hideDiary: boolean;
  now: number;
  /** Sort key for the title order (the note's base title). */
  titleOf: (n: Note) => string;
  locale: string;
}

export interface ListResult {
  notes: Note[];
  query: ParsedQuery;
  /** The combined query (typed, tag filter, smart folder) selects something. */
  active: boolean;
}

function subtreeSet(cols: readonly Collection[], roots: readonly string[]): Set<string> {
  const out = new Set<string>();
  for (const r of roots) if (cols.some((c) => c.id === r)) for (const id of folderSubtree(cols, r)) out.add(id);
  return out;
}

/** The folders of every root folder named like the diary, with their subtrees. */
export function diaryFolders(cols: readonly Collection[]): Set<string> {
  return subtreeSet(
    cols,
    cols.filter((c) => !c.parentId && c.name === DIARY_NAME).map((c) => c.id),
  );
}

/** The folders a folder view draws from (undefined: no folder restriction). */
export function allowedFolders(
  cols: readonly Collection[],
  view: ListView,
  includeSub: boolean,
  subFilter: string | null,
): Set<string> | undefined {
  if (view.kind !== 'folder' || !view.id) return undefined;
  const viewed = view.id;
  const base = subFilter && subFilter !== viewed && folderSubtree(cols, viewed).includes(subFilter) ? subFilter : viewed;
  return includeSub ? new Set(folderSubtree(cols, base)) : new Set([base]);
}

export function compareBy(sort: ListSort, titleOf: (n: Note) => string, locale: string): (a: Note, b: Note) => number {
  if (sort === 'title') {
    const coll = new Intl.Collator(locale, { sensitivity: 'base', numeric: true });
    // Weak: a comparator kept across edits must not hold every replaced note.
    const keys = new WeakMap<Note, string>();
    const key = (n: Note) => {
      let k = keys.get(n);
      if (k === undefined) keys.set(n, (k = titleOf(n)));
      return k;
    };
    return (a, b) => Number(b.pinned) - Number(a.pinned) || coll.compare(key(a), key(b));
  }
  const f = sort === 'created' ? 'created' : 'updated';
  return (a, b) => Number(b.pinned) - Number(a.pinned) || b[f] - a[f];
}

/** Pinned first, then the chosen order; the sort is stable, so ties keep the state's order. */
export function sortNotes(notes: Note[], sort: ListSort, titleOf: (n: Note) => string, locale: string): Note[] {
  return notes.sort(compareBy(sort, titleOf, locale));
}

export function listQuery(input: Pick<ListInput, 'query' | 'tags' | 'view' | 'cols' | 'now'>): ParsedQuery {
  let q = parseQuery(input.query, input.now);
  if (input.tags.length) q = { ...q, tags: [...q.tags, ...input.tags.map((x) => x.toLowerCase())] };
  if (input.view.kind === 'smart') {
    const smart = input.cols.find((c) => c.id === input.view.id);
    q = combineQueries(q, smart?.smart ? parseQuery(smart.smart, input.now) : emptyQuery());
  }
  return q;
}

/** What decides whether a note belongs to a view's list, computed once per evaluation. */
export interface ListFilter {
  query: ParsedQuery;
  active: boolean;
  test: (n: Note) => boolean;
}

export function listFilter(input: Omit<ListInput, 'notes' | 'sort' | 'titleOf' | 'locale'>): ListFilter {
  const { cols, view } = input;
  const query = listQuery(input);
  const active = !isEmptyQuery(query);
  const allowed = allowedFolders(cols, view, input.includeSub, input.subFilter);
  // Opening the templates folder (or one inside it) shows its notes; no other view does.
  const templates = view.kind === 'folder' ? new Set<string>() : subtreeSet(cols, [TEMPLATES]);
  const diary = view.kind === 'all' && !active && input.hideDiary ? diaryFolders(cols) : new Set<string>();
  const names = folderNamesLookup(cols);
  const test = (n: Note): boolean => {
    if (allowed && !allowed.has(n.collectionId)) return false;
    if (templates.has(n.collectionId) || diary.has(n.collectionId)) return false;
    if (view.kind === 'trash') {
      if (n.deletedAt == null) return false;
    } else {
      if (n.deletedAt != null) return false;
      if (view.kind === 'archive' ? !n.archived : n.archived) return false;
      if (view.kind === 'fav' && !n.fav) return false;
    }
    return !active || matchesQuery(n, query, names);
  };
  return { query, active, test };
}

export function listNotes(input: ListInput): ListResult {
  const { query, active, test } = listFilter(input);
  const out: Note[] = [];
  for (const n of input.notes) if (test(n)) out.push(n);
  sortNotes(out, input.sort, input.titleOf, input.locale);
  return { notes: out, query, active };
}

/** A query whose meaning moves with the clock (`modified:7d`) cannot be kept across evaluations. */
export function dependsOnNow(q: ParsedQuery): boolean {
  return q.modifiedSince !== undefined || q.createdSince !== undefined;
}

/**
 * The list after a few notes changed, from the previous list of the same
 * view, filter and order: the gone notes taken out, the new ones that pass
 * put in their sorted place. `notes` is the state's array now; ties are
 * ordered by position in it, as the full sort's stability orders them. The
 * result equals `listNotes` over `notes`.
 */
export function patchList(
  prev: readonly Note[],
  notes: readonly Note[],
  change: { removed: readonly Note[]; added: readonly Note[] },
  test: (n: Note) => boolean,
  cmp: (a: Note, b: Note) => number,
): Note[] {
  const out = prev.slice();
  for (const r of change.removed) {
    const at = out.indexOf(r);
    if (at >= 0) out.splice(at, 1);
  }
  for (const a of change.added) {
    if (!test(a)) continue;
    let ia = -1;
    const before = (x: Note): boolean => {
      const c = cmp(x, a);
      if (c !== 0) return c < 0;
      if (ia < 0) ia = notes.indexOf(a);
      return notes.indexOf(x) < ia;
    };
    let lo = 0;
    let hi = out.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (before(out[mid]!)) lo = mid + 1;
      else hi = mid;
    }
    out.splice(lo, 0, a);
  }
  return out;
}

export interface ViewCounts {
  all: number;
  fav: number;
  archive: number;
  trash: number;
}

/** The folder sets the sidebar counts depend on. */
export interface CountContext {
  templates: Set<string>;
  diary: Set<string>;
}

export function countContext(cols: readonly Collection[], hideDiary: boolean): CountContext {
  return { templates: subtreeSet(cols, [TEMPLATES]), diary: hideDiary ? diaryFolders(cols) : new Set<string>() };
}

/** Adds one note to the counts (sign 1) or takes it out (sign -1). */
export function countNote(c: ViewCounts, n: Note, ctx: CountContext, sign: 1 | -1): void {
  if (ctx.templates.has(n.collectionId)) return;
  if (n.deletedAt != null) c.trash += sign;
  else if (n.archived) c.archive += sign;
  else {
    if (!ctx.diary.has(n.collectionId)) c.all += sign;
    if (n.fav) c.fav += sign;
  }
}

/** The sidebar counts; templates never count, hidden diary folders stay out of All. */
export function viewCounts(notes: readonly Note[], cols: readonly Collection[], hideDiary: boolean): ViewCounts {
  const ctx = countContext(cols, hideDiary);
  const c: ViewCounts = { all: 0, fav: 0, archive: 0, trash: 0 };
  for (const n of notes) countNote(c, n, ctx, 1);
  return c;
}

// ---------------------------------------------------------------------------
// Texts

/** The count word follows the Ukrainian plural rule; English takes its singular for one alone, not for 21. */
export function countForm(n: number, language: 'uk' | 'en' = 'uk'): 0 | 1 | 2 {
  if (language === 'en') return n === 1 ? 0 : 2;
  const m10 = n % 10;
  const m100 = n % 100;
  if (m10 === 1 && m100 !== 11) return 0;
  if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) return 1;
  return 2;
}

// Building a date formatter costs far more than formatting with one, and
// every drawn row formats two dates: one formatter per locale and kind.
const FORMATS: Record<'day' | 'hm', Intl.DateTimeFormatOptions> = {
  day: { day: 'numeric', month: 'short' },
  hm: { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' },
};
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(locale: string, kind: 'day' | 'hm'): Intl.DateTimeFormat {
  const key = `${kind}|${locale}`;
  let f = formatters.get(key);
  if (!f) formatters.set(key, (f = new Intl.DateTimeFormat(locale, FORMATS[kind])));
  return f;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export interface DayWords {
  today: string;
  yesterday: string;
}

export function dayText(time: number, now: number, locale: string, words: DayWords): string {
  const d = new Date(time);
  const today = new Date(now);
  if (sameDay(d, today)) return words.today;
  const y = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (sameDay(d, y)) return words.yesterday;
  const text = formatter(locale, 'day').format(d);
  return d.getFullYear() === today.getFullYear() ? text : `${text} ${d.getFullYear()}`;
}

export function relativeTime(time: number, now: number, locale: string, words: DayWords): string {
  const hm = formatter(locale, 'hm').format(new Date(time));
  return `${dayText(time, now, locale, words).toLocaleLowerCase(locale)}, ${hm}`;
}

export interface FolderLabel {
  text: string;
  /** The folder whose colour the label shows, or null for "No folder". */
  colourOf: Collection | null;
}

/** The row's folder label, relative to a base folder (the viewed or grouped folder). */
export function folderLabel(cols: readonly Collection[], note: Note, base: string | null, noFolder: string): FolderLabel {
  const chain = note.collectionId === INBOX ? [] : folderPath(cols, note.collectionId);
  if (!chain.length) return { text: noFolder, colourOf: null };
  const own = chain[chain.length - 1]!;
  const at = base ? chain.findIndex((c) => c.id === base) : -1;
  if (at >= 0) {
    const after = chain.slice(at + 1);
    if (!after.length) return { text: chain[at]!.name, colourOf: chain[at]! };
    return { text: after.map((c) => c.name).join(PATH_SEPARATOR), colourOf: own };
  }
  return { text: chain.map((c) => c.name).join(PATH_SEPARATOR), colourOf: own };
}

/** The reminder mark of a row: set and not yet shown. */
export function pendingReminder(note: Note): number | null {
  const r = note.meta?.remind;
  return r && typeof r.at === 'number' && !r.fired ? r.at : null;
}

// ---------------------------------------------------------------------------
// Grouping by subfolder

export interface NoteGroup {
  /** null: the notes lying directly in the folder. */
  folder: Collection | null;
  notes: Note[];
}

export function groupBySubfolder(cols: readonly Collection[], folderId: string, notes: readonly Note[], subs: readonly Collection[]): NoteGroup[] {
  const direct: Note[] = [];
  const owner = new Map<string, number>();
  subs.forEach((s, i) => {
    for (const id of folderSubtree(cols, s.id)) owner.set(id, i);
  });
  const groups: NoteGroup[] = subs.map((s) => ({ folder: s, notes: [] }));
  for (const n of notes) {
    const i = n.collectionId === folderId ? undefined : owner.get(n.collectionId);
    if (i === undefined) direct.push(n);
    else groups[i]!.notes.push(n);
  }
  return [{ folder: null, notes: direct }, ...groups].filter((g) => g.notes.length > 0);
}

// ---------------------------------------------------------------------------
// Virtual window

/** Start offsets of rows of the given heights, plus the total at the end. */
export function offsetsOf(heights: readonly number[]): number[] {
  const out = new Array<number>(heights.length + 1);
  let at = 0;
  for (let i = 0; i < heights.length; i++) {
    out[i] = at;
    at += heights[i]!;
  }
  out[heights.length] = at;
  return out;
}

/** The rows [from, to) that intersect the viewport, widened by `overscan` rows each side. */
export function visibleRange(offsets: readonly number[], scrollTop: number, viewport: number, overscan: number): [number, number] {
  const count = offsets.length - 1;
  if (count <= 0) return [0, 0];
  // The first row whose end lies below scrollTop.
  let lo = 0;
  let hi = count - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1]! <= scrollTop) lo = mid + 1;
    else hi = mid;
  }
  let end = lo;
  const bottom = scrollTop + Math.max(0, viewport);
  while (end < count && offsets[end]! < bottom) end++;
  return [Math.max(0, lo - overscan), Math.min(count, Math.max(end, lo + 1) + overscan)];
}
