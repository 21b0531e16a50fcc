// Settings › Notifications in Chromium: the status text of each permission
// state, and the test button's notification or refusal.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appReady, launchBrowser, serveDist, type LaunchedBrowser, type Served } from '../../tests/browser';

let web: Served;
let browser: LaunchedBrowser;

// The page sees the permission state named here (the browser itself has granted it).
const permissionAs = (value: string) => `(() => {
  if (${JSON.stringify(value)} === 'unsupported') { delete window.Notification; return; }
  if (${JSON.stringify(value)} === 'real') return;
  Object.defineProperty(window.Notification, 'permission', { get: () => ${JSON.stringify(value)} });
})();`;

const RECORDER = `(() => {
  window.__shown = [];
  const show = ServiceWorkerRegistration.prototype.showNotification;
  ServiceWorkerRegistration.prototype.showNotification = function (title, opts) {
    window.__shown.push({ title, body: opts && opts.body });
    return show.call(this, title, opts);
  };
})();`;

async function openSection(value: string): Promise<Page> {
  const page = await browser.context.newPage();
  await page.addInitScript(permissionAs(value));
  await page.addInitScript(RECORDER);
  await page.goto(web.url);
  await appReady(page);
  await page.getByRole('button', { name: 'Меню профілю' }).click();
  await page.getByRole('menuitem', { name: 'Налаштування' }).click();
  await page.getByRole('dialog', { name: 'Налаштування' }).getByRole('button', { name: 'Сповіщення', exact: true }).first().click();
  return page;
}

beforeAll(async () => {
  web = await serveDist();
  browser = await launchBrowser();
  await browser.context.grantPermissions(['notifications'], { origin: new URL(web.url).origin });
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await web?.stop();
});

describe('Settings › Notifications', () => {
  it.each([
    ['real', 'granted', 'Сповіщення дозволено', 'Пробне сповіщення надіслано'],
    ['denied', 'denied', 'Браузер заблокував сповіщення для цього сайту', 'Браузер не дозволив сповіщення: дозвольте їх у налаштуваннях сайту'],
    ['unsupported', 'unsupported', 'Цей браузер не підтримує системні сповіщення', 'Браузер не дозволив сповіщення: дозвольте їх у налаштуваннях сайту'],
    ['default', 'default', 'Дозвіл ще не надано: натисніть «Надіслати пробне сповіщення»', null],
  ])('permission %s: its status text, and the test button', async (value, state, status, afterTest) => {
    const page = await openSection(value);
    try {
      const line = page.locator('[data-permission]');
      await expect.poll(() => line.getAttribute('data-permission')).toBe(state);
      expect(await line.textContent()).toBe(status);
      await expect.poll(() => page.getByText('Показувати нагадування в нотатці', { exact: true }).count()).toBe(1);
      if (!afterTest) return;
      await page.locator('button[name="test-notification"]').click();
      await expect.poll(() => page.locator('.status-line.notice').textContent()).toBe(afterTest);
      const shown = await page.evaluate(() => (window as unknown as { __shown: unknown[] }).__shown);
      expect(shown).toEqual(state === 'granted' ? [{ title: 'Quelvo Note', body: 'Це пробне сповіщення. Нагадування працюватимуть так само.' }] : []);
    } finally {
      await page.close();
    }
  });
});
