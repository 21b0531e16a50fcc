import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launchBrowser, serveDist, type LaunchedBrowser, type Served, appReady } from '../../tests/browser';

let server: Served;

beforeAll(async () => {
  server = await serveDist();
});
afterAll(async () => {
  await server?.stop();
});

async function withBrowser(
  fn: (page: Page, b: LaunchedBrowser) => Promise<void>,
  opts: Parameters<typeof launchBrowser>[0] = {},
): Promise<void> {
  const b = await launchBrowser(opts);
  try {
    const page = b.context.pages()[0] ?? (await b.context.newPage());
    await fn(page, b);
  } finally {
    await b.close();
  }
}

describe('layout', () => {
  it('uses the phone layout at 900 px and the desktop layout at 901 px', async () => {
    await withBrowser(
      async (page) => {
        await page.goto(server.url);
        await appReady(page);
        await expect.poll(() => page.locator('.app-root').getAttribute('class')).toContain('phone');
        await expect(page.locator('.dock').isVisible()).resolves.toBe(true);
        await page.setViewportSize({ width: 901, height: 700 });
        await expect.poll(() => page.locator('.app-root').getAttribute('class')).toContain('desk');
        await expect(page.locator('.sidebar').isVisible()).resolves.toBe(true);
        await expect(page.locator('.dock').count()).resolves.toBe(0);
        await page.setViewportSize({ width: 900, height: 700 });
        await expect.poll(() => page.locator('.app-root').getAttribute('class')).toContain('phone');
      },
      { viewport: { width: 900, height: 700 } },
    );
  });

  it('mounts the application for an empty share token, and the shared view for a real one', async () => {
    await withBrowser(async (page) => {
      await page.goto(server.url + '#share=');
      await appReady(page);
      await expect(page.locator('.sidebar').count()).resolves.toBe(1);

      await page.goto(server.url + '?x=1#share=abc123');
      await page.getByRole('alert').waitFor();
      await expect(page.getByRole('heading', { name: 'Нотатку не відкрито' }).count()).resolves.toBe(1);
      await expect(page.locator('.sidebar').count()).resolves.toBe(0);
    });
  });
});

type DialogApi = {
  confirm(m: string, o?: { ok?: string; danger?: boolean }): Promise<boolean>;
  prompt(m: string, initial?: string): Promise<string | undefined>;
  alert(m: string): Promise<void>;
  choice(m: string, c: { value: string; label: string; danger?: boolean }[]): Promise<string | undefined>;
};
declare const quelvoDialogs: DialogApi;
declare const quelvoModules: { registerModule: typeof import('../../base/modules').registerModule };

describe('queued dialogs', () => {
  it('shows requests one after the other, with the focus and key rules', async () => {
    await withBrowser(async (page) => {
      await page.goto(server.url);
      await appReady(page);
      // Focus a field first: it must get the focus back when the queue empties.
      await page.getByRole('button', { name: 'Нова нотатка (Alt+N)' }).click();
      await page.getByRole('textbox', { name: 'Текст нотатки' }).waitFor();
      await page.getByRole('textbox', { name: 'Заголовок нотатки' }).focus();

      await page.evaluate(() => {
        const w = window as unknown as { results: unknown[] };
        w.results = [];
        void quelvoDialogs.confirm('Перше питання? Подробиці').then((v) => w.results.push(['first', v]));
        void quelvoDialogs.confirm('Видалити назавжди?', { danger: true, ok: 'Видалити' }).then((v) => w.results.push(['second', v]));
        void quelvoDialogs.prompt('Назва теки', 'Робота').then((v) => w.results.push(['third', v]));
        void quelvoDialogs.choice('Що зробити?', [
          { value: 'a', label: 'Архівувати' },
          { value: 'd', label: 'Видалити', danger: true },
        ]).then((v) => w.results.push(['fourth', v]));
      });
      const results = () => page.evaluate(() => (window as unknown as { results: unknown[] }).results);
      const dialogs = page.locator('.dlg');

      await expect.poll(() => dialogs.count()).toBe(1);
      await expect(page.locator('.dlg-title').textContent()).resolves.toBe('Перше питання?');
      await expect(page.locator('.dlg-body').textContent()).resolves.toBe('Подробиці');
      // An ordinary confirm focuses its confirming button.
      await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Так');
      await page.keyboard.press('Escape');

      await expect.poll(() => page.locator('.dlg-title').textContent()).toBe('Видалити назавжди?');
      expect(await results()).toEqual([['first', false]]);
      // A danger confirm puts the focus on Cancel, so Enter does not destroy.
      await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Скасувати');
      // Keys outside the dialog are swallowed; Tab stays inside it.
      await page.keyboard.press('Tab');
      await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Видалити');
      await page.keyboard.press('Tab');
      await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Скасувати');
      await page.keyboard.press('Enter');

      await expect.poll(() => page.locator('.dlg-title').textContent()).toBe('Назва теки');
      expect(await results()).toEqual([
        ['first', false],
        ['second', false],
      ]);
      const field = page.locator('.dlg-field');
      await expect(field.evaluate((el: HTMLInputElement) => [document.activeElement === el, el.selectionStart, el.selectionEnd])).resolves.toEqual([
        true,
        0,
        6,
      ]);
      await page.keyboard.type('Особисте');
      await page.keyboard.press('Enter');

      await expect.poll(() => page.locator('.dlg-title').textContent()).toBe('Що зробити?');
      await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Скасувати');
      await page.getByRole('button', { name: 'Видалити' }).click();

      await expect.poll(() => dialogs.count()).toBe(0);
      expect(await results()).toEqual([
        ['first', false],
        ['second', false],
        ['third', 'Особисте'],
        ['fourth', 'd'],
      ]);
      await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLElement | null)?.getAttribute('aria-label'))).toBe(
        'Заголовок нотатки',
      );
    });
  });

  it('Escape in a prompt returns nothing; a backdrop click cancels; an alert closes with its button', async () => {
    await withBrowser(async (page) => {
      await page.goto(server.url);
      await appReady(page);
      const first = page.evaluate(() => quelvoDialogs.prompt('Ім\u2019я?', 'x'));
      await page.locator('.dlg-field').waitFor();
      await page.keyboard.press('Escape');
      expect(await first).toBeUndefined();

      const second = page.evaluate(() => quelvoDialogs.confirm('Точно?'));
      await page.locator('.dlg').waitFor();
      await page.mouse.click(5, 5);
      expect(await second).toBe(false);

      const third = page.evaluate(() => quelvoDialogs.alert('Готово\nФайл записано'));
      await page.getByRole('button', { name: 'Зрозуміло' }).click();
      expect(await third).toBeUndefined();
    });
  });
});

describe('notes survive a reload', () => {
  async function typeNote(page: Page, title: string, text: string): Promise<void> {
    await page.getByRole('button', { name: 'Нова нотатка (Alt+N)' }).click();
    await page.getByRole('textbox', { name: 'Заголовок нотатки' }).fill(title);
    await page.getByRole('textbox', { name: 'Текст нотатки' }).click();
    await page.keyboard.type(text);
  }

  async function expectNote(page: Page, title: string, text: string): Promise<void> {
    // The row's title, whichever list component draws it.
    const row = page.locator('.list-pane').getByText(title, { exact: true });
    await expect.poll(() => row.count()).toBe(1);
    await row.click();
    await expect.poll(() => page.getByRole('textbox', { name: 'Текст нотатки' }).textContent()).toBe(text);
  }

  it('keeps a note created with "Нова нотатка" and typed into', async () => {
    await withBrowser(async (page) => {
      await page.goto(server.url);
      await appReady(page);
      await typeNote(page, 'Покупки', 'Молоко й хліб');
      await page.waitForTimeout(1000);
      await page.reload();
      await appReady(page);
      await expectNote(page, 'Покупки', 'Молоко й хліб');
      await expect(page.locator('.nav-item', { hasText: 'Усі нотатки' }).locator('.nav-count').textContent()).resolves.toBe('1');
    });
  });

  it('keeps the last keystrokes when the page is reloaded at once', async () => {
    await withBrowser(async (page) => {
      await page.goto(server.url);
      await appReady(page);
      await typeNote(page, 'Одразу', 'Останні слова');
      // No pause: the pending save must be flushed when the page hides.
      await page.reload();
      await appReady(page);
      await expectNote(page, 'Одразу', 'Останні слова');
    });
  });
});

describe('a database that cannot be read', () => {
  it('shows the read-failure banner with a reload button and still shows the frame', async () => {
    await withBrowser(async (page) => {
      await page.goto(server.url);
      await appReady(page);
      // A database from a newer build (a higher version) cannot be opened by this one.
      await page.evaluate(
        () =>
          new Promise<void>((resolve, reject) => {
            const del = indexedDB.deleteDatabase('tavlet');
            del.onsuccess = () => {
              const open = indexedDB.open('tavlet', 99);
              open.onsuccess = () => {
                open.result.close();
                resolve();
              };
              open.onerror = () => reject(open.error);
            };
            del.onerror = () => reject(del.error);
          }),
      );
      await page.reload();
      await appReady(page);
      const banner = page.getByRole('alert');
      await expect.poll(() => banner.textContent()).toContain('Не вдалося прочитати нотатки з пристрою');
      await expect(banner.getByRole('button', { name: 'Перезавантажити' }).count()).resolves.toBe(1);
      await expect(page.locator('.sidebar').count()).resolves.toBe(1);
    });
  });
});

describe('modules', () => {
  it('a module switched off in the modules window takes its command, note action and settings block with it', async () => {
    await withBrowser(async (page) => {
      await page.goto(server.url);
      await appReady(page);
      await page.evaluate(() =>
        quelvoModules.registerModule({
          id: 'demo',
          name: 'Демо',
          description: 'Модуль для перевірки',
          version: '1.0.0',
          slots: ['Палітра', 'Меню нотатки'],
          setup: (api) => {
            api.addCommand({ id: 'demo-hello', label: 'Демо: привітатися', run: () => api.notify('Привіт') });
            api.addNoteAction({ label: 'Демо: дія з нотаткою', run: () => api.notify('Дія') });
            api.addSettingsBlock('data', () => 'Блок демо-модуля');
          },
        }),
      );
      await page.getByRole('button', { name: 'Нова нотатка (Alt+N)' }).click();
      await page.getByRole('textbox', { name: 'Заголовок нотатки' }).fill('Перевірка модуля');
      const row = page.locator('.note-list .nl-row', { hasText: 'Перевірка модуля' }).locator('.nl-main');
      const menuLabels = async () => {
        await row.click({ button: 'right' });
        await page.waitForSelector('.pop-menu');
        const labels = await page.locator('.pop-menu .menu-item').allTextContents();
        await page.keyboard.press('Escape');
        await expect.poll(() => page.locator('.pop-menu').count()).toBe(0);
        return labels;
      };
      const paletteTitles = async () => {
        await page.locator('.search-btn').first().click();
        const palette = page.getByRole('dialog', { name: 'Командна палітра' });
        await palette.waitFor();
        await page.keyboard.type('демо');
        const titles = await page.locator('.pal-row .pal-title').allTextContents();
        await page.keyboard.press('Escape');
        await expect.poll(() => palette.count()).toBe(0);
        return titles;
      };

      const dataSection = async () => {
        await page.getByRole('button', { name: 'Меню профілю' }).click();
        await page.getByRole('menuitem', { name: 'Налаштування' }).click();
        await page.locator('.settings-nav').getByRole('button', { name: 'Дані' }).click();
        await expect.poll(() => page.locator('.settings-page-head h2').textContent()).toBe('Дані');
        const text = await page.locator('.settings-page').textContent();
        await page.keyboard.press('Escape');
        await expect.poll(() => page.locator('.settings-page').count()).toBe(0);
        return text ?? '';
      };

      await expect.poll(paletteTitles).toContain('Демо: привітатися');
      expect(await menuLabels()).toContain('Демо: дія з нотаткою');
      expect(await dataSection()).toContain('Блок демо-модуля');

      await page.getByRole('button', { name: 'Меню профілю' }).click();
      await page.getByRole('menuitem', { name: 'Модулі' }).click();
      await page.getByRole('switch', { name: 'Демо' }).click();
      await expect(page.getByRole('switch', { name: 'Демо' }).getAttribute('aria-checked')).resolves.toBe('false');
      await page.keyboard.press('Escape');

      expect(await paletteTitles()).not.toContain('Демо: привітатися');
      expect(await menuLabels()).not.toContain('Демо: дія з нотаткою');
      expect(await dataSection()).not.toContain('Блок демо-модуля');
    });
  });

  it('keeps the board off across restarts and ignores a stored entry for a core module', async () => {
    await withBrowser(async (page) => {
      await page.goto(server.url);
      await appReady(page);
      await page.evaluate(() => localStorage.setItem('tavlet.modules', JSON.stringify({ board: false, sync: false })));
      for (let run = 0; run < 2; run++) {
        await page.reload();
        await appReady(page);
        await page.getByRole('button', { name: 'Меню профілю' }).click();
        await page.getByRole('menuitem', { name: 'Модулі' }).click();
        await expect(page.getByRole('switch', { name: 'Дошка' }).getAttribute('aria-checked')).resolves.toBe('false');
        await expect(page.getByRole('switch', { name: 'Щоденник' }).getAttribute('aria-checked')).resolves.toBe('true');
        // Core modules have no switch at all.
        const sync = page.locator('.mod-row', { hasText: 'Синхронізація' });
        await expect(sync.locator('.tag-strong').textContent()).resolves.toBe('Ядро');
        await expect(sync.getByRole('switch').count()).resolves.toBe(0);
        await page.keyboard.press('Escape');
      }
      // A user switch is stored and survives a restart too.
      await page.getByRole('button', { name: 'Меню профілю' }).click();
      await page.getByRole('menuitem', { name: 'Налаштування' }).click();
      await page.locator('.settings-nav').getByRole('button', { name: 'Модулі' }).click();
      await page.getByRole('switch', { name: 'Дошка' }).click();
      await page.reload();
      await appReady(page);
      expect(JSON.parse((await page.evaluate(() => localStorage.getItem('tavlet.modules')))!)).toMatchObject({ board: true });
    });
  });
});

describe('settings window', () => {
  it('searches its sections and modules, and a result opens its page', async () => {
    await withBrowser(async (page) => {
      await page.goto(server.url);
      await appReady(page);
      await page.evaluate(() => localStorage.setItem('tavlet.modules', JSON.stringify({ board: false })));
      await page.reload();
      await appReady(page);
      await page.getByRole('button', { name: 'Меню профілю' }).click();
      await page.getByRole('menuitem', { name: 'Налаштування' }).click();
      const search = page.getByRole('searchbox', { name: 'Пошук у налаштуваннях' });
      const heading = page.locator('.settings-page-head h2');
      await expect(heading.textContent()).resolves.toBe('Вигляд');

      await search.fill('zip');
      await expect(heading.textContent()).resolves.toBe('Пошук');
      const result = page.locator('.result-btn');
      await expect(result.allTextContents()).resolves.toEqual(['Експорт усіх нотаток (ZIP)Дані']);
      await result.click();
      await expect(heading.textContent()).resolves.toBe('Дані');
      await expect(search.inputValue()).resolves.toBe('');

      // A word of a disabled module's description leads to the Modules section.
      await search.fill('колонках');
      await expect(result.allTextContents()).resolves.toEqual(['ДошкаМодулі']);
      await result.click();
      await expect(heading.textContent()).resolves.toBe('Модулі');

      // An enabled module has its own page.
      await page.locator('.settings-nav').getByRole('button', { name: 'Щоденник' }).click();
      await expect(heading.textContent()).resolves.toBe('Щоденник');
      await page.keyboard.press('Escape');
      await expect.poll(() => page.locator('.settings').count()).toBe(0);
    });
  });
});

describe('language', () => {
  it('switching to English in the settings reloads the page in English', async () => {
    await withBrowser(async (page) => {
      await page.goto(server.url);
      await appReady(page);
      await expect(page.evaluate(() => document.documentElement.lang)).resolves.toBe('uk');
      await page.getByRole('button', { name: 'Меню профілю' }).click();
      await page.getByRole('menuitem', { name: 'Налаштування' }).click();
      await Promise.all([page.waitForEvent('load'), page.getByRole('radio', { name: 'English' }).click()]);
      await appReady(page);
      await expect(page.evaluate(() => document.documentElement.lang)).resolves.toBe('en');
      await expect(page.getByRole('button', { name: 'New note (Alt+N)' }).count()).resolves.toBe(1);
      await expect(page.locator('.nav-item', { hasText: 'All notes' }).count()).resolves.toBe(1);
      await expect(page.getByText('No folders yet').count()).resolves.toBe(1);
    });
  });

  it('follows the web view language when nothing is stored', async () => {
    await withBrowser(
      async (page) => {
        await page.goto(server.url);
        await appReady(page);
        await expect(page.evaluate(() => document.documentElement.lang)).resolves.toBe('en');
        await expect(page.locator('.sidebar').getByRole('button', { name: 'Search' }).count()).resolves.toBe(1);
      },
      { locale: 'ru-RU' },
    );
  });
});
