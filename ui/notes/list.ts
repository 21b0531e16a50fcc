// The running application's note list: the current view's notes and the
// sidebar counts as computed signals, and the list actions (sort, filters,
// smart folder from the search).
import { computed } from '@preact/signals';
import { language, locale, t } from '../base/i18n';
import { modules } from '../base/modules';
import { writePref } from '../base/prefs';
import { state, type SortKey } from '../base/state';
import { baseTitle } from '../format/titles';
import * as lib from './lib/list';
import type { Collection, Note } from '../base/lib/records';
import { netChange, notesDelta } from './noteIndex';

/** Day pages stay out of All notes while the diary module is on. */
export const diaryHidden = computed(() => modules.enabled.value.diary === true);

// The clock only matters for date words (`modified:7d`); a minute's staleness is harmless.
export const listNow = (): number => Date.now();

const titleOf = (n: Note): string => baseTitle(n);

// Changes of more notes than this are cheaper to take from scratch.
const PATCH_LIMIT = 64;

interface ListMemo {
  input: lib.ListInput;
  filter: lib.ListFilter;
  cmp: (a: Note, b: Note) => number;
  result: lib.ListResult;
}
let listMemo: ListMemo | null = null;

function sameListInput(a: lib.ListInput, b: lib.ListInput): boolean {
  return (
    a.cols === b.cols &&
    a.view === b.view &&
    a.query === b.query &&
    a.tags === b.tags &&
    a.sort === b.sort &&
    a.includeSub === b.includeSub &&
    a.subFilter === b.subFilter &&
    a.hideDiary === b.hideDiary &&
    a.locale === b.locale
  );
}

/**
 * The current view's notes. A keystroke changes one note: the previous list
 * is then patched for that note rather than filtered and sorted again.
 */
export const listResult = computed((): lib.ListResult => {
  const input: lib.ListInput = {
    notes: state.notes.value,
    cols: state.collections.value,
    view: state.view.value,
    query: state.query.value,
    tags: state.tags.value,
    sort: state.sort.value,
    includeSub: state.includeSub.value,
    subFilter: state.subFilter.value,
    hideDiary: diaryHidden.value,
    now: listNow(),
    titleOf,
    locale,
  };
  const m = listMemo;
  if (m && sameListInput(m.input, input) && !lib.dependsOnNow(m.filter.query)) {
    const delta = notesDelta(m.input.notes, input.notes);
    const change = delta && netChange(delta);
    if (change && change.removed.length + change.added.length <= PATCH_LIMIT) {
      const notes = lib.patchList(m.result.notes, input.notes, change, m.filter.test, m.cmp);
      const result = { ...m.result, notes };
      listMemo = { ...m, input, result };
      return result;
    }
  }
  const filter = lib.listFilter(input);
  const cmp = m && m.input.sort === input.sort && m.input.locale === input.locale ? m.cmp : lib.compareBy(input.sort, titleOf, locale);
  const notes: Note[] = [];
  for (const n of input.notes) if (filter.test(n)) notes.push(n);
  notes.sort(cmp);
  const result = { notes, query: filter.query, active: filter.active };
  listMemo = { input, filter, cmp, result };
  return result;
});

/** The list's parsed query alone: rows read it without redrawing whenever a note changes. */
export const listQuery = computed(() => listResult.value.query);

interface CountsMemo {
  notes: readonly Note[];
  cols: readonly Collection[];
  hideDiary: boolean;
  ctx: lib.CountContext;
  value: lib.ViewCounts;
}
let countsMemo: CountsMemo | null = null;

/** The sidebar counts, adjusted for the notes that changed since the last evaluation. */
export const sidebarCounts = computed((): lib.ViewCounts => {
  const notes = state.notes.value;
  const cols = state.collections.value;
  const hideDiary = diaryHidden.value;
  const m = countsMemo;
  if (m && m.cols === cols && m.hideDiary === hideDiary) {
    const delta = notesDelta(m.notes, notes);
    if (delta) {
      const change = netChange(delta);
      const c = { ...m.value };
      for (const n of change.removed) lib.countNote(c, n, m.ctx, -1);
      for (const n of change.added) lib.countNote(c, n, m.ctx, 1);
      const same = c.all === m.value.all && c.fav === m.value.fav && c.archive === m.value.archive && c.trash === m.value.trash;
      const value = same ? m.value : c;
      countsMemo = { ...m, notes, value };
      return value;
    }
  }
  const ctx = lib.countContext(cols, hideDiary);
  const value: lib.ViewCounts = { all: 0, fav: 0, archive: 0, trash: 0 };
  for (const n of notes) lib.countNote(value, n, ctx, 1);
  countsMemo = { notes, cols, hideDiary, ctx, value };
  return value;
});

export const SORT_ORDER: readonly SortKey[] = ['updated', 'created', 'title'];

export function sortLabel(sort: SortKey): string {
  return sort === 'created' ? t('За створенням') : sort === 'title' ? t('За назвою') : t('За зміною');
}

export function setSort(sort: SortKey): void {
  state.sort.value = sort;
  writePref('tavlet.sort', sort);
}

export function cycleSort(): void {
  const at = SORT_ORDER.indexOf(state.sort.peek());
  setSort(SORT_ORDER[(at + 1) % SORT_ORDER.length]!);
}

export function setGroupSub(on: boolean): void {
  state.groupSub.value = on;
  writePref('tavlet.groupSub', on ? '1' : '0');
}

export function toggleIncludeSub(): void {
  state.includeSub.value = !state.includeSub.peek();
  state.subFilter.value = null;
}

/** Appends a filter to the query, after a blank when the query is not empty. */
export function insertFilter(text: string): void {
  const q = state.query.peek();
  state.query.value = q.trim() ? `${q.replace(/\s+$/u, '')} ${text}` : text;
}

/** Quotes a folder name that holds a blank. */
export function folderFilter(name: string): string {
  const key = language === 'en' ? 'in' : 'тека';
  return /\s/u.test(name) ? `${key}:"${name}"` : `${key}:${name}`;
}

export function countText(n: number): string {
  const forms = ['нотатка', 'нотатки', 'нотаток'] as const;
  return `${n} ${t(forms[lib.countForm(n, language)])}`;
}

export function dayText(time: number): string {
  return lib.dayText(time, Date.now(), locale, { today: t('Сьогодні'), yesterday: t('Вчора') });
}

export function relativeTime(time: number): string {
  return lib.relativeTime(time, Date.now(), locale, { today: t('Сьогодні'), yesterday: t('Вчора') });
}

