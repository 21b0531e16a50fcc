import { describe, expect, it } from 'vitest';
import { stepHighlight } from './highlight';

describe('highlight steps', () => {
  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 2],
    [1, 1, 3, 2],
    [0, -1, 3, 0],
    [2, -1, 3, 1],
    [0, 1, 0, 0],
    [5, -1, 3, 2],
  ])('from %i by %i among %i rows: %i', (from, step, rows, to) => {
    expect(stepHighlight(from, step, rows)).toBe(to);
  });
});
