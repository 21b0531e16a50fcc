// The interface in English for someone who began in Ukrainian: the inbox was
// stored as "Без теки", and every place that names it must still say
// "No folder"; the desktop shell's key list names no
// system it does not run on; the editing bar says Undo and Redo.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appReady, launchBrowser, openApp, serveDist, type LaunchedBrowser, type Served } from '../../tests/browser';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;

// A stand-in for the desktop shell's bridge, present before any page script.
const SHELL = `window.quelvoShell = {
  invoke: (op) => Promise.resolve(op === 'app.version' ? '0.24.1' : op === 'window.isMaximized' ? false : null),
  listen: () => () => {},
};`;

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  page = await openApp(browser.context, served.url);
  // Two notes in the inbox, written in Ukrainian, then the switch to English.
  for (const text of ['Перша', 'Друга']) {
    await page.getByRole('button', { name: 'Нова нотатка (Alt+N)' }).click();
    await page.getByRole('textbox', { name: 'Текст нотатки' }).click();
    await page.keyboard.type(text);
  }
  await page.waitForFunction(() => document.querySelector('.nl-count')?.textContent === '2 нотатки');
  await page.evaluate(() => localStorage.setItem('tavlet.lang', 'en'));
  await page.addInitScript(SHELL);
  await page.reload();
  await appReady(page);
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

describe('English interface', () => {
  it('names the inbox "No folder" in the palette, the folder filter and the move picker', async () => {
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Command palette' });
    await palette.waitFor();
    // The first rows are the notes, each with its folder beside it.
    await expect.poll(async () => (await palette.locator('.pal-side').allTextContents()).slice(0, 2)).toEqual(['No folder', 'No folder']);
    expect(await palette.textContent()).not.toContain('Без теки');
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'Search filters' }).click();
    await page.locator('.pop-menu .menu-item', { hasText: 'Folder' }).first().click();
    await expect.poll(() => page.locator('.pop-menu .menu-item').allTextContents()).toContain('No folder');
    expect((await page.locator('.pop-menu').allTextContents()).join(' ')).not.toContain('Без теки');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');

    await page.locator('.nl-row').first().click();
    await page.getByRole('button', { name: 'Change folder' }).click();
    const picker = page.locator('.folder-picker');
    await expect.poll(() => picker.locator('.folder-picker-name').allTextContents()).toEqual(['No folder']);
    await page.keyboard.press('Escape');
    await picker.waitFor({ state: 'detached' });
  });

  it('names no foreign system in the shell key list, and labels undo and redo', async () => {
    await page.locator('.nl-row').first().click();
    const bar = page.locator('.ed-toolbar').first();
    await expect.poll(() => bar.locator('[data-cmd="undo"], [data-cmd="redo"]').evaluateAll((els) => els.map((e) => e.getAttribute('title')))).toEqual(['Undo', 'Redo']);

    await page.keyboard.press('Control+k');
    await page.keyboard.type('Keyboard shortcuts');
    await page.keyboard.press('Enter');
    const keys = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await keys.waitFor();
    const text = await keys.textContent();
    expect(text).toContain('Ctrl+Alt+N');
    expect(text).toContain('New note from any program');
    expect(text).not.toContain('Windows');
  });
});
