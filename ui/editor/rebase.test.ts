import { describe, expect, test } from 'vitest';
import { diffRegion, rebaseText } from './rebase';

describe('carrying unsaved typing over an outside change', () => {
  test.each([
    ['typed before their insertion', 'one two three', 'one X two three', 'one two three Y', 'one X two three Y'],
    ['typed after their insertion', 'one two three', 'one two three X', 'Y one two three', 'Y one two three X'],
    ['typed after their deletion', 'one two three four', 'one two three four X', 'one four', 'one four X'],
    ['typed right after the word they replaced', 'a b c', 'a bX c', 'a Q c', 'a QX c'],
    ['typed inside the word they replaced', 'a bcd e', 'a bXd e', 'a Q e', 'a XQ e'],
    ['nothing typed', 'a', 'a', 'b', 'b'],
    ['they changed nothing', 'a', 'ab', 'a', 'ab'],
    ['typing deleted a line before their change', 'l1\n\nl2\n\nl3', 'l2\n\nl3', 'l1\n\nl2\n\nl3 end', 'l2\n\nl3 end'],
  ])('%s', (_n, base, mine, theirs, want) => {
    expect(rebaseText(base, mine, theirs)).toBe(want);
  });

  test('a region never splits an emoji', () => {
    const r = diffRegion('a😀b', 'a😃b')!;
    expect(r).toEqual({ from: 1, toA: 3, toB: 3 });
  });
});
