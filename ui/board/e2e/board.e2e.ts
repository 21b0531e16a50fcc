// The board in the real frame: a new board gets the default status columns,
// cards typed into a column line up after each other, a card dragged with the
// mouse to another column takes that column's status and keeps it after a
// reload, and the arrow buttons and a reorder renumber a column so that no
// two cards share a place. A card whose status names no column stays in sight.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { appReady, launchBrowser, openApp, seedNotes, serveDist, storedNotes, type LaunchedBrowser, type Served } from '../../tests/browser';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;

interface Card {
  id: string;
  title: string;
  collectionId: string;
  meta: { board?: { status?: string; ord?: number } };
}

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1400, height: 860 } });
  page = await openApp(browser.context, served.url);
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

const SHOTS = process.env.QUELVO_SHOTS;
async function shot(name: string): Promise<void> {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

const column = (title: string): Locator => page.locator(`section.board-col[aria-label="${title}"]`);
const cardIn = (col: string, title: string): Locator => column(col).locator('.board-card', { hasText: title });

/** Column title → card titles, as shown. */
async function board(): Promise<Record<string, string[]>> {
  return page.$$eval('section.board-col', (cols) =>
    Object.fromEntries(cols.map((c) => [c.getAttribute('aria-label') ?? '', [...c.querySelectorAll('.board-card-title')].map((t) => t.textContent ?? '')])),
  );
}

async function cards(): Promise<Card[]> {
  return ((await storedNotes(page)) as unknown as Card[]).filter((n) => n.meta?.board || n.title);
}

/** Waits until the stored notes satisfy a condition (writes are asynchronous). */
async function storedUntil(test: (all: Card[]) => boolean): Promise<Card[]> {
  const end = Date.now() + 15_000;
  for (;;) {
    const all = await cards();
    if (test(all) || Date.now() > end) return all;
    await page.waitForTimeout(100);
  }
}

async function openBoard(): Promise<void> {
  await page.locator('.sidebar').getByRole('button', { name: 'Дошка' }).click();
  await page.locator('.board').waitFor();
}

/** Presses the mouse on a card and drags it, in small steps as a hand would, to a point. */
async function dragTo(card: Locator, to: { x: number; y: number }, onColumn = true): Promise<void> {
  const from = (await card.boundingBox())!;
  await page.mouse.move(from.x + from.width / 2, from.y + 12);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2 + 10, from.y + 20, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 12 });
  // Over a column a gap marks the drop place; elsewhere there is none.
  await page.locator('.board-gap').waitFor({ state: onColumn ? 'visible' : 'detached' });
  await page.mouse.up();
}

async function addCards(col: string, titles: string[]): Promise<void> {
  const field = page.getByRole('textbox', { name: `Нова картка в «${col}»` });
  for (const title of titles) {
    await field.fill(title);
    await field.press('Enter');
    await cardIn(col, title).waitFor();
  }
  expect(await field.inputValue()).toBe('');
}

describe('the board', () => {
  let boardId = '';

  it('starts empty, makes a board, takes cards and keeps a dragged card in its new column after a reload', async () => {
    await openBoard();
    await expect(page.getByRole('combobox', { name: 'Дошка' }).inputValue()).resolves.toBe('');
    expect(await page.locator('.board-empty').textContent()).toContain('Створіть теку або нову дошку, і її нотатки стануть картками.');
    expect(await page.locator('.board-select option').allTextContents()).toEqual(['Немає тек']);

    await page.getByRole('button', { name: 'Нова дошка' }).click();
    await page.locator('.dlg-field').fill('Спринт');
    await page.keyboard.press('Enter');
    await column('До виконання').waitFor();
    expect(Object.keys(await board())).toEqual(['До виконання', 'В роботі', 'Готово']);
    boardId = await page.getByRole('combobox', { name: 'Дошка' }).inputValue();

    await addCards('До виконання', ['Перша', 'Друга', 'Третя']);
    const added = await storedUntil((all) => all.length === 3);
    expect(added.map((n) => [n.title, n.collectionId, n.meta.board]).sort()).toEqual([
      ['Друга', boardId, { status: 'todo', ord: 2000 }],
      ['Перша', boardId, { status: 'todo', ord: 1000 }],
      ['Третя', boardId, { status: 'todo', ord: 3000 }],
    ]);

    // A real mouse drag of "Друга" into the empty "В роботі".
    const target = (await column('В роботі').locator('.board-cards').boundingBox())!;
    await dragTo(cardIn('До виконання', 'Друга'), { x: target.x + target.width / 2, y: target.y + target.height / 2 });
    await cardIn('В роботі', 'Друга').waitFor();
    expect(await board()).toEqual({ 'До виконання': ['Перша', 'Третя'], 'В роботі': ['Друга'], 'Готово': [] });
    const moved = await storedUntil((all) => all.some((n) => n.title === 'Друга' && n.meta.board?.status === 'doing'));
    expect(moved.find((n) => n.title === 'Друга')!.meta.board).toEqual({ status: 'doing', ord: 1000 });

    // A drag released outside every column changes nothing.
    const away = (await page.locator('.board-head').boundingBox())!;
    const before = await cards();
    await dragTo(cardIn('До виконання', 'Перша'), { x: away.x + away.width - 20, y: away.y + away.height / 2 }, false);
    expect(await board()).toEqual({ 'До виконання': ['Перша', 'Третя'], 'В роботі': ['Друга'], 'Готово': [] });
    expect(await cards()).toEqual(before);

    // A click opens the card's note in the drawer beside the columns and marks the card.
    await cardIn('В роботі', 'Друга').click();
    // A click is no drag: no drop place is left marked.
    expect(await page.locator('.board-gap').count()).toBe(0);
    await page.locator('.drawer .note-pane').waitFor();
    expect(await cardIn('В роботі', 'Друга').getAttribute('aria-current')).toBe('true');
    await shot('board-drawer');
    await page.keyboard.press('Escape');
    await page.locator('.drawer').waitFor({ state: 'detached' });

    await page.reload();
    await appReady(page);
    await openBoard();
    expect(await page.getByRole('combobox', { name: 'Дошка' }).inputValue()).toBe(boardId);
    expect(await board()).toEqual({ 'До виконання': ['Перша', 'Третя'], 'В роботі': ['Друга'], 'Готово': [] });
  });

  it('renumbers on a reorder and an arrow move so that places stay unique, and shows a card of an unknown status', async () => {
    // As two devices may leave them: a repeated ord, a card without one, a status this device has no column for.
    await seedNotes(page, [
      { id: 'twin', title: 'Близнюк', collectionId: boardId, updated: 1, meta: { board: { status: 'todo', ord: 1000 } } },
      { id: 'loose', title: 'Без місця', collectionId: boardId, updated: 2, meta: { board: { status: 'todo' } } },
      { id: 'lost', title: 'Загублена', collectionId: boardId, meta: { board: { status: 's-elsewhere', ord: 500 } } },
      {
        id: 'face', title: 'Обличчя', collectionId: boardId, tags: ['робота', 'дім', 'план', 'зайвий'], text: '- [x] раз\n  - [ ] два\n* [X] три',
        meta: { board: { status: 'done', ord: 1000 }, remind: { at: new Date(2031, 2, 7, 9, 0).getTime() } },
      },
    ]);
    await page.reload();
    await appReady(page);
    await openBoard();
    expect(await board()).toEqual({
      'Без стовпця': ['Загублена'],
      'До виконання': ['Перша', 'Близнюк', 'Третя', 'Без місця'],
      'В роботі': ['Друга'],
      'Готово': ['Обличчя'],
    });
    await shot('board-no-column');
    // The face: three tags at most, the checklist done of all, the reminder's day and short month.
    const face = cardIn('Готово', 'Обличчя');
    expect(await face.locator('.board-tag').allTextContents()).toEqual(['#робота', '#дім', '#план']);
    expect(await face.locator('.board-check').textContent()).toBe('☑ 2/3');
    expect(await face.locator('.board-remind').textContent()).toMatch(/^⏰ 7 бер/);
    // Cards cannot be put into "No column"; they can only leave it.
    expect(await column('Без стовпця').locator('.board-add').count()).toBe(0);
    expect(await cardIn('До виконання', 'Перша').getByRole('button', { name: 'Ліворуч' }).isDisabled()).toBe(true);

    // "Без місця" dragged onto the upper half of the first card goes first; the column becomes 1000, 2000, 3000, 4000.
    const first = (await cardIn('До виконання', 'Перша').boundingBox())!;
    await dragTo(cardIn('До виконання', 'Без місця'), { x: first.x + first.width / 2, y: first.y + 6 });
    expect((await board())['До виконання']).toEqual(['Без місця', 'Перша', 'Близнюк', 'Третя']);
    const todo = (all: Card[]) => all.filter((n) => n.meta.board?.status === 'todo' || n.id === 'loose');
    const renumbered = await storedUntil((all) => todo(all).every((n) => n.meta.board?.ord !== undefined) && new Set(todo(all).map((n) => n.meta.board!.ord)).size === 4);
    expect(Object.fromEntries(todo(renumbered).map((n) => [n.title, n.meta.board]))).toEqual({
      'Без місця': { status: 'todo', ord: 1000 },
      'Перша': { status: 'todo', ord: 2000 },
      'Близнюк': { status: 'todo', ord: 3000 },
      'Третя': { status: 'todo', ord: 4000 },
    });

    // The arrow puts "Перша" at the end of "В роботі"; the lost card leaves "No column" the same way.
    await cardIn('До виконання', 'Перша').getByRole('button', { name: 'Праворуч' }).click();
    await cardIn('Без стовпця', 'Загублена').getByRole('button', { name: 'Праворуч' }).click();
    await cardIn('До виконання', 'Загублена').waitFor();
    expect(await board()).toEqual({
      'До виконання': ['Без місця', 'Близнюк', 'Третя', 'Загублена'],
      'В роботі': ['Друга', 'Перша'],
      'Готово': ['Обличчя'],
    });
    const after = await storedUntil((all) => all.find((n) => n.id === 'lost')?.meta.board?.status === 'todo');
    const places = (status: string) => after.filter((n) => n.meta.board?.status === status).sort((a, b) => a.meta.board!.ord! - b.meta.board!.ord!);
    expect(places('todo').map((n) => [n.title, n.meta.board!.ord])).toEqual([
      ['Без місця', 1000],
      ['Близнюк', 2000],
      ['Третя', 3000],
      ['Загублена', 4000],
    ]);
    expect(places('doing').map((n) => [n.title, n.meta.board!.ord])).toEqual([
      ['Друга', 1000],
      ['Перша', 2000],
    ]);

    // And a new card still comes last, after every place taken.
    await addCards('Готово', ['Нова']);
    await page.reload();
    await appReady(page);
    await openBoard();
    expect(await board()).toEqual({
      'До виконання': ['Без місця', 'Близнюк', 'Третя', 'Загублена'],
      'В роботі': ['Друга', 'Перша'],
      'Готово': ['Обличчя', 'Нова'],
    });
  });

  it('edits status columns, filters, and in folder mode moves a dropped card into the subfolder', async () => {
    const answer = async (text: string) => {
      await page.locator('.dlg-field').fill(text);
      await page.keyboard.press('Enter');
    };
    await page.getByRole('button', { name: 'Стовпець', exact: true }).click();
    expect(await page.locator('.dlg-title').textContent()).toBe('Назва нового стовпця:');
    await answer('  Перевірка ');
    await column('Перевірка').waitFor();
    await column('Перевірка').getByRole('button', { name: 'Перейменувати стовпець' }).click();
    expect(await page.locator('.dlg-field').inputValue()).toBe('Перевірка');
    await answer('Рев’ю');
    await column('Рев’ю').waitFor();

    // Deleting a status column keeps its notes as they are; its cards show in "No column".
    await column('В роботі').getByRole('button', { name: 'Видалити стовпець' }).click();
    expect(await page.locator('.dlg').textContent()).toContain('Картки (2) не видаляються: вони з’являться в стовпці «Без стовпця».');
    await page.locator('.dlg').getByRole('button', { name: 'Видалити' }).click();
    await column('Без стовпця').waitFor();
    expect(Object.keys(await board())).toEqual(['Без стовпця', 'До виконання', 'Готово', 'Рев’ю']);
    expect((await board())['Без стовпця']).toEqual(['Друга', 'Перша']);
    expect((await cards()).filter((n) => n.meta.board?.status === 'doing').map((n) => n.title).sort()).toEqual(['Друга', 'Перша']);

    // The filter keeps the columns and hides the cards that do not match.
    await page.getByRole('searchbox', { name: 'Фільтр карток' }).fill(' БЛИЗ ');
    expect((await board())['До виконання']).toEqual(['Близнюк']);
    await page.getByRole('searchbox', { name: 'Фільтр карток' }).fill('');

    // Folder mode: no subfolders yet, so every card lies in "No column"; a new column is a subfolder.
    await page.getByRole('button', { name: 'Папки' }).click();
    expect(Object.keys(await board())).toEqual(['Без стовпця']);
    await page.getByRole('button', { name: 'Стовпець', exact: true }).click();
    expect(await page.locator('.dlg-title').textContent()).toBe('Назва нового стовпця (підтеки):');
    await answer('Підтека');
    await column('Підтека').waitFor();
    const sub = (await page.locator('.sidebar [data-folder-row]', { hasText: 'Підтека' }).count()) > 0;
    expect(sub).toBe(true);
    const into = (await column('Підтека').locator('.board-cards').boundingBox())!;
    await dragTo(cardIn('Без стовпця', 'Третя'), { x: into.x + into.width / 2, y: into.y + into.height / 2 });
    await cardIn('Підтека', 'Третя').waitFor();
    const moved = await storedUntil((all) => all.find((n) => n.title === 'Третя')!.collectionId !== boardId);
    const third = moved.find((n) => n.title === 'Третя')!;
    // The card keeps its stored status for status mode.
    expect(third.meta.board).toEqual({ status: 'todo', ord: 1000 });

    await page.reload();
    await appReady(page);
    await openBoard();
    expect(await board()).toMatchObject({ 'Підтека': ['Третя'] });
    await column('Підтека').getByRole('button', { name: 'Видалити стовпець' }).click();
    expect(await page.locator('.dlg').textContent()).toContain('Картки (1) не видаляються: вони піднімуться на рівень вище.');
    await page.locator('.dlg').getByRole('button', { name: 'Видалити' }).click();
    await column('Підтека').waitFor({ state: 'detached' });
    expect(Object.keys(await board())).toEqual(['Без стовпця']);
    expect((await storedUntil((all) => all.find((n) => n.title === 'Третя')!.collectionId === boardId)).find((n) => n.title === 'Третя')!.collectionId).toBe(boardId);
  });

  it('on a phone opens a card full screen, and Back returns to the board', async () => {
    await page.setViewportSize({ width: 390, height: 800 });
    try {
      await page.locator('.phone-layout').waitFor();
      await page.locator('.board').waitFor();
      await cardIn('Без стовпця', 'Третя').click();
      await page.locator('.phone-editor .note-pane').waitFor();
      expect(await page.locator('.board').count()).toBe(0);
      await page.locator('.phone-editor').getByRole('button', { name: 'Назад' }).click();
      await cardIn('Без стовпця', 'Третя').waitFor();
    } finally {
      await page.setViewportSize({ width: 1400, height: 860 });
    }
  });
});
