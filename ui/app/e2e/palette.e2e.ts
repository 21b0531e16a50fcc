// The palette, the global keys and the quick capture in the real frame:
// Ctrl+K by the physical key on a Cyrillic layout, a note found and opened,
// "Go to: Trash" for "go trash", Ctrl+S saying "Збережено", and the start
// parameters opening the capture window and leaving the address.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launchBrowser, serveDist, type LaunchedBrowser, type Served, appReady, openApp } from '../../tests/browser';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;
const SHOTS = process.env.QUELVO_SHOTS;

/** A key press as the browser reports it: the physical code and the typed key differ on a Cyrillic layout. */
async function cdpKey(code: string, key: string, modifiers: number, keyCode: number): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  for (const type of ['rawKeyDown', 'keyUp'] as const)
    await cdp.send('Input.dispatchKeyEvent', { type, code, key, modifiers, windowsVirtualKeyCode: keyCode });
  await cdp.detach();
}
const CTRL = 2;
const ALT = 1;
const SHIFT = 8;

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  page = await openApp(browser.context, served.url);
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

const palette = () => page.getByRole('dialog', { name: 'Командна палітра' });
const title = () => page.getByRole('textbox', { name: 'Заголовок нотатки' });

describe('palette and keys', () => {
  it('Alt+N by its physical key makes a note; Ctrl+K on a Cyrillic layout finds and opens it', async () => {
    await cdpKey('KeyN', 'т', ALT, 78);
    await title().fill('Садовий план');
    await cdpKey('KeyN', 'т', ALT, 78);
    await title().fill('Інша нотатка');

    await cdpKey('KeyK', 'л', CTRL, 75);
    await palette().waitFor();
    await page.keyboard.type('садовий');
    await expect.poll(() => page.locator('.pal-row.is-active .pal-title').textContent()).toBe('Садовий план');
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/palette.png` });
    await page.keyboard.press('Enter');
    await expect.poll(() => palette().count()).toBe(0);
    await expect.poll(() => title().inputValue()).toBe('Садовий план');
    await page.getByRole('button', { name: 'Відомості' }).click();
    await page.getByRole('complementary', { name: 'Відомості' }).getByText('Жодна нотатка ще не посилається на цю через [[Садовий план]]').waitFor();
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/note-pane.png` });
    await page.getByRole('button', { name: 'Закрити панель' }).click();

    // Enter typed before the list is redrawn opens what was typed, not the row shown before
    await cdpKey('KeyK', 'л', CTRL, 75);
    await palette().waitFor();
    await page.keyboard.type('інша');
    await expect.poll(() => page.locator('.pal-row.is-active .pal-title').textContent()).toBe('Інша нотатка');
    await page.keyboard.press('Enter');
    await expect.poll(() => title().inputValue()).toBe('Інша нотатка');
    await cdpKey('KeyK', 'л', CTRL, 75);
    await palette().waitFor();
    await palette().locator('input').evaluate((el: HTMLInputElement) => {
      el.value = 'садовий';
      el.dispatchEvent(new InputEvent('input', { bubbles: true }));
      el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    });
    await expect.poll(() => palette().count()).toBe(0);
    await expect.poll(() => title().inputValue()).toBe('Садовий план');
  });

  it('"go trash" lists "Go to: Trash" alone among the commands; Escape closes', async () => {
    await cdpKey('KeyK', 'л', CTRL, 75);
    await palette().waitFor();
    await page.keyboard.type('перейти кошик');
    expect(await page.locator('.pal-row .pal-title').allTextContents()).toEqual(['Перейти: Кошик']);
    await page.keyboard.press('Escape');
    await expect.poll(() => palette().count()).toBe(0);
  });

  it('in English, "go trash" finds "Go to: Trash" and no other command', async () => {
    const en = await launchBrowser({ locale: 'en-GB' });
    try {
      const p = await openApp(en.context, served.url);
      await p.keyboard.press('Control+KeyK');
      await p.getByRole('dialog', { name: 'Command palette' }).waitFor();
      await p.keyboard.type('go trash');
      expect(await p.locator('.pal-row .pal-title').allTextContents()).toEqual(['Go to: Trash']);
      await p.keyboard.press('Enter');
      await expect.poll(() => p.locator('.note-list .pane-title h2').textContent()).toBe('Trash');
    } finally {
      await en.close();
    }
  });

  it('AltGr+N types and makes no note', async () => {
    const before = await page.locator('.note-list .nl-row').count();
    await cdpKey('KeyN', 'ń', ALT | CTRL, 78);
    await page.waitForTimeout(300);
    expect(await page.locator('.note-list .nl-row').count()).toBe(before);
  });

  it('Ctrl+S says "Збережено" after the writes; Ctrl+Shift+S does not', async () => {
    await title().click();
    await page.keyboard.type(' 2');
    await cdpKey('KeyS', 'ы', CTRL | SHIFT, 83);
    await page.waitForTimeout(200);
    expect(await page.getByText('Збережено', { exact: true }).count()).toBe(0);
    await cdpKey('KeyS', 'ы', CTRL, 83);
    await page.getByText('Збережено', { exact: true }).waitFor();
  });

  it('Alt+Shift+N toggles the capture; the first line becomes a title of at most 120 characters', async () => {
    await cdpKey('KeyN', 'Т', ALT | SHIFT, 78);
    const field = page.getByRole('dialog', { name: 'Швидка нотатка' }).getByRole('textbox', { name: 'Текст нотатки' });
    await field.waitFor();
    await field.fill('ж'.repeat(200) + '\n\n  тіло  ');
    await page.keyboard.press('Control+Shift+Enter');
    await expect.poll(() => title().inputValue()).toBe('ж'.repeat(120));
  });

  it('?capture=1&title=x&text=x opens the capture with one line "x" and drops the query', async () => {
    await page.goto(served.url + '?capture=1&title=x&text=x');
    await appReady(page);
    const field = page.getByRole('dialog', { name: 'Швидка нотатка' }).getByRole('textbox', { name: 'Текст нотатки' });
    await field.waitFor();
    expect(await field.inputValue()).toBe('x');
    expect(new URL(page.url()).search).toBe('');
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/capture.png` });
    await page.keyboard.press('Escape');
    await expect.poll(() => field.count()).toBe(0);
  });
});
