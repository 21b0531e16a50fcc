// The open note's title bar and the pop-up menus in the real frame: the note
// menu is reachable in distraction-free mode, with the list hidden and on the
// phone; pin and star; buttons and toolbar entries that modules add; where
// menus open and how submenus go back; the application menu's heading.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appReady, launchBrowser, openApp, seedNotes, serveDist, type LaunchedBrowser, type Served } from '../../tests/browser';

declare const quelvoModules: { registerModule: typeof import('../../base/modules').registerModule };

let served: Served;
let browser: LaunchedBrowser;
let page: Page;

const T0 = new Date(2024, 0, 5, 10, 0).getTime();
const FOLDER = { id: 'f-bar', name: 'Проєкт', parentId: null, created: T0, updated: T0 };
const NOTE = { id: 'n-bar', title: 'Панель', text: 'текст нотатки', collectionId: FOLDER.id, created: T0, updated: T0, pinned: false, fav: false, deletedAt: null };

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

function storedNote(p: Page, id: string): Promise<Record<string, unknown>> {
  return p.evaluate(
    (id) =>
      new Promise<Record<string, unknown>>((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onsuccess = () => {
          const r = open.result.transaction('notes').objectStore('notes').get(id);
          r.onsuccess = () => {
            open.result.close();
            ok(r.result);
          };
          r.onerror = () => fail(r.error);
        };
        open.onerror = () => fail(open.error);
      }),
    id,
  );
}

async function restart(): Promise<void> {
  await seedFolder(page);
  await seedNotes(page, [NOTE]);
  await page.reload();
  await appReady(page);
}

async function openInFolder(): Promise<void> {
  await page.locator('.folder-name', { hasText: FOLDER.name }).first().click();
  await page.locator(`.nl-row[data-id="${NOTE.id}"]`).click();
  await expect.poll(() => page.locator('.ed .pm').textContent()).toBe(NOTE.text);
}

const menu = () => page.locator('.pop-menu');
const menuLabels = () => menu().locator(':scope > .menu-item .menu-label').allTextContents();
const noteMenuButton = () => page.getByRole('button', { name: 'Меню нотатки' });
const box = async (selector: string) => (await page.locator(selector).first().boundingBox())!;

async function closeMenu(): Promise<void> {
  await page.keyboard.press('Escape');
  await menu().waitFor({ state: 'detached' });
}

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  page = await openApp(browser.context, served.url);
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

describe("the open note's title bar", () => {
  it('opens the note menu with the list hidden and in distraction-free mode', async () => {
    await restart();
    await openInFolder();
    await page.getByRole('button', { name: 'Показати чи сховати список нотаток' }).click();
    await page.locator('.note-list').waitFor({ state: 'detached' });
    await noteMenuButton().click();
    expect(await menuLabels()).toContain('У кошик');
    await menu().locator('.menu-item', { hasText: 'Режим без відволікань' }).click();
    await page.locator('.desk-grid.is-focus').waitFor();
    expect(await page.locator('.sidebar').count()).toBe(0);
    await noteMenuButton().click();
    const focusEntry = menu().getByRole('menuitemcheckbox', { name: 'Режим без відволікань' });
    expect(await focusEntry.getAttribute('aria-checked')).toBe('true');
    await focusEntry.click();
    await page.locator('.desk-grid.is-focus').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Показати чи сховати список нотаток' }).click();
  });

  it('pins and stars the note, and offers neither for a note in the trash', async () => {
    await restart();
    await openInFolder();
    const pin = page.locator('.note-bar [data-button="pin"]');
    const star = page.locator('.note-bar [data-button="star"]');
    expect([await pin.getAttribute('aria-pressed'), await star.getAttribute('aria-pressed')]).toEqual(['false', 'false']);
    await pin.click();
    await star.click();
    await expect.poll(() => pin.getAttribute('aria-pressed')).toBe('true');
    await expect.poll(() => star.getAttribute('aria-pressed')).toBe('true');
    await expect.poll(async () => {
      const n = await storedNote(page, NOTE.id);
      return [n.pinned, n.fav];
    }).toEqual([true, true]);
    await page.locator(`.nl-row[data-id="${NOTE.id}"] svg.nl-pin[role="img"]`).waitFor();

    await noteMenuButton().click();
    await menu().locator('.menu-item', { hasText: 'У кошик' }).click();
    await page.getByRole('button', { name: 'Кошик' }).first().click();
    await page.locator(`.nl-row[data-id="${NOTE.id}"]`).click();
    await page.getByText('Нотатка в кошику. Редагувати можна після відновлення.').waitFor();
    expect(await page.locator('.note-bar [data-button]').count()).toBe(0);
    await noteMenuButton().click();
    expect(await menuLabels()).toEqual(['Відновити', 'Видалити назавжди']);
    await closeMenu();
  });

  it("shows modules' buttons by order, and the toolbar buttons beyond the first two in the note menu", async () => {
    await restart();
    await page.evaluate(() =>
      quelvoModules.registerModule({
        id: 'demo-bar',
        name: 'Демо',
        description: 'Модуль для перевірки',
        version: '1.0.0',
        slots: [],
        setup: (api) => {
          api.addTitleButton({
            id: 'bell',
            label: 'Нагадування',
            icon: 'bell',
            order: 30,
            pressed: () => true,
            run: (n, anchor) => api.notify(`дзвінок: ${n.title} @${anchor.dataset.button}`),
          });
          api.addTitleButton({ id: 'first', label: 'Перша', icon: 'info', order: 5, run: () => undefined });
          api.addTitleButton({ id: 'never', label: 'Ніколи', icon: 'lock', order: 40, when: () => false, run: () => undefined });
          for (const k of [1, 2, 3]) api.addToolbarButton({ id: `b${k}`, label: `Демо ${k}`, icon: 'star', run: () => api.notify(`кнопка ${k}`) });
        },
      }),
    );
    await openInFolder();
    const order = await page.locator('.note-bar [data-button]').evaluateAll((bs) => bs.map((b) => b.getAttribute('data-button')));
    // other features' buttons (the lock) may stand among them
    expect(order.filter((id) => ['first', 'pin', 'star', 'bell', 'never'].includes(id!))).toEqual(['first', 'pin', 'star', 'bell']);
    expect(await page.locator('.note-bar [data-button="bell"]').getAttribute('aria-pressed')).toBe('true');
    await page.locator('.note-bar [data-button="bell"]').click();
    await expect.poll(() => page.locator('.status-line.notice').allTextContents()).toContainEqual(expect.stringContaining('дзвінок: Панель @bell'));

    // the editing bar has the first two module buttons (clean paste and the diary's "Зробити подією"; on a later
    // page when the bar is full), so all three demo buttons go to the note menu
    await noteMenuButton().click();
    const rows = await menu().evaluate((m) =>
      [...m.children].slice(0, 4).map((el) => (el.classList.contains('menu-sep') ? '—' : `${el.querySelector('.menu-label')?.textContent} [${el.querySelector('.menu-tag')?.textContent}]`)),
    );
    expect(rows).toEqual(['Демо 1 [Модуль]', 'Демо 2 [Модуль]', 'Демо 3 [Модуль]', '—']);
    await menu().locator('.menu-item', { hasText: 'Демо 3' }).click();
    await expect.poll(() => page.locator('.status-line.notice').allTextContents()).toContainEqual(expect.stringContaining('кнопка 3'));
  });
});

describe('pop-up menus', () => {
  it('hang from their button, stay 8 px inside the window, and a submenu goes back to its parent', async () => {
    await restart();
    await openInFolder();
    await noteMenuButton().click();
    const button = await box('.note-bar-menu');
    let m = await box('.pop-menu');
    // right-aligned to the button, 8 px below it
    expect(Math.round(m.x + m.width)).toBe(Math.round(button.x + button.width));
    expect(Math.round(m.y)).toBe(Math.round(button.y + button.height + 8));
    const parent = await menuLabels();
    await menu().locator('.menu-item', { hasText: 'Копіювати як…' }).click();
    expect(await menuLabels()).toEqual(['Назад', 'Без форматування', 'Markdown']);
    await menu().locator('.menu-back').click();
    expect(await menuLabels()).toEqual(parent);
    await closeMenu();

    // the application menu opens upwards from the profile button
    await page.getByRole('button', { name: 'Меню профілю' }).click();
    const profile = await box('.profile-btn');
    m = await box('.pop-menu');
    expect(Math.round(m.y + m.height)).toBe(Math.round(profile.y - 8));
    await closeMenu();

    // a window too low for the note menu: it keeps 8 px at both ends and scrolls
    await page.setViewportSize({ width: 1280, height: 360 });
    await noteMenuButton().click();
    m = await box('.pop-menu');
    expect(m.y).toBeGreaterThanOrEqual(8);
    expect(m.y + m.height).toBeLessThanOrEqual(352);
    expect(await menu().evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);
    await closeMenu();
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it("a right click on the list's new-note button offers the ways of creating a note", async () => {
    await restart();
    await page.evaluate(() =>
      quelvoModules.registerModule({
        id: 'demo-new',
        name: 'Демо',
        description: 'Модуль для перевірки',
        version: '1.0.0',
        slots: [],
        setup: (api) => api.addNewNoteSource({ id: 'demo-src', label: 'Демо: нова з шаблону', run: (folder) => api.notify(`джерело: ${folder}`) }),
      }),
    );
    await page.locator('.folder-name', { hasText: FOLDER.name }).first().click();
    await page.locator('.note-list .nl-new').click({ button: 'right' });
    // "New note" first, then the ways that modules offer (the built-in ones among them)
    const labels = await menuLabels();
    expect(labels[0]).toBe('Нова нотатка');
    expect(labels).toContain('Демо: нова з шаблону');
    await menu().locator('.menu-item', { hasText: 'Демо: нова з шаблону' }).click();
    await expect.poll(() => page.locator('.status-line.notice').allTextContents()).toContainEqual(expect.stringContaining(`джерело: ${FOLDER.id}`));
  });
});

describe("the application menu's heading", () => {
  it.each([
    ['the guest by the name it gave', { 'tavlet.profile': JSON.stringify({ name: 'Олена', photo: '' }) }, 'Олена'],
    ['the guest without a name', {}, 'Мій профіль'],
    [
      'a signed-in profile by its e-mail',
      { 'tavlet.profiles': JSON.stringify({ active: 'u1', adopted: true, dbs: { u1: 'tavlet' }, info: { u1: { id: 'u1', email: 'olena@example.com' } } }) },
      'olena@example.com',
    ],
    ['a signed-in profile without a record', { 'tavlet.profiles': JSON.stringify({ active: 'u2', adopted: true, dbs: { u2: 'tavlet' }, info: {} }) }, 'Профіль'],
  ])('names %s', async (_name, stored, heading) => {
    await page.evaluate((stored) => {
      for (const k of ['tavlet.profile', 'tavlet.profiles']) localStorage.removeItem(k);
      for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    }, stored as Record<string, string>);
    await page.reload();
    await appReady(page);
    await page.getByRole('button', { name: 'Меню профілю' }).click();
    expect(await menu().locator('.menu-head').first().textContent()).toBe(heading);
    await menu().locator('.menu-item', { hasText: 'Синхронізація' }).click();
    await page.getByRole('dialog', { name: /Синхронізація/ }).waitFor();
    await page.keyboard.press('Escape');
    await page.evaluate(() => {
      for (const k of ['tavlet.profile', 'tavlet.profiles']) localStorage.removeItem(k);
    });
  });
});

describe('on the phone', () => {
  it('the bar has the way back, named after the folder, "Готово" and the note menu', async () => {
    // a phone from the start, so the folder tree is the first pane
    await page.setViewportSize({ width: 400, height: 760 });
    await restart();
    try {
      // the folder pane has the profile button at its top: its menu opens downwards there
      await page.getByRole('button', { name: 'Меню профілю' }).click();
      const profile = await box('.profile-btn');
      expect(Math.round((await box('.pop-menu')).y)).toBe(Math.round(profile.y + profile.height + 8));
      await closeMenu();

      await page.locator('.folder-name', { hasText: FOLDER.name }).first().click();
      await page.locator(`.nl-row[data-id="${NOTE.id}"]`).click();
      const back = page.locator('.note-bar-back');
      await expect.poll(() => back.textContent()).toBe(FOLDER.name);
      await noteMenuButton().click();
      expect(await menuLabels()).toContain('У кошик');
      await closeMenu();
      await page.getByRole('button', { name: 'Готово' }).click();
      await page.locator('.note-bar').waitFor({ state: 'detached' });
      await page.locator(`.nl-row[data-id="${NOTE.id}"]`).waitFor();
      expect(await page.locator('.nl-row.is-current').count()).toBe(0);

      await page.locator(`.nl-row[data-id="${NOTE.id}"]`).click();
      await back.click();
      await page.locator('.note-bar').waitFor({ state: 'detached' });
      await page.locator('.dock').waitFor();
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });
});
