// Note links in Chromium: Ctrl+Shift+L puts `[[Title]]` of the picked note in
// place of the selection (or names a new note), and the graph draws each link
// once, without a line from a note to itself.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appReady, launchBrowser, openApp, seedNotes, serveDist, storedNotes, type LaunchedBrowser, type Served } from '../../tests/browser';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;

const NOTES = [
  { id: 'alpha', title: 'Alpha', text: 'see [[Beta]], [[beta|again]] and [[Alpha]] itself' },
  { id: 'beta', title: 'Beta', text: 'back to [[ALPHA]]' },
  { id: 'gamma', title: 'Gamma', text: '[[Beta]] [[Beta]] [[Missing]]' },
  { id: 'work', title: 'Чернетка', text: 'почати тут' },
  { id: 'lone', title: 'Lone', text: 'no links' },
];

const row = (title: string) => page.locator('.note-list .nl-row', { hasText: title }).first();
const textOf = async (id: string) => (await storedNotes(page)).find((n) => n.id === id)?.text;

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser();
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

describe('the note-link picker', () => {
  it('Ctrl+Shift+L inserts [[Title]] of the picked note in place of the selection', async () => {
    await row('Чернетка').click();
    await page.waitForSelector('.ed .pm');
    // select the word "тут" with the keyboard
    await page.locator('.ed .pm').click();
    await page.keyboard.press('End');
    for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+ArrowLeft');
    await page.keyboard.press('Control+Shift+KeyL');
    const dialog = page.getByRole('dialog', { name: 'Посилання на нотатку' });
    const field = dialog.locator('input[name="link-search"]');
    await expect.poll(() => field.inputValue()).toBe('тут');
    await field.fill('bet');
    // notes whose text matches count too; the best title match comes first,
    // the open note is never offered, and no title is "bet" yet
    await expect.poll(() => dialog.locator('.lp-row .lp-title').allTextContents()).toEqual(['Beta', 'Alpha', 'Gamma', 'Створити нотатку «bet»']);
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => textOf('work'), { timeout: 10_000 }).toBe('почати [[Beta]]');
  });

  it('the creating row makes the note in the open note\'s folder and links it', async () => {
    await page.keyboard.press('End');
    await page.keyboard.type(' ');
    await page.keyboard.press('Control+Shift+KeyL');
    const dialog = page.getByRole('dialog', { name: 'Посилання на нотатку' });
    await dialog.locator('input[name="link-search"]').fill('Нова ідея');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => textOf('work'), { timeout: 10_000 }).toBe('почати [[Beta]] [[Нова ідея]]');
    const created = (await storedNotes(page)).filter((n) => n.title === 'Нова ідея');
    expect(created).toHaveLength(1);
  });
});

describe('the link graph', () => {
  it('draws each link once, no self-edge; a click opens the note; Escape closes it', async () => {
    await page.keyboard.press('Control+KeyK');
    await page.keyboard.type('Граф зв');
    await page.locator('.pal-row', { hasText: "Граф зв'язків між нотатками" }).first().click();
    const tool = page.locator('.lg-tool');
    await tool.waitFor();
    const idea = (await storedNotes(page)).find((n) => n.title === 'Нова ідея')!.id;
    const edges = await tool.locator('line.lg-edge').evaluateAll((ls) => ls.map((l) => `${l.getAttribute('data-from')}>${l.getAttribute('data-to')}`));
    expect(edges.sort()).toEqual(['alpha>beta', 'beta>alpha', 'gamma>beta', 'work>beta', `work>${idea}`].sort());
    expect(await tool.locator('[data-graph-summary]').textContent()).toBe("5 нотаток, 5 зв'язків. Зв'язок створює запис [[Назва]] у тексті.");
    // "Lone" has no links: shown only on request
    await tool.locator('input[name="graph-unlinked"]').check();
    await expect.poll(() => tool.locator('.lg-node').count()).toBe(6);
    await tool.locator('.lg-node[data-id="gamma"]').click();
    await expect.poll(() => page.locator('.ed .pm').textContent()).toBe('[[Beta]] [[Beta]] [[Missing]]');
  });

  it('says how to link when nothing is linked', async () => {
    const empty = await launchBrowser();
    try {
      const p = await openApp(empty.context, served.url);
      await p.keyboard.press('Control+KeyK');
      await p.keyboard.type('Граф зв');
      await p.locator('.pal-row', { hasText: "Граф зв'язків між нотатками" }).first().click();
      await expect.poll(() => p.locator('.lg-empty').textContent()).toBe("Зв'язків поки немає. Напишіть у нотатці [[Назва іншої нотатки]], і вона з'явиться тут.");
      await p.keyboard.press('Escape');
      await p.locator('.lg-tool').waitFor({ state: 'detached' });
    } finally {
      await empty.close();
    }
  });
});
