// Templates through the real menus: a note from a template gets today's date
// in the interface locale, a set makes its folder with the notes in order,
// notes and folders are saved as templates, and switching the module off
// takes every entry away while the stored templates stay.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appReady, launchBrowser, openApp, serveDist, storedNotes, type LaunchedBrowser, type Served } from '../../tests/browser';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;

const SHOTS = process.env.QUELVO_SHOTS;
async function shot(name: string): Promise<void> {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

const SET_ORDER = ['Ідеї', 'Ядро', 'На чому працюватиме', 'Вибір мов і технологій', 'Хостинг та інфраструктура', 'Архітектура', 'Дорожня карта'];
const FROM_TEMPLATE = 'Нова з шаблону…';
const SAVE_AS = 'Зберегти як шаблон';

const two = (n: number) => String(n).padStart(2, '0');
/** Today as a person in Ukraine and one in Britain writes it, worked out without Intl. */
function today(sep: '.' | '/'): string {
  const d = new Date();
  return [two(d.getDate()), two(d.getMonth() + 1), d.getFullYear()].join(sep);
}
function clock(d = new Date()): string {
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

const menu = () => page.locator('.pop-menu');
const menuEntries = async (): Promise<string[]> => {
  await menu().waitFor();
  return (await menu().locator('.menu-item').allTextContents()).map((s) => s.trim());
};
async function closeMenu(): Promise<void> {
  await page.keyboard.press('Escape');
  await menu().waitFor({ state: 'detached' });
}
async function choose(label: string): Promise<void> {
  await menu().locator('.menu-item', { hasText: label }).first().click();
}

const picker = () => page.locator('.tpl-picker');
const pickerRows = () => picker().locator('.tpl-row-name').allTextContents();
const listTitles = () => page.locator('.note-list .nl-row .nl-title-text').allTextContents();
const titleField = () => page.getByRole('textbox', { name: 'Заголовок нотатки' });
const editorText = () => page.locator('.ed .pm').innerText();
const folderRow = (name: string) => page.locator('.sidebar [data-folder-row]', { hasText: name }).first();
const treeNames = () => page.locator('.sidebar [data-folder-row] .folder-name').allTextContents();

/** The sidebar's menu beside "New note". */
async function newNoteMenu(): Promise<string[]> {
  await page.getByRole('button', { name: 'Інші способи створити нотатку' }).click();
  return menuEntries();
}
/** The note list's "More" menu. */
async function listMoreMenu(): Promise<string[]> {
  await page.locator('.note-list').getByRole('button', { name: 'Ще', exact: true }).click();
  return menuEntries();
}
async function folderMenu(name: string): Promise<string[]> {
  await folderRow(name).click({ button: 'right' });
  return menuEntries();
}
async function noteRowMenu(title: string): Promise<string[]> {
  await page.locator('.note-list .nl-row', { hasText: title }).first().click({ button: 'right' });
  return menuEntries();
}
async function paletteTitles(query: string): Promise<string[]> {
  await page.keyboard.press('Control+k');
  await page.locator('.pal-field input').waitFor();
  await page.keyboard.type(query);
  await page.waitForTimeout(150);
  return page.locator('.pal-row .pal-title').allTextContents();
}
async function closePalette(): Promise<void> {
  await page.keyboard.press('Escape');
  await page.locator('.pal').waitFor({ state: 'detached' });
}

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  page = await openApp(browser.context, served.url);
  await page.waitForSelector('.sidebar');
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

describe('templates through the menus', () => {
  it('a note from a template has its placeholders filled with today in the Ukrainian form', async () => {
    // No templates folder until templates are first used.
    expect(await treeNames()).not.toContain('Шаблони');
    expect(await newNoteMenu()).toContain(FROM_TEMPLATE);
    await choose(FROM_TEMPLATE);
    await picker().waitFor();
    expect(await pickerRows()).toEqual(['Щоденник', 'Зустріч', 'Список справ', 'Розробка ПЗ']);
    expect(await picker().locator('[data-template="tpl-dev"] .tpl-row-summary').textContent()).toBe(
      'Набір: 7 нот. · ' + SET_ORDER.join(', '),
    );
    // Create stays off until a template is chosen.
    expect(await picker().getByRole('button', { name: 'Створити' }).isDisabled()).toBe(true);
    const before = clock();
    await picker().locator('.tpl-row', { hasText: 'Зустріч' }).click();
    expect(await picker().getByRole('textbox').getAttribute('placeholder')).toBe('Зустріч');
    await shot('templates-picker');
    await picker().getByRole('button', { name: 'Створити' }).click();
    await picker().waitFor({ state: 'detached' });
    const after = clock();

    const day = today('.');
    await expect.poll(() => titleField().inputValue()).toBe(`Зустріч ${day}`);
    const first = (await editorText()).split('\n')[0]!;
    expect([`Дата: ${day}, ${before}`, `Дата: ${day}, ${after}`]).toContain(first);
    await expect
      .poll(async () => (await storedNotes(page)).find((n) => n.title === `Зустріч ${day}`)?.text.split('\n')[0])
      .toMatch(new RegExp(`^\\*\\*Дата:\\*\\* ${day.replace(/\./g, '\\.')}, \\d\\d:\\d\\d$`));
    // The templates folder now shows in the tree.
    expect(await treeNames()).toContain('Шаблони');
  });

  it('a template set from the list menu creates its folder with the notes in order', async () => {
    expect(await listMoreMenu()).toContain(FROM_TEMPLATE);
    await choose(FROM_TEMPLATE);
    await picker().locator('.tpl-row', { hasText: 'Розробка ПЗ' }).click();
    await picker().getByRole('textbox', { name: 'Назва нової теки (для {{назва}} у шаблоні)' }).fill('Alpha');
    await page.keyboard.press('Enter');
    await picker().waitFor({ state: 'detached' });

    await expect.poll(() => listTitles()).toEqual(SET_ORDER);
    await expect.poll(() => titleField().inputValue()).toBe('Ідеї');
    await shot('templates-set');
    expect((await editorText()).split('\n')[0]).toContain('Alpha');
    expect(await treeNames()).toContain('Alpha');
    await page.reload();
    await appReady(page);
    await folderRow('Alpha').click();
    await expect.poll(() => listTitles()).toEqual(SET_ORDER);
  });

  it('the folder menu and the palette offer it too', async () => {
    const entries = await folderMenu('Alpha');
    expect(entries).toContain(FROM_TEMPLATE);
    expect(entries).toContain(SAVE_AS);
    await choose(FROM_TEMPLATE);
    await picker().locator('.tpl-row', { hasText: 'Список справ' }).click();
    await picker().getByRole('button', { name: 'Створити' }).click();
    await expect.poll(() => titleField().inputValue()).toBe(`Список справ ${today('.')}`);
    await expect.poll(async () => (await listTitles()).length).toBe(8);

    // The templates folder's own menu offers neither.
    const own = await folderMenu('Шаблони');
    expect(own).not.toContain(FROM_TEMPLATE);
    expect(own).not.toContain(SAVE_AS);
    await closeMenu();

    const titles = await paletteTitles('шаблон');
    expect(titles.filter((s) => s === FROM_TEMPLATE)).toHaveLength(1);
    expect(titles).toContain('Керувати шаблонами');
    await page.locator('.pal-row', { hasText: FROM_TEMPLATE }).click();
    await picker().waitFor();
    await page.keyboard.press('Escape');
    await picker().waitFor({ state: 'detached' });
  });

  it('saves a note and a folder as templates', async () => {
    await folderRow('Alpha').click();
    const entries = await noteRowMenu('Ядро');
    expect(entries).toContain(SAVE_AS);
    await choose(SAVE_AS);
    await expect.poll(() => page.locator('.status-line.notice').textContent()).toBe('Збережено в шаблони: «Ядро»');

    await folderMenu('Alpha');
    await choose(SAVE_AS);
    await expect.poll(() => page.locator('.status-line.notice').textContent()).toBe('Збережено набір шаблонів «Alpha»');

    await newNoteMenu();
    await choose(FROM_TEMPLATE);
    await picker().waitFor();
    expect(await pickerRows()).toEqual(['Щоденник', 'Зустріч', 'Список справ', 'Розробка ПЗ', 'Alpha', 'Ядро'].sort(byKind));
    // "Manage templates" shows the folder that holds them.
    await picker().getByRole('button', { name: 'Керувати шаблонами' }).click();
    await picker().waitFor({ state: 'detached' });
    await expect.poll(() => listTitles()).toEqual(expect.arrayContaining(['Ядро', 'Щоденник {{дата}}']));
  });

  it('switched off, the module leaves no entry and no folder behind; the templates stay', async () => {
    const toggle = async () => {
      await page.getByRole('button', { name: 'Меню профілю' }).click();
      await page.getByRole('menuitem', { name: 'Модулі' }).click();
      await page.getByRole('switch', { name: 'Шаблони' }).click();
      await page.keyboard.press('Escape');
    };
    await toggle();
    // The list was showing the templates folder: it moves to a view that still exists.
    expect(await treeNames()).not.toContain('Шаблони');
    await folderRow('Alpha').click();
    const offered = [
      ...(await page.getByRole('button', { name: 'Інші способи створити нотатку' }).count() ? await newNoteMenu().then(async (m) => (await closeMenu(), m)) : []),
      ...(await listMoreMenu().then(async (m) => (await closeMenu(), m))),
      ...(await folderMenu('Alpha').then(async (m) => (await closeMenu(), m))),
      ...(await noteRowMenu('Ідеї').then(async (m) => (await closeMenu(), m))),
      ...(await paletteTitles('шаблон').then(async (m) => (await closePalette(), m))),
    ];
    expect(offered.filter((s) => /шаблон/i.test(s))).toEqual([]);

    await toggle();
    expect(await treeNames()).toContain('Шаблони');
    await listMoreMenu();
    await choose(FROM_TEMPLATE);
    await picker().waitFor();
    expect(await pickerRows()).toContain('Ядро');
    await page.keyboard.press('Escape');
  });
});

describe('in the English interface', () => {
  it('fills the date in the British form and gives the built-ins in English', async () => {
    const en = await launchBrowser({ locale: 'en-GB', viewport: { width: 1280, height: 800 } });
    try {
      page = await openApp(en.context, served.url);
      await page.getByRole('button', { name: 'Other ways to create a note' }).click();
      await choose('New from template…');
      await picker().waitFor();
      expect(await pickerRows()).toEqual(['Diary', 'Meeting', 'To-do list', 'Software development']);
      // By keyboard alone: the first row has the focus, the arrow moves to the
      // second, Enter chooses it and puts the caret in the name field, Enter creates.
      await expect.poll(() => page.evaluate(() => document.activeElement?.textContent ?? '')).toContain('Diary');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      await expect.poll(() => page.evaluate(() => document.activeElement?.tagName)).toBe('INPUT');
      await page.keyboard.press('Enter');
      await picker().waitFor({ state: 'detached' });
      const day = today('/');
      await expect.poll(() => page.getByRole('textbox', { name: 'Note title' }).inputValue()).toBe(`Meeting ${day}`);
      expect((await editorText()).split('\n')[0]).toMatch(new RegExp(`^Date: ${day}, \\d\\d:\\d\\d$`));
      expect((await editorText()).split('\n')).toContain('Agenda');
    } finally {
      await en.close();
    }
  });
});

/** Single templates come before sets in the picker; built-ins before saved ones. */
function byKind(a: string, b: string): number {
  const order = ['Щоденник', 'Зустріч', 'Список справ', 'Ядро', 'Розробка ПЗ', 'Alpha'];
  return order.indexOf(a) - order.indexOf(b);
}
