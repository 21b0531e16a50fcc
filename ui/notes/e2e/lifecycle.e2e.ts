// A note's life through the real list: made with "Нова нотатка", trashed from
// the row menu, restored, deleted for ever behind the question (leaving a
// tombstone), and a bulk tag over a Ctrl/Shift-click selection. Every step is
// read back after a reload, from the screen and from IndexedDB.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launchBrowser, serveDist, type LaunchedBrowser, type Served, appReady } from '../../tests/browser';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;

interface StoredNote {
  id: string;
  text: string;
  tags: string[];
  deletedAt: number | null;
}

async function ready(): Promise<void> {
  await appReady(page);
  await page.waitForSelector('.note-list');
}

async function reload(): Promise<void> {
  await page.reload();
  await ready();
}

/** Every record of a store of the app's database, read with the raw API. */
function readStore<T>(name: 'notes' | 'tombstones'): Promise<T[]> {
  return page.evaluate(
    (name) =>
      new Promise<T[]>((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const req = db.transaction(name, 'readonly').objectStore(name).getAll();
          req.onsuccess = () => {
            db.close();
            ok(req.result as T[]);
          };
          req.onerror = () => fail(req.error);
        };
      }),
    name,
  );
}

const notes = () => readStore<StoredNote>('notes');
const row = (text: string) => page.locator('.note-list .nl-row', { hasText: text });

async function openView(name: string): Promise<void> {
  await page.locator('.sidebar .nav-item', { hasText: name }).first().click();
  await expect.poll(() => page.locator('.note-list .pane-title h2').textContent()).toBe(name);
}

/** Makes a note through the list's button and types its text into the editor. */
async function createNote(text: string): Promise<void> {
  const before = (await notes()).length;
  await page.getByRole('button', { name: 'Нова нотатка', exact: true }).click();
  const editor = page.locator('.pm[contenteditable="true"]').first();
  await editor.waitFor();
  await expect.poll(() => editor.evaluate((el) => el === document.activeElement || el.contains(document.activeElement))).toBe(true);
  await page.keyboard.type(text);
  await expect.poll(async () => (await notes()).filter((n) => n.text.includes(text)).length, { timeout: 15_000 }).toBe(1);
  expect((await notes()).length).toBe(before + 1);
}

async function rowMenu(text: string, label: string): Promise<void> {
  await row(text).locator('.nl-main').click({ button: 'right' });
  await page.waitForSelector('.pop-menu');
  await page.locator('.pop-menu .menu-item', { hasText: label }).first().click();
}

/** Ids of the list's rows in list order (rows are placed absolutely in a window). */
function rowIds(): Promise<string[]> {
  return page.$$eval('.note-list .nl-row', (els) =>
    els
      .map((e) => ({ id: e.getAttribute('data-id') ?? '', top: parseFloat((e as HTMLElement).style.top) }))
      .sort((a, b) => a.top - b.top)
      .map((r) => r.id),
  );
}

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1280, height: 800 }, pagesAhead: false });
  page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.goto(served.url);
  await ready();
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

describe('a note from creation to deletion for ever', () => {
  const texts = ['Яблуня в саду', 'Список покупок', 'Чернетка листа'];

  it('trashes, restores and deletes for ever, each step kept across a reload', async () => {
    for (const text of texts) await createNote(text);
    await reload();
    await openView('Усі нотатки');
    for (const text of texts) await expect.poll(() => row(text).count()).toBe(1);
    const victim = (await notes()).find((n) => n.text.includes('Список покупок'))!;

    await rowMenu('Список покупок', 'У кошик');
    await expect.poll(() => row('Список покупок').count()).toBe(0);
    const deletedAt = async () => (await notes()).find((n) => n.id === victim.id)?.deletedAt;
    await expect.poll(deletedAt).toBeTypeOf('number');
    await reload();
    await openView('Усі нотатки');
    await expect.poll(() => row('Яблуня в саду').count()).toBe(1);
    expect(await row('Список покупок').count()).toBe(0);
    await openView('Кошик');
    await expect.poll(() => row('Список покупок').count()).toBe(1);

    await rowMenu('Список покупок', 'Відновити');
    await expect.poll(() => row('Список покупок').count()).toBe(0);
    await expect.poll(deletedAt).toBeNull();
    await reload();
    await openView('Усі нотатки');
    await expect.poll(() => row('Список покупок').count()).toBe(1);

    await rowMenu('Список покупок', 'У кошик');
    await openView('Кошик');
    await expect.poll(() => row('Список покупок').count()).toBe(1);
    await rowMenu('Список покупок', 'Видалити назавжди');
    const dialog = page.locator('.dlg');
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain('Видалити нотатку назавжди?');
    await dialog.locator('button.btn-danger', { hasText: 'Видалити' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => row('Список покупок').count()).toBe(0);

    await reload();
    for (const view of ['Усі нотатки', 'Кошик', 'Архів']) {
      await openView(view);
      expect(await row('Список покупок').count()).toBe(0);
    }
    await openView('Усі нотатки');
    await expect.poll(() => row('Чернетка листа').count()).toBe(1);
    const stored = await notes();
    expect(stored.map((n) => n.id)).not.toContain(victim.id);
    expect(stored).toHaveLength(2);
    const tombs = await readStore<{ id: string; kind: string; at: number }>('tombstones');
    expect(tombs.filter((t) => t.id === victim.id).map((t) => t.kind)).toEqual(['note']);
  }, 120_000);
});

describe('bulk tagging a Ctrl/Shift-click selection', () => {
  it('tags exactly the four selected notes, kept across a reload', async () => {
    for (const text of ['Рецепт борщу', 'Нотатки зустрічі', 'Ідеї на вихідні']) await createNote(text);
    await reload();
    await openView('Усі нотатки');
    await expect.poll(async () => (await rowIds()).length).toBe(5);
    const ids = await rowIds();

    // The open note joins a Ctrl-click selection, so open the second row first:
    // Ctrl on the first then gives rows 1-2, Shift on the fourth adds 3-4.
    await page.locator(`.nl-row[data-id="${ids[1]}"] .nl-main`).click();
    await expect.poll(() => page.locator('.nl-row.is-current').getAttribute('data-id')).toBe(ids[1]);
    await page.locator(`.nl-row[data-id="${ids[0]}"] .nl-main`).click({ modifiers: ['Control'] });
    const bar = page.locator('.selection-bar');
    await bar.waitFor();
    await expect.poll(() => bar.locator('.selection-count').textContent()).toBe('Вибрано: 2');
    await page.locator(`.nl-row[data-id="${ids[3]}"] .nl-main`).click({ modifiers: ['Shift'] });
    await expect.poll(() => bar.locator('.selection-count').textContent()).toBe('Вибрано: 4');
    expect(await page.locator('.nl-row.is-selected').count()).toBe(4);

    await bar.getByRole('button', { name: 'Тег', exact: true }).click();
    await page.locator('.pop-menu .menu-item', { hasText: 'Новий тег…' }).click();
    const field = page.locator('.dlg .dlg-field');
    await field.waitFor();
    await field.fill('проєкт/ядро');
    await field.press('Enter');
    await page.locator('.dlg').waitFor({ state: 'detached' });
    await bar.waitFor({ state: 'detached' });

    const tagged = async () =>
      (await notes())
        .filter((n) => n.tags.includes('проєкт/ядро'))
        .map((n) => n.id)
        .sort();
    const want = ids.slice(0, 4).sort();
    await expect.poll(tagged, { timeout: 15_000 }).toEqual(want);
    await reload();
    expect(await tagged()).toEqual(want);
    const untagged = (await notes()).filter((n) => !n.tags.includes('проєкт/ядро'));
    expect(untagged.map((n) => n.id)).toEqual([ids[4]]);
    expect(untagged[0].tags).toEqual([]);
  }, 120_000);
});
