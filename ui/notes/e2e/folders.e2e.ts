// The folder tree in the real frame: "Нова тека" creates a folder and opens
// its window, the folder menu renames and adds a subfolder, a drag moves a
// folder, and everything is still there, in order, after a reload.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launchBrowser, serveDist, type LaunchedBrowser, type Served, appReady, openApp } from '../../tests/browser';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;

const SHOTS = process.env.QUELVO_SHOTS;

async function shot(name: string): Promise<void> {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

/** Names of the tree rows, top to bottom, with their depth in the tree. */
async function treeRows(): Promise<string[]> {
  return page.$$eval('.sidebar [data-folder-row]', (rows) =>
    rows.map((r) => {
      const depth = (r.parentElement?.closest('[role="group"]') ? 1 : 0) + (r.closest('[role="group"] [role="group"]') ? 1 : 0);
      return `${depth}:${r.querySelector('.folder-name')?.textContent ?? ''}`;
    }),
  );
}

async function waitReady(): Promise<void> {
  await appReady(page);
  await page.waitForSelector('.sidebar');
}

async function openFolderMenu(name: string): Promise<void> {
  const row = page.locator('.sidebar [data-folder-row]', { hasText: name }).first();
  await row.click({ button: 'right' });
  await page.waitForSelector('.pop-menu');
}

async function chooseMenu(label: string): Promise<void> {
  await page.locator('.pop-menu .menu-item', { hasText: label }).first().click();
}

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  page = await openApp(browser.context, served.url);
  await page.waitForSelector('.sidebar');
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

describe('folders in the sidebar', () => {
  it('creates, renames, nests, drags and keeps folders across a reload', async () => {
    // "Нова тека" creates the folder and opens its window with the name selected.
    await page.getByRole('button', { name: 'Нова тека' }).click();
    const name = page.locator('#folder-name-field');
    await name.waitFor();
    expect(await name.inputValue()).toBe('Нова тека');
    await page.keyboard.type('Проєкти');
    // The name is applied on every keystroke; a colour and an emoji too.
    await page.locator('.swatch[title="Небо"]').click();
    await shot('folders-edit-window');
    await page.keyboard.press('Escape');
    await page.locator('.icon-win').waitFor({ state: 'detached' });
    expect(await treeRows()).toEqual(['0:Проєкти']);

    // A second root folder, renamed through its menu.
    await page.getByRole('button', { name: 'Нова тека' }).click();
    await page.locator('#folder-name-field').waitFor();
    await page.keyboard.press('Enter');
    await page.locator('.icon-win').waitFor({ state: 'detached' });
    await openFolderMenu('Нова тека');
    await chooseMenu('Редагувати теку…');
    const field = page.locator('#folder-name-field');
    await field.fill('Архів ідей');
    await page.getByRole('button', { name: 'Готово' }).click();
    expect(await treeRows()).toEqual(['0:Архів ідей', '0:Проєкти']);

    // A subfolder of Проєкти through its menu.
    await openFolderMenu('Проєкти');
    await chooseMenu('Нова підтека');
    await page.locator('#folder-name-field').waitFor();
    await page.keyboard.type('Ядро');
    await page.keyboard.press('Enter');
    expect(await treeRows()).toEqual(['0:Архів ідей', '0:Проєкти', '1:Ядро']);

    // Drag Архів ідей below Проєкти (lower part of its row): reorder at the root.
    const from = (await page.locator('[data-folder-row]', { hasText: 'Архів ідей' }).boundingBox())!;
    const to = (await page.locator('[data-folder-row]', { hasText: 'Проєкти' }).boundingBox())!;
    await page.mouse.move(from.x + 40, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 40, from.y + from.height / 2 + 10, { steps: 3 });
    await page.mouse.move(to.x + 40, to.y + to.height * 0.9, { steps: 6 });
    await page.mouse.up();
    expect(await treeRows()).toEqual(['0:Проєкти', '1:Ядро', '0:Архів ідей']);

    // Dragging Проєкти into its own child is refused.
    const p = (await page.locator('[data-folder-row]', { hasText: 'Проєкти' }).boundingBox())!;
    const c = (await page.locator('[data-folder-row]', { hasText: 'Ядро' }).boundingBox())!;
    await page.mouse.move(p.x + 40, p.y + p.height / 2);
    await page.mouse.down();
    await page.mouse.move(c.x + 60, c.y + c.height / 2, { steps: 6 });
    await page.mouse.up();
    expect(await treeRows()).toEqual(['0:Проєкти', '1:Ядро', '0:Архів ідей']);
    await shot('folders-tree');

    await page.reload();
    await waitReady();
    await page.waitForSelector('[data-folder-row]');
    expect(await treeRows()).toEqual(['0:Проєкти', '1:Ядро', '0:Архів ідей']);
    // The colour survived too: the icon of Проєкти is painted in the palette's Sky.
    const stroke = await page.locator('[data-folder-row]', { hasText: 'Проєкти' }).locator('svg.glyph').first().getAttribute('stroke');
    expect(stroke?.toUpperCase()).toMatch(/^#(5E8FD6|86AEE8)$/);
  });

  it('deletes a folder with its contents after the two-way question', async () => {
    await page.locator('[data-folder-row]', { hasText: 'Ядро' }).locator('.folder-main').click();
    await openFolderMenu('Проєкти');
    await chooseMenu('Видалити');
    const box = page.locator('.dlg');
    await box.waitFor();
    expect(await box.textContent()).toContain('підтек: 1');
    await shot('folders-delete-question');
    await page.getByRole('button', { name: 'Теку з умістом' }).click();
    await box.waitFor({ state: 'detached' });
    expect(await treeRows()).toEqual(['0:Архів ідей']);
  });
});

describe('dragging by touch', () => {
  let cdp: Awaited<ReturnType<ReturnType<Page['context']>['newCDPSession']>>;
  async function touch(type: 'touchStart' | 'touchMove' | 'touchEnd', x: number, y: number): Promise<void> {
    cdp ??= await page.context().newCDPSession(page);
    await cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
  }
  async function seedTwo(): Promise<void> {
    for (const name of ['Бета', 'Альфа']) {
      await page.getByRole('button', { name: 'Нова тека' }).click();
      await page.locator('#folder-name-field').waitFor();
      await page.keyboard.type(name);
      await page.keyboard.press('Enter');
    }
  }

  it('moves only after the press is held; a quick swipe does not drag', async () => {
    await seedTwo();
    // Архів ідей keeps the place an earlier drag gave it; unordered folders follow by name.
    expect(await treeRows()).toEqual(['0:Архів ідей', '0:Альфа', '0:Бета']);
    const from = (await page.locator('[data-folder-row]', { hasText: 'Бета' }).boundingBox())!;
    const to = (await page.locator('[data-folder-row]', { hasText: 'Альфа' }).boundingBox())!;
    const fx = from.x + 50;
    const fy = from.y + from.height / 2;
    // A move before 300 ms is a scroll, not a drag.
    await touch('touchStart', fx, fy);
    await touch('touchMove', fx, fy - 20);
    await touch('touchMove', fx, to.y + 3);
    await touch('touchEnd', fx, to.y + 3);
    expect(await treeRows()).toEqual(['0:Архів ідей', '0:Альфа', '0:Бета']);
    // Held for 300 ms, then moved onto the top edge of Альфа: dropped before it.
    await touch('touchStart', fx, fy);
    await page.waitForTimeout(450);
    await touch('touchMove', fx, fy - 6);
    await touch('touchMove', fx, to.y + 4);
    await touch('touchEnd', fx, to.y + 4);
    expect(await treeRows()).toEqual(['0:Архів ідей', '0:Бета', '0:Альфа']);
  });
});

describe('tags in the tag manager', () => {
  async function openManager(): Promise<void> {
    await page.locator('.tag-strip .tag-chip[aria-haspopup="menu"]').click();
    await page.getByRole('button', { name: 'Керувати тегами…' }).click();
    await page.locator('.tag-win').waitFor();
  }
  const rows = () => page.$$eval('.tag-win [data-tag-row] .tag-row', (els) => els.map((e) => `${parseInt((e as HTMLElement).style.paddingLeft, 10)}:${e.querySelector('.tag-name')?.textContent}`));

  it('creates nested tags ahead, colours, renames with its children, and keeps them after a reload', async () => {
    await openManager();
    const field = page.getByPlaceholder('Новий тег (Enter), вкладений: проєкт/ядро');
    await field.fill('#проєкт/ядро');
    await field.press('Enter');
    await page.locator('.tag-colour-row .swatch[title="Лазур"]').click();
    await field.fill('інше');
    await field.press('Enter');
    expect(await rows()).toEqual(['6:інше', '6:проєкт', '22:ядро']);

    await page.locator('[data-tag-row="проєкт"] button[aria-label="Перейменувати або об\'єднати"]').click();
    const prompt = page.locator('.dlg input');
    await prompt.waitFor();
    expect(await prompt.inputValue()).toBe('проєкт');
    await prompt.fill('робота');
    await prompt.press('Enter');
    await page.locator('.dlg').waitFor({ state: 'detached' });
    expect(await rows()).toEqual(['6:інше', '6:робота', '22:ядро']);
    await shot('tags-manager');

    await page.reload();
    await waitReady();
    await openManager();
    expect(await rows()).toEqual(['6:інше', '6:робота', '22:ядро']);
    const dot = await page.locator('[data-tag-row="робота/ядро"] .tag-dot').evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(dot).toBe('rgb(63, 127, 217)');
    await page.keyboard.press('Escape');
    await page.locator('.tag-win').waitFor({ state: 'detached' });
  });
});

describe('the note tag picker', () => {
  /** Types into the open note's tag picker and presses Enter; resolves to the note's tags as shown. */
  async function pickTag(typed: string, atOnce = false): Promise<string[]> {
    await page.locator('.np-add-tag').click();
    const field = page.locator('.tag-win .tag-field');
    await field.waitFor();
    if (atOnce) {
      // the text and Enter in one go, before the list is drawn again for the text
      await field.evaluate((el: HTMLInputElement, text) => {
        el.value = text;
        el.dispatchEvent(new InputEvent('input', { bubbles: true }));
        el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      }, typed);
    } else {
      await field.fill(typed);
      await field.press('Enter');
    }
    await page.keyboard.press('Escape');
    await page.locator('.tag-win').waitFor({ state: 'detached' });
    return page.locator('.np-tag .np-tag-name').allTextContents();
  }

  it('Enter on a tag typed in full picks that tag, not a busier one that contains it', async () => {
    // робота/ядро is carried by a note and робота by none, so by counts робота/ядро comes first.
    // each note gets a title, so the pane is known to show the new one
    const freshNote = async (title: string) => {
      await page.locator('.new-note-btn').first().click();
      await page.waitForSelector('.ed .pm');
      await page.locator('.np-title').fill(title);
      await expect.poll(() => page.locator('.np-title').inputValue()).toBe(title);
      expect(await page.locator('.np-tag').count()).toBe(0);
    };
    await freshNote('Звіт');
    expect(await pickTag('ядро')).toEqual(['#робота/ядро']);
    // робота itself exists too, made ahead in the manager, on no note yet
    await page.locator('.tag-strip .tag-chip[aria-haspopup="menu"]').click();
    await page.getByRole('button', { name: 'Керувати тегами…' }).click();
    const ahead = page.getByPlaceholder('Новий тег (Enter), вкладений: проєкт/ядро');
    await ahead.fill('робота');
    await ahead.press('Enter');
    await page.keyboard.press('Escape');
    await page.locator('.tag-win').waitFor({ state: 'detached' });
    await freshNote('Робоча');
    expect(await pickTag('робота')).toEqual(['#робота']);
    expect(await pickTag('#РОБОТА/ЯДРО')).toEqual(['#робота', '#робота/ядро']);
    await freshNote('Третя');
    expect(await pickTag('робота', true)).toEqual(['#робота']);
  });
});

describe('three levels, an emoji, and both ways of deleting', () => {
  const row = (name: string) => page.locator('.sidebar [data-folder-row]', { hasText: name }).first();

  it('keeps contents one level up, then trashes the rest with its subtree', async () => {
    await page.getByRole('button', { name: 'Нова тека' }).click();
    await page.locator('#folder-name-field').waitFor();
    await page.keyboard.type('Рівень 1');
    await page.keyboard.press('Enter');
    for (const [parent, child] of [
      ['Рівень 1', 'Рівень 2'],
      ['Рівень 2', 'Рівень 3'],
    ]) {
      await openFolderMenu(parent);
      await chooseMenu('Нова підтека');
      await page.locator('#folder-name-field').waitFor();
      await page.keyboard.type(child);
      await page.keyboard.press('Enter');
    }
    const rows = await treeRows();
    expect(rows.slice(rows.indexOf('0:Рівень 1'), rows.indexOf('0:Рівень 1') + 3)).toEqual(['0:Рівень 1', '1:Рівень 2', '2:Рівень 3']);

    // An emoji for Рівень 2, picked by searching for the emoji itself.
    await openFolderMenu('Рівень 2');
    await chooseMenu('Редагувати теку…');
    await page.getByRole('tab', { name: 'Емодзі' }).click();
    await page.locator('.icon-win-search').fill('🎵');
    await page.locator('.icon-cell', { hasText: '🎵' }).first().click();
    await page.getByRole('button', { name: 'Готово' }).click();
    expect(await row('Рівень 2').locator('.glyph-emoji').textContent()).toBe('🎵');

    // A note in Рівень 3 through its menu.
    await openFolderMenu('Рівень 3');
    await chooseMenu('Нова нотатка тут');
    await expect.poll(() => row('Рівень 3').locator('.nav-count').textContent()).toBe('1');
    await expect.poll(() => row('Рівень 1').locator('.nav-count').textContent()).toBe('1');

    // Folder only: Рівень 3 moves up under Рівень 1 with its note.
    await openFolderMenu('Рівень 2');
    await chooseMenu('Видалити');
    await page.getByRole('button', { name: 'Лише теку' }).click();
    await page.locator('.dlg').waitFor({ state: 'detached' });
    const after = await treeRows();
    expect(after.slice(after.indexOf('0:Рівень 1'), after.indexOf('0:Рівень 1') + 2)).toEqual(['0:Рівень 1', '1:Рівень 3']);
    await expect.poll(() => row('Рівень 3').locator('.nav-count').textContent()).toBe('1');
    await expect.poll(() => row('Рівень 1').locator('.nav-count').textContent()).toBe('1');

    // Folder and contents: the subtree goes, the note goes to the trash.
    await openFolderMenu('Рівень 1');
    await chooseMenu('Видалити');
    await page.getByRole('button', { name: 'Теку з умістом' }).click();
    await page.locator('.dlg').waitFor({ state: 'detached' });
    expect((await treeRows()).filter((r) => r.includes('Рівень'))).toEqual([]);
    await expect.poll(() => page.locator('.nav-item', { hasText: 'Кошик' }).locator('.nav-count').textContent()).toBe('1');
  });
});

describe('folders on the phone', () => {
  let cdp: Awaited<ReturnType<ReturnType<Page['context']>['newCDPSession']>>;
  const tree = () => page.locator('.phone-pane[aria-label="Теки"]');
  const row = (name: string) => tree().locator('[data-folder-row]', { hasText: name }).first();
  async function phoneRows(): Promise<string[]> {
    return tree().locator('[data-folder-row]').evaluateAll((rows) =>
      rows.map((r) => `${r.parentElement?.closest('[role="group"]') ? 1 : 0}:${r.querySelector('.folder-name')?.textContent ?? ''}`),
    );
  }
  /** Presses a folder row with a finger for 700 ms without moving. */
  async function longPress(name: string): Promise<void> {
    cdp ??= await page.context().newCDPSession(page);
    const box = (await row(name).boundingBox())!;
    const at = [{ x: box.x + 60, y: box.y + box.height / 2 }];
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at });
    await page.waitForTimeout(700);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }
  async function menuByLongPress(name: string, entry: string): Promise<void> {
    await longPress(name);
    await page.locator('.pop-menu').waitFor();
    // the press only opened the menu: the folder screen is still there
    expect(await tree().count()).toBe(1);
    await chooseMenu(entry);
  }

  it('creates, renames, recolours, moves and deletes folders once some exist', async () => {
    await page.setViewportSize({ width: 390, height: 800 });
    await page.reload();
    await appReady(page);
    await tree().waitFor();
    expect(await phoneRows()).toEqual(['0:Архів ідей', '0:Бета', '0:Альфа']);

    // "Нова тека" on the folder screen, beside its heading.
    await tree().getByRole('button', { name: 'Нова тека' }).click();
    await page.locator('#folder-name-field').waitFor();
    await page.keyboard.type('Телефон');
    await page.keyboard.press('Enter');
    await page.locator('.icon-win').waitFor({ state: 'detached' });
    expect(await phoneRows()).toContain('0:Телефон');

    // A long press opens the folder's menu: rename and recolour.
    await menuByLongPress('Телефон', 'Редагувати теку…');
    await page.locator('#folder-name-field').fill('Мобільне');
    await page.locator('.swatch[title="Мох"]').click();
    await page.getByRole('button', { name: 'Готово' }).click();
    await page.locator('.icon-win').waitFor({ state: 'detached' });
    const stroke = await row('Мобільне').locator('svg.glyph').first().getAttribute('stroke');
    expect(stroke?.toUpperCase()).toMatch(/^#(6F9A5F|98BC86)$/);

    // Move it into Альфа.
    await menuByLongPress('Мобільне', 'Перемістити…');
    await page.locator('.folder-picker-row', { hasText: 'Альфа' }).click();
    await page.locator('.folder-picker').waitFor({ state: 'detached' });
    expect(await phoneRows()).toEqual(['0:Архів ідей', '0:Бета', '0:Альфа', '1:Мобільне']);

    // Delete the empty folder.
    await menuByLongPress('Мобільне', 'Видалити');
    await page.locator('.dlg').waitFor();
    await page.locator('.dlg-actions .btn', { hasText: 'Видалити' }).click();
    await page.locator('.dlg').waitFor({ state: 'detached' });
    expect(await phoneRows()).toEqual(['0:Архів ідей', '0:Бета', '0:Альфа']);

    // A short tap still opens the folder.
    const box = (await row('Бета').boundingBox())!;
    const at = [{ x: box.x + 60, y: box.y + box.height / 2 }];
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await expect.poll(() => page.locator('.note-list .pane-title h2').textContent()).toBe('Бета');
  });
});
