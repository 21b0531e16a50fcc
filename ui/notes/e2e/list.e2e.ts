// The note list over 10,000 stored notes: it shows at once with only a
// window of rows in the document, scrolls to the last note, and the search
// narrows it with escaped, highlighted snippets.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launchBrowser, serveDist, type LaunchedBrowser, type Served, appReady, openApp } from '../../tests/browser';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;
const SHOTS = process.env.QUELVO_SHOTS;
const COUNT = 10_000;

/** Writes the notes with the raw API after a first start has made the database. */
async function seed(count: number): Promise<void> {
  await page.evaluate(
    (count) =>
      new Promise<void>((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction('notes', 'readwrite');
          const store = tx.objectStore('notes');
          const now = Date.now();
          for (let i = 0; i < count; i++) {
            store.put({
              id: `seed-${i}`,
              title: `Нотатка ${i}`,
              text: i === 4242 ? 'Рецепт: <b>борщ</b> & "пампушки"' : `Текст нотатки номер ${i}. ` + 'слово '.repeat(30),
              created: now - i * 60_000,
              updated: now - i * 60_000,
              source: '',
              tags: i % 10 === 0 ? ['десятки'] : [],
              collectionId: 'inbox',
              lang: '',
              pinned: i === 9999,
              archived: false,
              deletedAt: null,
              meta: {},
            });
          }
          tx.oncomplete = () => {
            db.close();
            ok();
          };
          tx.onerror = () => fail(tx.error);
        };
        open.onerror = () => fail(open.error);
      }),
    count,
  );
}

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  page = await openApp(browser.context, served.url);
  await seed(COUNT);
  await page.reload();
  await appReady(page);
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

const rows = () => page.locator('.note-list .nl-row');

describe('note list', () => {
  it('shows 10,000 notes with a bounded number of rows and scrolls to the last', async () => {
    await expect.poll(() => page.locator('.note-list .nl-count').textContent()).toBe('10000 нотаток');
    const inDom = await rows().count();
    expect(inDom).toBeGreaterThan(3);
    expect(inDom).toBeLessThan(40);
    // The pinned note (the oldest) comes first.
    await expect.poll(() => rows().first().locator('.nl-title-text').textContent()).toBe('Нотатка 9999');
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/list-desktop.png` });

    await page.locator('.nl-scroll').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect.poll(async () => page.locator('.nl-row .nl-title-text', { hasText: /^Нотатка 9998$/ }).count()).toBe(1);
    expect(await rows().count()).toBeLessThan(40);

    // Clicking a row opens that note.
    await page.locator('.nl-row', { hasText: 'Нотатка 9998' }).locator('.nl-main').click();
    await expect.poll(() => page.locator('.nl-row.is-current .nl-title-text').textContent()).toBe('Нотатка 9998');
  });

  it('search narrows the list and escapes the matched text in snippets', async () => {
    const field = page.getByRole('searchbox', { name: 'Пошук' });
    await field.fill('борщ');
    await expect.poll(() => page.locator('.note-list .nl-count').textContent()).toBe('1 нотатка');
    const snippet = page.locator('.nl-row .nl-snippet');
    expect(await snippet.locator('mark').textContent()).toBe('борщ');
    // The note's markup arrives as text, never as elements.
    expect(await snippet.locator('b').count()).toBe(0);
    expect(await snippet.textContent()).toContain('<b борщ</b &');

    await field.fill('#десятки');
    await expect.poll(() => page.locator('.note-list .nl-count').textContent()).toBe('1000 нотаток');
    await field.fill('');
  });

  it('"Save as a smart folder…" turns the query into a folder and opens it', async () => {
    const field = page.getByRole('searchbox', { name: 'Пошук' });
    await field.fill('#десятки');
    await page.getByRole('button', { name: 'Фільтри пошуку' }).click();
    await page.locator('.pop-menu .menu-item', { hasText: 'Зберегти як розумну теку…' }).click();
    await page.locator('.dlg-field').fill('Десятки');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.note-list .pane-title h2').textContent()).toBe('Десятки');
    expect(await field.inputValue()).toBe('');
    await expect.poll(() => page.locator('.note-list .nl-count').textContent()).toBe('1000 нотаток');
  });

  it('phone layout: sections and a bounded list', async () => {
    await page.setViewportSize({ width: 390, height: 800 });
    await page.reload();
    await appReady(page);
    // The phone starts on the folders; "Усі нотатки" shows the list.
    await page.locator('.nav-item', { hasText: 'Усі нотатки' }).first().click();
    await expect.poll(() => page.locator('.note-list .nl-section').first().textContent()).toBe('Закріплені');
    expect(await rows().count()).toBeLessThan(40);
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/list-phone.png` });
  });
});
