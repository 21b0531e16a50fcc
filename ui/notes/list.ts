// The running application's note list: the current view's notes and the
// sidebar counts as computed signals, and the list actions (sort, filters,
// smart folder from the search).
import { computed } from '@preact/signals';
import { prompt } from '../app/dialogs';
import { language, locale, t } from '../app/i18n';
import { modules } from '../app/modules';
import { writePref } from '../app/prefs';
import { state, type SortKey } from '../app/state';
import { baseTitle } from '../editor/lib/titles';
import { createSmartFolder } from './folders';
import * as lib from './lib/list';

/** Day pages stay out of All notes while the diary module is on. */
export const diaryHidden = computed(() => state.hideDiary.value || modules.enabled.value.diary === true);

// The clock only matters for date words (`modified:7d`); a minute's staleness is harmless.
export const listNow = (): number => Date.now();

export const listResult = computed(() =>
  lib.listNotes({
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
    titleOf: (n) => baseTitle(n),
    locale,
  }),
);

export const sidebarCounts = computed(() => lib.viewCounts(state.notes.value, state.collections.value, diaryHidden.value));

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
  return `${n} ${t(forms[lib.countForm(n)])}`;
}

export function dayText(time: number): string {
  return lib.dayText(time, Date.now(), locale, { today: t('Сьогодні'), yesterday: t('Вчора') });
}

export function relativeTime(time: number): string {
  return lib.relativeTime(time, Date.now(), locale, { today: t('Сьогодні'), yesterday: t('Вчора') });
}

/** "Save as a smart folder…": the current query becomes a smart folder, which is then shown. */
export async function saveQueryAsSmartFolder(): Promise<void> {
  const query = state.query.peek().trim();
  if (!query) return;
  const name = (await prompt(t('Назва розумної теки (вона збиратиме нотатки за цим пошуком):'), ''))?.trim();
  if (!name) return;
  const folder = createSmartFolder(name, query);
  if (!folder) return;
  state.query.value = '';
  state.tags.value = [];
  state.subFilter.value = null;
  state.view.value = { kind: 'smart', id: folder.id };
  state.pane.value = 'list';
}
