import { describe, expect, it } from 'vitest';
import { fillPlaceholders, localeOf, pickLanguage, plural, translateWith } from './i18n';

const FORMS = ['нотатка', 'нотатки', 'нотаток'] as const;

describe('plural follows the Ukrainian rule', () => {
  it.each([
    [1, 'нотатка'],
    [21, 'нотатка'],
    [101, 'нотатка'],
    [2, 'нотатки'],
    [3, 'нотатки'],
    [4, 'нотатки'],
    [22, 'нотатки'],
    [104, 'нотатки'],
    [0, 'нотаток'],
    [5, 'нотаток'],
    [11, 'нотаток'],
    [12, 'нотаток'],
    [14, 'нотаток'],
    [111, 'нотаток'],
    [112, 'нотаток'],
  ])('%i → %s', (n, form) => {
    expect(plural(n, FORMS)).toBe(form);
  });
});

describe('translate', () => {
  const catalogue = { 'Через {d} днів': 'After {d} days', 'Кошик': 'Trash' };

  it('looks English up and fills placeholders', () => {
    expect(translateWith(catalogue, 'en', 'Через {d} днів', { d: 30 })).toBe('After 30 days');
    expect(translateWith(catalogue, 'uk', 'Через {d} днів', { d: 30 })).toBe('Через 30 днів');
  });

  it('keeps a text missing from the catalogue in Ukrainian', () => {
    expect(translateWith(catalogue, 'en', 'Немає в каталозі')).toBe('Немає в каталозі');
  });

  it('leaves a placeholder without a matching parameter as written', () => {
    expect(translateWith(catalogue, 'en', 'Лишилось {n} з {total}', { total: 5 })).toBe('Лишилось {n} з 5');
    expect(fillPlaceholders('{n} і {n}', { n: 2 })).toBe('2 і 2');
  });

  it('does not take placeholder values from the object prototype', () => {
    expect(fillPlaceholders('{constructor}', {})).toBe('{constructor}');
    expect(translateWith({}, 'en', 'toString')).toBe('toString');
  });
});

describe('language at start', () => {
  it.each([
    [null, 'uk-UA', 'uk'],
    [null, 'UK', 'uk'],
    [null, 'ru', 'en'],
    [null, 'en-US', 'en'],
    [null, '', 'en'],
    ['en', 'uk-UA', 'en'],
    ['uk', 'ru', 'uk'],
    ['de', 'uk-UA', 'uk'],
  ] as const)('stored %s, web view %s → %s', (stored, view, lang) => {
    expect(pickLanguage(stored, view)).toBe(lang);
  });

  it('maps the language to its locale', () => {
    expect(localeOf('uk')).toBe('uk-UA');
    expect(localeOf('en')).toBe('en-GB');
  });
});
