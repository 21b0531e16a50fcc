// The settings window's search: a fixed index of what each section holds,
// followed by the optional modules. Texts are Ukrainian sources, translated
// by the caller's `tr` before matching, so either language searches its own words.

import type { SectionId } from '../../base/lib/sections';

export type { SectionId };

export interface IndexEntry {
  section: SectionId;
  text: string;
  keywords: string;
}

export const SETTINGS_INDEX: readonly IndexEntry[] = [
  { section: 'profile', text: 'Акаунт, вхід через Google, вихід', keywords: 'профіль google вхід вийти акаунт обліковий запис увійти' },
  { section: 'profile', text: "Ім'я", keywords: "ім'я імя нікнейм" },
  { section: 'profile', text: 'Фото профілю', keywords: 'фото аватар світлина зображення' },
  { section: 'view', text: 'Тема (світла, темна)', keywords: 'тема світла темна колір вигляд оформлення' },
  { section: 'view', text: 'Шрифт інтерфейсу', keywords: 'шрифт гарнітура вигляд оформлення' },
  { section: 'notify', text: 'Системні сповіщення, тестове сповіщення', keywords: 'сповіщення нагадування дозвіл' },
  { section: 'notify', text: 'Нагадування в нотатці, відлік', keywords: 'чип відлік нагадування' },
  { section: 'data', text: 'Експорт усіх нотаток (ZIP)', keywords: 'експорт zip markdown word docx txt' },
  { section: 'data', text: 'Резервна копія (JSON)', keywords: 'резервна копія бекап json' },
  { section: 'data', text: 'Імпорт файлів і тек', keywords: 'імпорт keep evernote obsidian notion' },
  { section: 'sync', text: "Синхронізація, з'єднання й пристрої", keywords: 'сервер пристрої синхронізація' },
  { section: 'sync', text: 'Що синхронізувати з профілем', keywords: 'групи налаштування синхронізація профіль' },
  { section: 'modules', text: 'Увімкнення й вимкнення модулів', keywords: 'модулі ядро перемикач увімкнути вимкнути' },
  { section: 'about', text: 'Версія, оновлення, зміни', keywords: 'версія оновлення оновити список змін' },
];

export interface SearchModule {
  id: string;
  name: string;
  description: string;
  enabled: boolean;
}

export type SearchResult =
  | { kind: 'entry'; entry: IndexEntry; target: string }
  | { kind: 'module'; module: SearchModule; target: string };

export function searchSettings(
  query: string,
  modules: readonly SearchModule[],
  tr: (text: string) => string = (s) => s,
): SearchResult[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  const out: SearchResult[] = [];
  for (const entry of SETTINGS_INDEX) {
    const hay = `${tr(entry.text)} ${tr(entry.keywords)}`.toLowerCase();
    if (hay.includes(q)) out.push({ kind: 'entry', entry, target: entry.section });
  }
  for (const m of modules) {
    const hay = `${tr(m.name)} ${tr(m.description)}`.toLowerCase();
    // A module that is off has no page yet: its switch is in the Modules section.
    if (hay.includes(q)) out.push({ kind: 'module', module: m, target: m.enabled ? `mod:${m.id}` : 'modules' });
  }
  return out;
}
