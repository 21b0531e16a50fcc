// Pure localisation rules. Ukrainian is the source language: every text in the
// code is Ukrainian, and English comes from a catalogue keyed by that text.

export type Language = 'uk' | 'en';
export type Catalogue = Readonly<Record<string, string>>;
export type Params = Readonly<Record<string, string | number>>;

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/** Replaces `{name}` placeholders that have a parameter; others stay as written. */
export function fillPlaceholders(text: string, params?: Params): string {
  if (!params) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

export function translateWith(catalogue: Catalogue, language: Language, text: string, params?: Params): string {
  let out = text;
  if (language === 'en' && Object.prototype.hasOwnProperty.call(catalogue, text)) out = catalogue[text];
  return fillPlaceholders(out, params);
}

/** The Ukrainian plural rule; English uses it too, with its forms mapped to singular/plural/plural. */
export function plural(n: number, forms: readonly [string, string, string]): string {
  const abs = Math.abs(Math.trunc(n));
  const mod10 = abs % 10;
  const mod100 = abs % 100;
  if (mod10 === 1 && mod100 !== 11) return forms[0];
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return forms[1];
  return forms[2];
}

/** The stored choice wins; otherwise the web view's language decides. */
export function pickLanguage(stored: string | null | undefined, viewLanguage: string | null | undefined): Language {
  if (stored === 'uk' || stored === 'en') return stored;
  return (viewLanguage ?? '').toLowerCase().startsWith('uk') ? 'uk' : 'en';
}

export function localeOf(language: Language): string {
  return language === 'uk' ? 'uk-UA' : 'en-GB';
}
