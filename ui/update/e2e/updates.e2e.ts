// The browser road and About against the production build: a page whose
// host now serves another build's version.json offers the update, keeps a
// note typed just before, and comes back without the old worker caches;
// "Later" puts the banner away; the same build under another version number
// offers nothing. About shows the versions (the real sync server's included)
// and the changelogs.
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appReady, launchBrowser, openApp, serveDist, storedNotes, UI_ROOT, type LaunchedBrowser, type Served } from '../../tests/browser';
import { connectAsGuest, startSyncServer, type SyncServer } from '../../tests/sync-server';

const DIST = join(UI_ROOT, 'dist');
const VERSION = readFileSync(join(UI_ROOT, '..', 'VERSION'), 'utf8').trim();
const built = JSON.parse(readFileSync(join(DIST, 'version.json'), 'utf8')) as { version: string; build: string };

const SHOTS = process.env.QUELVO_SHOTS;
let copy: string;
let served: Served;
let browser: LaunchedBrowser;

/** What the host serves as version.json from now on. */
const hostServes = (v: { version?: string; build: string }) => writeFileSync(join(copy, 'version.json'), JSON.stringify(v));
const banner = (p: Page) => p.locator('.upd-banner');

beforeAll(async () => {
  copy = mkdtempSync(join(tmpdir(), 'quelvo-upd-dist-'));
  cpSync(DIST, copy, { recursive: true });
  served = await serveDist(copy);
  browser = await launchBrowser({ locale: 'uk-UA' });
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await served?.stop();
  if (copy) rmSync(copy, { recursive: true, force: true });
});

describe('a newer build on the host', () => {
  it('the build carries its identity in version.json', () => {
    expect(built.version).toBe(VERSION);
    expect(Number.isNaN(Date.parse(built.build))).toBe(false);
  });

  it('shows the banner; "Refresh" keeps a note typed just before and drops the old caches', async () => {
    hostServes({ version: '0.99.0', build: '2099-01-01T00:00:00.000Z' });
    const page = await openApp(browser.context, served.url);
    await expect.poll(() => banner(page).textContent(), { timeout: 20_000 }).toContain('Вийшла нова версія 0.99.0');
    expect(await banner(page).textContent()).toContain('Сторінка оновиться за мить. Нотатки збережуться.');
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/update-banner.png` });

    await page.keyboard.press('Alt+KeyN');
    await page.getByRole('textbox', { name: 'Заголовок нотатки' }).fill('Перед оновленням');
    await page.evaluate(async () => {
      (window as unknown as { beforeUpdate: boolean }).beforeUpdate = true;
      await caches.open('quelvo-stale-test');
    });
    // at once: the title's save is still waiting for its pause in typing
    await banner(page).getByRole('button', { name: 'Оновити', exact: true }).click();

    await expect.poll(() => page.evaluate(() => 'beforeUpdate' in window).catch(() => true), { timeout: 20_000 }).toBe(false);
    await appReady(page);
    expect((await storedNotes(page)).map((n) => n.title)).toContain('Перед оновленням');
    expect(await page.evaluate(() => caches.keys())).not.toContain('quelvo-stale-test');
  });

  it('"Later" puts the banner away for the life of the page', async () => {
    const page = await openApp(browser.context, served.url, { newTab: true });
    await banner(page).waitFor({ timeout: 20_000 });
    await banner(page).getByRole('button', { name: 'Пізніше' }).click();
    await expect.poll(() => banner(page).count()).toBe(0);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.waitForTimeout(1_000);
    expect(await banner(page).count()).toBe(0);
    await page.close();
  });

  it('the same build under another version number offers nothing', async () => {
    hostServes({ version: '9.9.9', build: built.build });
    const page = await browser.context.newPage();
    const asking = page.waitForResponse((r) => r.url().includes('version.json?t='), { timeout: 30_000 });
    await page.goto(served.url);
    await appReady(page);
    const asked = await asking;
    expect(await asked.json()).toEqual({ version: '9.9.9', build: built.build });
    await page.waitForTimeout(500);
    expect(await banner(page).count()).toBe(0);
    await page.close();
  });
});

describe('About', () => {
  let server: SyncServer;
  beforeAll(async () => {
    server = await startSyncServer();
  }, 300_000);
  afterAll(async () => server?.stop());

  it('shows the web version with its release name, the sync server version and the three changelogs', async () => {
    const page = await openApp(browser.context, served.url, { newTab: true });
    await connectAsGuest(page, server);
    // the sync dialog sits on the settings window: close both
    for (let i = 0; i < 3 && (await page.locator('.modal-backdrop').count()) > 0; i++) await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.modal-backdrop').count()).toBe(0);
    const serverVersion = ((await (await fetch(server.url + '/version')).json()) as { version: string }).version;

    await page.getByRole('button', { name: 'Меню профілю' }).click();
    await page.getByRole('menuitem', { name: 'Про застосунок' }).click();
    const about = page.getByRole('dialog', { name: 'Про застосунок' });
    await expect.poll(() => about.locator('[data-version="web"]').textContent()).toMatch(new RegExp(`^v${VERSION.replace(/\./g, '\\.')} «Перон» · збірка `));
    await expect.poll(() => about.locator('[data-version="server"]').textContent(), { timeout: 10_000 }).toBe('v' + serverVersion);
    // a browser has no Windows app
    expect(await about.locator('[data-version="windows"]').count()).toBe(0);

    const tab = (name: string) => about.getByRole('tab', { name });
    expect(await tab('Журнал веб-версії').getAttribute('aria-selected')).toBe('true');
    expect(await about.getByRole('tabpanel').locator('h2').first().textContent()).toContain(VERSION);
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/about.png` });
    await tab('Журнал сервера').click();
    expect(await about.getByRole('tabpanel').locator('h2').first().textContent()).toContain(serverVersion);
    await tab('Журнал Windows').click();
    expect(await about.getByRole('tabpanel').textContent()).toContain(`(веб ${VERSION})`);

    await page.keyboard.press('Escape');
    await expect.poll(() => about.count()).toBe(0);
    await page.close();
  });

  it('Settings › About says the web version updates itself and opens the changelog', async () => {
    const page = await openApp(browser.context, served.url, { newTab: true });
    await page.getByRole('button', { name: 'Меню профілю' }).click();
    await page.getByText('Налаштування', { exact: true }).click();
    const settings = page.getByRole('dialog', { name: 'Налаштування' });
    await settings.getByRole('button', { name: 'Про застосунок', exact: true }).first().click();
    await settings.getByText(`Версія ${VERSION}`, { exact: true }).waitFor();
    await settings.getByText('Веб-версія оновлюється сама: достатньо оновити сторінку').waitFor();
    expect(await settings.locator('button[name="update-action"]').textContent()).toBe('Оновити сторінку');
    await settings.getByRole('button', { name: 'Журнал змін' }).click();
    await page.getByRole('dialog', { name: 'Про застосунок' }).waitFor();
    expect(await settings.count()).toBe(0);
    await page.close();
  });
});
