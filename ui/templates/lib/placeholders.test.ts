import { describe, expect, it } from 'vitest';
import { fillPlaceholders, stripPlaceholders, templateSummary } from './placeholders';

// 27 November 2026, 14:05 and 5 March 2026, 09:07, local time.
const NOV = new Date(2026, 10, 27, 14, 5);
const MAR = new Date(2026, 2, 5, 9, 7);

describe('placeholders', () => {
  it.each([
    ['uk-UA', NOV, 'Зустріч {{дата}}', 'Зустріч 27.11.2026'],
    ['en-GB', NOV, 'Meeting {{date}}', 'Meeting 27/11/2026'],
    ['uk-UA', MAR, '{{дата}} {{час}}', '05.03.2026 09:07'],
    ['en-GB', MAR, '{{date}} {{time}}', '05/03/2026 09:07'],
    // either language's words work in either interface
    ['en-GB', NOV, '{{дата}}, {{час}}', '27/11/2026, 14:05'],
    ['uk-UA', NOV, '{{date}}, {{time}}', '27.11.2026, 14:05'],
    // case and blanks inside the braces do not matter
    ['uk-UA', NOV, '{{ ДАТА }}|{{Час}}|{{  назва}}|{{NAME }}', '27.11.2026|14:05|Alpha|Alpha'],
    // anything else stays as written
    ['uk-UA', NOV, '{{автор}} {дата} {{ дата } {{{назва}}}', '{{автор}} {дата} {{ дата } {Alpha}'],
    ['uk-UA', NOV, '**Дата:** {{дата}}, {{час}}\n**Учасники:** ', '**Дата:** 27.11.2026, 14:05\n**Учасники:** '],
  ])('%s: %j', (locale, now, text, expected) => {
    expect(fillPlaceholders(text, { name: 'Alpha', now, locale })).toBe(expected);
  });

  it('fills the name with nothing when none was typed', () => {
    expect(fillPlaceholders('{{назва}}', { name: '', now: NOV, locale: 'uk-UA' })).toBe('');
    expect(fillPlaceholders('Про {{name}}.', { name: '', now: NOV, locale: 'en-GB' })).toBe('Про .');
  });

  it('does not treat a typed name as a placeholder of its own', () => {
    expect(fillPlaceholders('{{назва}} {{дата}}', { name: '{{час}}', now: NOV, locale: 'uk-UA' })).toBe('{{час}} 27.11.2026');
  });
});

describe('picker texts', () => {
  it.each([
    ['Зустріч {{дата}}', 'Зустріч'],
    ['Щоденник  {{ date }} і {{час}}', 'Щоденник і'],
    ['{{назва}}', ''],
    ['Без змінних', 'Без змінних'],
  ])('name of %j is %j', (title, expected) => {
    expect(stripPlaceholders(title).trim()).toBe(expected);
  });

  it.each([
    ['## Справи на день\n\n- [ ] \n\n## Нотатки\n', 'Справи на день Нотатки'],
    ['**Дата:** {{дата}}, {{час}}\n> цитата `код` ~~так~~ | a | b |', 'Дата: , цитата код так a b'],
    ['', ''],
    ['слово '.repeat(30), ('слово '.repeat(15) + 'слово').slice(0, 90)],
  ])('summary of %j', (text, expected) => {
    expect(templateSummary(text)).toBe(expected);
  });

  it('cuts a summary by characters, never inside an emoji', () => {
    const s = templateSummary('a'.repeat(89) + '😀😀');
    expect(Array.from(s)).toHaveLength(90);
    expect(s.endsWith('😀')).toBe(true);
  });
});
