import { describe, expect, it } from 'vitest';
import { cycleIndex, splitMessage } from './dialog';

describe('a dialog message splits into title and body', () => {
  it.each([
    ['Видалити нотатку?', 'Видалити нотатку?', ''],
    ['Видалити нотатку? Її можна буде відновити з кошика.', 'Видалити нотатку?', 'Її можна буде відновити з кошика.'],
    ['Не вдалося зберегти\n\n  Диск заповнено', 'Не вдалося зберегти', 'Диск заповнено'],
    ['Рядок один\nЧи рядок два?', 'Рядок один', 'Чи рядок два?'],
    ['Чому? Тому\nщо', 'Чому?', 'Тому\nщо'],
    ['Без розриву й питання', 'Без розриву й питання', ''],
    ['Заголовок?   ', 'Заголовок?   ', ''],
    ['Лише рядок\n   ', 'Лише рядок\n   ', ''],
  ])('%j', (message, title, body) => {
    expect(splitMessage(message)).toEqual({ title, body });
  });
});

describe('Tab cycles through the dialog', () => {
  it.each([
    [0, 3, false, 1],
    [2, 3, false, 0],
    [0, 3, true, 2],
    [-1, 3, false, 0],
    [-1, 3, true, 2],
    [0, 0, false, -1],
  ])('from %i of %i (back %s) → %i', (cur, count, back, next) => {
    expect(cycleIndex(cur, count, back)).toBe(next);
  });
});
