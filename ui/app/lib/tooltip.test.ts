import { describe, expect, it } from 'vitest';
import { tipPosition, tipText } from './tooltip';

describe('tooltip text', () => {
  it.each([
    ['tip attribute wins', 'Новий шаблон і не лише', 'Інші способи', '', 'Новий шаблон і не лише'],
    ['label when no tip', null, 'Закрити', '', 'Закрити'],
    ['nothing when the visible text already says it', null, 'Нова нотатка (Alt+N)', '  Нова   нотатка (Alt+N) ', ''],
    ['case does not matter', null, 'Пошук', 'ПОШУК Ctrl K', ''],
    ['nothing to say', null, null, 'Текст', ''],
  ])('%s', (_n, tip, label, visible, expected) => {
    expect(tipText(tip, label, visible)).toBe(expected);
  });
});

describe('tooltip position', () => {
  const win = { width: 1000, height: 700 };
  const size = { width: 120, height: 30 };
  it('sits 8 px below, centred', () => {
    expect(tipPosition({ left: 100, top: 100, width: 40, height: 20 }, size, win)).toEqual({ left: 60, top: 128 });
  });
  it('flips above near the bottom edge', () => {
    expect(tipPosition({ left: 100, top: 660, width: 40, height: 20 }, size, win).top).toBe(660 - 8 - 30);
  });
  it('keeps 8 px from both window edges', () => {
    expect(tipPosition({ left: 0, top: 10, width: 20, height: 20 }, size, win).left).toBe(8);
    expect(tipPosition({ left: 990, top: 10, width: 10, height: 20 }, size, win).left).toBe(1000 - 8 - 120);
  });
});
