import { catalogue } from './catalogue';
import { localeOf, pickLanguage, plural as pluralRule, translateWith, type Language, type Params } from './lib/i18n';
import { readPref, writePref } from './prefs';

// The language is fixed for the life of the page; changing it reloads.
export const language: Language = pickLanguage(
  readPref('tavlet.lang'),
  typeof navigator === 'undefined' ? 'uk' : navigator.language,
);
export const locale = localeOf(language);

if (typeof document !== 'undefined') document.documentElement.lang = language;

export function t(text: string, params?: Params): string {
  return translateWith(catalogue, language, text, params);
}

/** `plural(n, [one, few, many])` with the forms translated. English takes
 * the singular for one alone: the Ukrainian rule would also give it to 21 or 101. */
export function plural(n: number, forms: readonly [string, string, string]): string {
  if (language === 'en') return t(Math.abs(n) === 1 ? forms[0] : forms[2], { n });
  return t(pluralRule(n, forms), { n });
}

export function storeLanguage(lang: Language): void {
  writePref('tavlet.lang', lang);
}

export function setLanguage(lang: Language): void {
  storeLanguage(lang);
  location.reload();
}
