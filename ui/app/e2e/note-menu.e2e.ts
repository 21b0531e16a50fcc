// The note row's menu acts on the row's note even while another note is
// open, and Escape leaves distraction-free mode from inside the text, after
// whatever the editor has open on top (find bar, its menu) has taken it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appReady, launchBrowser, toolbarButton, openApp, serveDist, type LaunchedBrowser, type Served, seedNotes } from '../../tests/browser';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;

const NOTES = [
  { id: 'n-first', title: 'Перша', text: 'альфа бета' },
  { id: 'n-second', title: 'Друга', text: 'гамма дельта' },
];

const row = (title: string) => page.locator('.note-list .nl-row', { hasText: title }).first();
const editorText = () => page.locator('.ed .pm').textContent();
const inFocusMode = () => page.locator('.desk-grid.is-focus').count().then((n) => n === 1);

async function rowMenu(title: string, entry: string): Promise<void> {
  await row(title).click({ button: 'right' });
  await page.locator('.pop-menu .menu-item', { hasText: entry }).first().click();
}

async function openByRow(title: string, text: string): Promise<void> {
  await row(title).click();
  await expect.poll(editorText).toBe(text);
}

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  page = await openApp(browser.context, served.url);
  const now = Date.now();
  await seedNotes(page, NOTES.map((n, i) => ({ ...n, created: now - i * 1000, updated: now - i * 1000 })));
  await page.reload();
  await appReady(page);
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

describe("a row's menu", () => {
  it('"Find and replace…" opens the row\'s note and searches in it', async () => {
    await openByRow('Перша', 'альфа бета');
    await rowMenu('Друга', 'Знайти й замінити…');
    await expect.poll(editorText).toBe('гамма дельта');
    const field = page.locator('input[type="search"].ed-find-input');
    await field.waitFor();
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('дельта');
    await expect.poll(() => page.locator('.ed-find-count').textContent()).toMatch(/1/);
    await page.keyboard.press('Escape');
    await field.waitFor({ state: 'detached' });
  });

  it('"Find and replace…" right after a start waits for the editor to arrive', async () => {
    await page.reload();
    await appReady(page);
    await rowMenu('Перша', 'Знайти й замінити…');
    await expect.poll(editorText).toBe('альфа бета');
    const field = page.locator('input[type="search"].ed-find-input');
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press('Escape');
    await field.waitFor({ state: 'detached' });
  });

  it('"Distraction-free mode" opens the row\'s note in it', async () => {
    await openByRow('Друга', 'гамма дельта');
    await rowMenu('Перша', 'Режим без відволікань');
    await expect.poll(inFocusMode).toBe(true);
    await expect.poll(editorText).toBe('альфа бета');
    await page.keyboard.press('Escape');
    await expect.poll(inFocusMode).toBe(false);
  });
});

describe('entries that open windows', () => {
  it('are offered only with a window behind them: each opens its dialog; the note-link picker is in the palette and the toolbar', async () => {
    await openByRow('Перша', 'альфа бета');
    await row('Перша').click({ button: 'right' });
    const menu = page.locator('.pop-menu');
    await menu.waitFor();
    const labels = await menu.locator('.menu-item').allTextContents();
    expect(labels.join(' | ')).toContain('Знайти й замінити…');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    // sharing, versions and reminders have their windows, and each entry opens one
    for (const [entry, dialog] of [
      ['Поділитися посиланням…', 'Поділитися нотаткою'],
      ['Попередні версії…', 'Попередні версії'],
      ['Нагадати…', 'Нагадування'],
    ]) {
      expect(labels.some((l) => l.includes(entry)), entry).toBe(true);
      await rowMenu('Перша', entry);
      const win = page.getByRole('dialog', { name: dialog });
      await win.waitFor();
      await page.keyboard.press('Escape');
      await win.waitFor({ state: 'detached' });
    }
    await page.keyboard.press('Control+KeyK');
    await page.keyboard.type('посилання на нотатку');
    await page.locator('.pal', { hasText: 'Вставити посилання на нотатку' }).first().waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.ed-toolbar').waitFor();
    expect(await (await toolbarButton(page, 'noteLink')).count()).toBe(1);
  });
});

describe('Escape in distraction-free mode', () => {
  async function enterFocusWithCaretInText(): Promise<void> {
    await rowMenu('Перша', 'Режим без відволікань');
    await expect.poll(inFocusMode).toBe(true);
    await page.locator('.ed .pm').click();
    await page.keyboard.press('End');
  }

  it('leaves it while the caret is in the text, and the text is untouched', async () => {
    await enterFocusWithCaretInText();
    await page.keyboard.press('Escape');
    await expect.poll(inFocusMode).toBe(false);
    // the key selected nothing: typing now adds to the text instead of replacing it
    await page.keyboard.type('!');
    await expect.poll(editorText).toBe('альфа бета!');
    await page.keyboard.press('Backspace');
  });

  it.each([
    ['the find bar', async () => void (await page.keyboard.press('Control+KeyF')), 'input[type="search"].ed-find-input', true],
    ['the editor menu', async () => void (await page.locator('.ed .pm').click({ button: 'right' })), '.ed-menu', false],
    [
      'the find bar while the caret is back in the text',
      async () => {
        await page.keyboard.press('Control+KeyF');
        await page.locator('.ed .pm').click();
      },
      'input[type="search"].ed-find-input',
      false,
    ],
  ])('closes %s first, and a second press leaves the mode', async (_name, open, selector, takesCaret) => {
    await enterFocusWithCaretInText();
    await open();
    await page.locator(selector).waitFor();
    // Escape goes to whatever holds the caret
    if (takesCaret) await expect.poll(() => page.locator(selector).evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press('Escape');
    await page.locator(selector).waitFor({ state: 'detached' });
    expect(await inFocusMode()).toBe(true);
    await page.locator('.ed .pm').click();
    await page.keyboard.press('Escape');
    await expect.poll(inFocusMode).toBe(false);
  });
});
