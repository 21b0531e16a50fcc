import { describe, expect, it } from 'vitest';
import { anchorAt, placeMenu } from './menu';

const VIEW = { width: 1000, height: 600 };
const MENU = { width: 200, height: 300 };

describe('placing a pop-up menu', () => {
  it.each([
    ['hangs down and right from the point', { x: 100, y: 50 }, MENU, { left: 100, top: 50 }],
    ['ends at x with align right', { x: 500, y: 50, align: 'right' as const }, MENU, { left: 300, top: 50 }],
    ['ends at y when opening upwards', { x: 100, y: 500, up: true }, MENU, { left: 100, top: 200 }],
    ['stays 8 px inside the right edge', { x: 950, y: 50 }, MENU, { left: 792, top: 50 }],
    ['stays 8 px inside the bottom edge', { x: 100, y: 500 }, MENU, { left: 100, top: 292 }],
    ['stays 8 px inside the left edge with align right', { x: 120, y: 50, align: 'right' as const }, MENU, { left: 8, top: 50 }],
    ['stays 8 px inside the top edge when opening upwards', { x: 100, y: 100, up: true }, MENU, { left: 100, top: 8 }],
    ['keeps a taller menu 8 px from the top, scrolling', { x: 100, y: 300 }, { width: 200, height: 900 }, { left: 100, top: 8 }],
  ])('%s', (_name, at, menu, want) => {
    const got = placeMenu(at, menu, VIEW);
    expect({ left: got.left, top: got.top }).toEqual(want);
    expect(got.maxHeight).toBe(584);
  });
});

describe('a menu hanging from an element', () => {
  const rect = { left: 40, right: 70, top: 500, bottom: 530 };
  it.each([
    ['below its left edge', {}, { x: 40, y: 538 }],
    ['below its right edge', { align: 'right' as const }, { x: 70, y: 538, align: 'right' }],
    ['above it', { up: true }, { x: 40, y: 492, up: true }],
  ])('opens %s, 8 px away', (_name, opts, want) => {
    expect(anchorAt(rect, opts)).toEqual(want);
  });
});
