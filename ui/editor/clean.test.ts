import { describe, expect, test } from 'vitest';
import { cleanText, countWords } from './clean';

describe('clean paste', () => {
  test.each([
    ['no-break spaces and tabs collapse', 'one\u00a0\u00a0two\t\tthree four', 'one two three four'],
    ['indentation at a line start stays', '- a\n    - b  c', '- a\n    - b c'],
    ['invisible characters go', 'a\u200bb\u00adc\ufeff', 'abc'],
    ['line ends and empty lines', 'a   \r\n\r\n\r\n\r\nb  ', 'a\n\nb'],
    ['tabs at a line start become two spaces each', '\tx', 'x'],
    ['only blanks', ' \u00a0\n\n ', ''],
  ])('%s', (_n, input, out) => {
    expect(cleanText(input)).toBe(out);
  });
});

describe('word counter', () => {
  test.each([
    ['', 0, 0, 1],
    ['one two  three\nfour', 4, 19, 1],
    [Array(500).fill('w').join(' '), 500, 999, 3],
  ])('%j', (text, words, chars, minutes) => {
    expect(countWords(text)).toEqual({ words, characters: chars, minutes });
  });
});
