// Every entry of the note menu, the application menu, the list's new-note
// menu and the palette, and every button of the open note's title bar and
// the editing bar's module buttons, does something that shows: each is used
// from the same starting screen (a note open in a folder), and the screen
// must differ afterwards. An entry whose window does not exist yet is not
// offered at all, so a dead entry here is a fault.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appReady, launchBrowser, openApp, seedNotes, serveDist, type LaunchedBrowser, type Served } from '../../tests/browser';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;
/** Files the page handed to the browser to save, or asked the person to choose, since it loaded: neither shows on the page. */
const downloads = () => page.evaluate(() => (window as unknown as { __saved?: number }).__saved ?? 0);
const pageErrors: string[] = [];

// a fixed past time, so that no "modified" text changes by itself while a case runs
const T0 = new Date(2024, 0, 5, 10, 0).getTime();
const FOLDER = { id: 'f-walk', name: 'Проєкт', parentId: null, created: T0, updated: T0 };
// two spaces, so that cleaning the text has something to clean
const NOTE = {
  id: 'n-walk',
  title: 'Обхід',
  text: 'перший  рядок',
  collectionId: FOLDER.id,
  created: T0,
  updated: T0,
  pinned: false,
  fav: false,
  archived: false,
  deletedAt: null,
  tags: [],
};

function seedFolder(p: Page): Promise<void> {
  return p.evaluate(
    (folder) =>
      new Promise<void>((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('collections', 'readwrite');
          tx.objectStore('collections').put(folder);
          tx.oncomplete = () => {
            open.result.close();
            ok();
          };
          tx.onerror = () => fail(tx.error);
        };
      }),
    FOLDER,
  );
}

/** What a person sees: the page's markup and attributes, field values, without the tooltip layer and focus marks. */
function screen(): Promise<string> {
  return page.evaluate(() => {
    const body = document.body.cloneNode(true) as HTMLElement;
    body.querySelectorAll('.tooltip').forEach((e) => e.remove());
    body.querySelectorAll('.ProseMirror-focused').forEach((e) => e.classList.remove('ProseMirror-focused'));
    const html = document.documentElement;
    const attrs = [...html.attributes].map((a) => `${a.name}=${a.value}`).join(' ');
    const fields = [...document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea')].map((f) => f.value).join('|');
    return `${attrs}\n${fields}\n${body.innerHTML}`;
  });
}

/** The same starting screen for every case: the note open in its folder, the clipboard holding a line of text. */
async function start(): Promise<string> {
  await seedFolder(page);
  await seedNotes(page, [NOTE]);
  await page.reload();
  await appReady(page);
  await page.locator('.sidebar .folder-name', { hasText: FOLDER.name }).click();
  await page.locator(`.nl-row[data-id="${NOTE.id}"]`).click();
  await expect.poll(() => page.locator('.ed .pm').textContent()).toBe('перший  рядок');
  await page.evaluate(() => navigator.clipboard.writeText('вставлений рядок'));
  // settled: two looks half a second apart agree
  let before = await screen();
  for (;;) {
    await page.waitForTimeout(500);
    const now = await screen();
    if (now === before) return now;
    before = now;
  }
}

/**
 * Waits up to 5 s for the screen to differ from `before`; then gives the
 * page's own writes (a note is saved 300 ms after a change) time to land, so
 * that none of them reaches the database after the next case has seeded it.
 */
async function changedFrom(before: string): Promise<boolean> {
  const end = Date.now() + 5000;
  let changed = false;
  while (!changed && Date.now() < end) {
    changed = (await downloads()) > 0 || (await screen()) !== before;
    if (!changed) await page.waitForTimeout(150);
  }
  await page.waitForTimeout(1200);
  return changed;
}

interface Entry {
  label: string;
  submenu: boolean;
}

function menuEntries(): Promise<Entry[]> {
  return page.locator('.pop-menu').evaluate((menu) =>
    [...menu.querySelectorAll(':scope > .menu-item:not(.menu-back)')].map((el) => ({
      label: el.querySelector('.menu-label')?.textContent ?? '',
      submenu: el.getAttribute('aria-haspopup') === 'menu',
    })),
  );
}

async function clickEntry(label: string): Promise<void> {
  const labels = await page.locator('.pop-menu > .menu-item .menu-label').allTextContents();
  const at = labels.indexOf(label);
  expect(at, `"${label}" in ${labels.join(' | ')}`).toBeGreaterThanOrEqual(0);
  await page.locator('.pop-menu > .menu-item').nth(at).click();
}

/** Every path to an entry that runs something: top-level entries, and each entry of each submenu. */
async function menuPaths(open: () => Promise<void>): Promise<string[][]> {
  await start();
  await open();
  await page.locator('.pop-menu').waitFor();
  const paths: string[][] = [];
  for (const e of await menuEntries()) {
    if (!e.submenu) {
      paths.push([e.label]);
      continue;
    }
    await clickEntry(e.label);
    await page.locator('.pop-menu .menu-back').waitFor();
    for (const sub of await menuEntries()) paths.push([e.label, sub.label]);
    await page.locator('.pop-menu .menu-back').click();
    await page.locator('.pop-menu .menu-back').waitFor({ state: 'detached' });
  }
  await page.keyboard.press('Escape');
  await page.locator('.pop-menu').waitFor({ state: 'detached' });
  return paths;
}

/** Uses every path of a menu from the starting screen; returns those that changed nothing. */
async function deadEntries(open: () => Promise<void>): Promise<{ all: string[]; dead: string[] }> {
  const paths = await menuPaths(open);
  const dead: string[] = [];
  for (const path of paths) {
    const before = await start();
    await open();
    for (const label of path) await clickEntry(label);
    if (!(await changedFrom(before))) dead.push(path.join(' › '));
  }
  return { all: paths.map((p) => p.join(' › ')), dead };
}

/** A menu opened and closed with Escape leaves the screen as it was: the comparison sees only real changes. */
async function expectQuietWhenClosed(open: () => Promise<void>, close: () => Promise<void>): Promise<void> {
  const before = await start();
  await open();
  await close();
  await page.waitForTimeout(800);
  expect(await screen()).toBe(before);
}

const noteMenu = async () => page.getByRole('button', { name: 'Меню нотатки' }).click();
const appMenu = async () => page.getByRole('button', { name: 'Меню профілю' }).click();
const newNoteMenu = async () => page.locator('.note-list .nl-new').click({ button: 'right' });
const escapeMenu = async () => {
  await page.locator('.pop-menu').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('.pop-menu').waitFor({ state: 'detached' });
};

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: served.url.replace(/\/$/, '') });
  // A file handed to the browser to save is counted where the page hands it
  // over, whatever the browser's download policy then does with it.
  // So is a file picker the page opens (an import): the system's window shows
  // nowhere in a headless browser.
  await browser.context.addInitScript(() => {
    const count = () => void ((window as unknown as { __saved?: number }).__saved = ((window as unknown as { __saved?: number }).__saved ?? 0) + 1);
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function (this: HTMLAnchorElement) {
      if (this.hasAttribute('download')) count();
      return click.call(this);
    };
    const pick = HTMLInputElement.prototype.click;
    HTMLInputElement.prototype.click = function (this: HTMLInputElement) {
      if (this.type === 'file') count();
      return pick.call(this);
    };
  });
  page = await openApp(browser.context, served.url);
  page.on('pageerror', (err) => pageErrors.push(err.message));
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

describe('every entry does something that shows', () => {
  it('a menu opened and closed again changes nothing, so the comparison is sound', async () => {
    await expectQuietWhenClosed(noteMenu, escapeMenu);
    await expectQuietWhenClosed(appMenu, escapeMenu);
  }, 120_000);

  it.each([
    ['the note menu of the title bar', noteMenu, ['В улюблені', 'Перемістити…', 'Копіювати як… › Markdown', 'У кошик']],
    ['the application menu', appMenu, ['Налаштування', 'Синхронізація', 'Модулі', 'Профіль…', 'Гарячі клавіші', 'Про застосунок']],
    ["the list's new-note menu", newNoteMenu, ['Нова нотатка']],
  ])('%s', async (_name, open, expected) => {
    const { all, dead } = await deadEntries(open);
    for (const e of expected) expect(all).toContain(e);
    expect(dead).toEqual([]);
  }, 600_000);

  it('the palette', async () => {
    await start();
    await page.keyboard.press('Control+KeyK');
    const ids = await page.locator('.pal-row[data-cmd]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-cmd')!));
    await page.keyboard.press('Escape');
    expect(ids).toEqual(expect.arrayContaining(['new-note', 'duplicate', 'go-all', 'theme', 'about', 'modules', 'sync-now']));
    const dead: string[] = [];
    for (const id of ids) {
      const before = await start();
      await page.keyboard.press('Control+KeyK');
      await page.locator(`.pal-row[data-cmd="${id}"]`).click();
      if (!(await changedFrom(before))) dead.push(id);
    }
    expect(dead).toEqual([]);
  }, 600_000);

  it("the open note's title-bar buttons and the editing bar's module buttons", async () => {
    await start();
    const buttons = [
      ...(await page.locator('.note-bar [data-button]').evaluateAll((bs) => bs.map((b) => `.note-bar [data-button="${b.getAttribute('data-button')}"]`))),
      ...(await page.locator('.ed-toolbar [data-cmd^="m-"]').evaluateAll((bs) => bs.map((b) => `.ed-toolbar [data-cmd="${b.getAttribute('data-cmd')}"]`))),
    ];
    expect(buttons).toEqual(expect.arrayContaining(['.note-bar [data-button="pin"]', '.note-bar [data-button="star"]']));
    const dead: string[] = [];
    for (const selector of buttons) {
      const before = await start();
      await page.locator(selector).click();
      if (!(await changedFrom(before))) dead.push(selector);
    }
    expect(dead).toEqual([]);
  }, 600_000);

  it('raised no error in the page', () => {
    expect(pageErrors).toEqual([]);
  });
});
