// Text typed in the real editor with pauses between words: each pause saves,
// and the stored text, the list row and a reopened editor all show exactly
// the typed characters, never an escape or a character reference.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launchBrowser, serveDist, type LaunchedBrowser, type Served, appReady, openApp, storedNotes } from '../../tests/browser';

let server: Served;
let b: LaunchedBrowser;
let page: Page;

beforeAll(async () => {
  server = await serveDist();
  b = await launchBrowser({ locale: 'uk-UA' });
  page = await openApp(b.context, server.url);
});

afterAll(async () => {
  await b?.close();
  await server?.stop();
});

async function storedTexts(): Promise<Record<string, string>> {
  return Object.fromEntries((await storedNotes(page)).map((n) => [n.id, n.text]));
}

const REFERENCE = /&#?[0-9A-Za-z]+;/;

describe('typing with pauses', () => {
  it('saves each pause as typed and shows the same text in the list and after a reload', async () => {
    const before = new Set(Object.keys(await storedTexts()));
    await page.locator('.new-note-btn').first().click();
    await page.waitForSelector('.ed .pm');
    let id = '';
    await expect
      .poll(async () => (id = Object.keys(await storedTexts()).find((x) => !before.has(x)) ?? ''))
      .not.toBe('');
    await page.locator('.ed .pm').click();
    await page.keyboard.type('Покупки ');
    await page.keyboard.press('Enter');

    const saved: string[] = [];
    for (const word of ['milk ', 'and ', '2 ', 'rolls ']) {
      await page.keyboard.type(word);
      // the save timer runs 300 ms after the last key
      await expect.poll(async () => (await storedTexts())[id] ?? '', { timeout: 5_000 }).toMatch(new RegExp(`${word.trim()} $`));
      const text = (await storedTexts())[id];
      expect(text).not.toMatch(REFERENCE);
      saved.push(text);
      const row = page.locator('.nl-row', { hasText: 'Покупки' }).first();
      await expect.poll(() => row.locator('.nl-preview').textContent()).toBe(['milk', 'and', '2', 'rolls'].slice(0, saved.length).join(' '));
    }
    expect(saved[saved.length - 1]).toBe('Покупки \n\nmilk and 2 rolls ');
    // each pause only added to the end of what was stored before
    saved.forEach((t, i) => i && expect(t.startsWith(saved[i - 1])).toBe(true));

    await page.reload();
    await appReady(page);
    await page.locator('.nl-row', { hasText: 'Покупки' }).first().locator('.nl-main').click();
    await page.waitForSelector('.ed .pm');
    await expect.poll(() => page.locator('.ed .pm').innerText()).toMatch(/^Покупки\s*\n+milk and 2 rolls\s*$/);
    // opening the note did not write it again
    expect((await storedTexts())[id]).toBe('Покупки \n\nmilk and 2 rolls ');
  });
});
