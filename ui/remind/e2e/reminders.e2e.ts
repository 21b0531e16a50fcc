// A reminder set one minute ahead, in Chromium with Playwright's clock: it
// fires once, through the service worker, with the exact texts; after a
// reload, and on a second device that syncs the note, it never fires again.
// Settings › Notifications shows the status text of each permission state.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appReady, launchBrowser, openApp, seedNotes, serveDist, storedNotes, type LaunchedBrowser, type Served } from '../../tests/browser';
import { nudge, startSyncServer, type SyncServer } from '../../tests/sync-server';

let web: Served;
let server: SyncServer;
const browsers: LaunchedBrowser[] = [];

// Every notification the page asks the system for, in this page's life.
const RECORDER = `(() => {
  window.__shown = [];
  const record = (title, opts) => window.__shown.push({ title, body: opts && opts.body, tag: (opts && opts.tag) || '' });
  const show = ServiceWorkerRegistration.prototype.showNotification;
  ServiceWorkerRegistration.prototype.showNotification = function (title, opts) {
    record(title, opts);
    return show.call(this, title, opts);
  };
  const Native = window.Notification;
  if (Native) {
    window.Notification = class extends Native {
      constructor(title, opts) {
        super(title, opts);
        record(title, opts);
      }
    };
  }
})();`;

type Shown = { title: string; body: string; tag: string };
const shown = (p: Page) => p.evaluate(() => (window as unknown as { __shown: Shown[] }).__shown);
const notice = (p: Page) => p.locator('.notice, [role="status"]').filter({ hasText: 'Нагадування:' }).first();

async function device(web: Served, start: number): Promise<{ context: BrowserContext; page: Page }> {
  const b = await launchBrowser();
  browsers.push(b);
  await b.context.grantPermissions(['notifications'], { origin: new URL(web.url).origin });
  await b.context.addInitScript(RECORDER);
  const page = b.context.pages()[0] ?? (await b.context.newPage());
  await page.clock.install({ time: start });
  await page.goto(web.url);
  await appReady(page);
  return { context: b.context, page };
}

async function connect(p: Page): Promise<void> {
  await p.evaluate(([url, token]) => localStorage.setItem('tavlet.sync', JSON.stringify({ url, token, pulled: 0, pushed: 0 })), [server.url, server.key] as const);
  await p.reload();
  await appReady(p);
}

const remindOf = async (p: Page, id: string) => ((await storedNotes(p)).find((n) => n.id === id) as { meta?: { remind?: unknown } } | undefined)?.meta?.remind;

beforeAll(async () => {
  web = await serveDist();
  server = await startSyncServer();
}, 300_000);

afterAll(async () => {
  for (const b of browsers) await b.close();
  await server?.stop();
  await web?.stop();
});

describe('a note reminder', () => {
  it('set a minute ahead fires exactly once; after a reload and on a synced second device never again', { timeout: 240_000 }, async () => {
    // a whole minute, so that the custom time's minute field names it exactly
    const start = Math.ceil(Date.now() / 60_000) * 60_000 + 60_000;
    const a = await device(web, start);
    // written well before: the page's clock runs ahead of the server's, and
    // its edits are stamped with the server's time
    await seedNotes(a.page, [{ id: 'bread', title: 'Купити хліб', text: 'житній', created: start - 600_000, updated: start - 600_000 }]);
    await connect(a.page);

    // the note's menu → the reminder window → a custom time one minute ahead
    await a.page.locator('.note-list .nl-row', { hasText: 'Купити хліб' }).first().click({ button: 'right' });
    await a.page.locator('.pop-menu .menu-item', { hasText: 'Нагадати…' }).first().click();
    const win = a.page.getByRole('dialog', { name: 'Нагадування' });
    await expect.poll(() => win.locator('[data-remind-status]').textContent()).toBe('Нагадаємо про «Купити хліб» сповіщенням.');
    const at = new Date(start + 60_000);
    const hhmm = `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
    await win.locator('input[name="remind-time"]').fill(hhmm);
    await win.locator('input[name="remind-date"]').fill(`${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')}`);
    await win.getByRole('button', { name: 'Зберегти' }).click();
    await expect.poll(() => a.page.getByText(`Нагадаю сьогодні, ${hhmm}`).count()).toBe(1);
    await expect.poll(() => remindOf(a.page, 'bread')).toEqual({ at: start + 60_000 });
    expect(await shown(a.page)).toEqual([]);
    // the open note's orange chip counts down
    await a.page.locator('.note-list .nl-row', { hasText: 'Купити хліб' }).first().click();
    const chip = a.page.locator('[data-remind-chip]');
    await expect.poll(() => chip.textContent()).toBe(`сьогодні, ${hhmm} · через 1 хв`);

    // a minute and a bit later the loop has ticked several times: one notification
    await a.page.clock.fastForward('01:20');
    await expect.poll(() => shown(a.page), { timeout: 20_000 }).toEqual([{ title: 'Quelvo Note: нагадування', body: 'Купити хліб', tag: 'tavlet-remind' }]);
    await expect.poll(() => a.page.getByText('Нагадування: Купити хліб', { exact: true }).count()).toBe(1);
    await expect.poll(() => remindOf(a.page, 'bread')).toEqual({ at: start + 60_000, fired: true });
    await a.page.clock.fastForward('01:00');
    await a.page.waitForTimeout(500);
    expect(await shown(a.page)).toHaveLength(1);
    await expect.poll(() => chip.textContent()).toBe(`сьогодні, ${hhmm} · спрацювало`);

    // a reload: the loop starts again and finds nothing due
    await a.page.reload();
    await appReady(a.page);
    await a.page.clock.fastForward('01:00');
    await a.page.waitForTimeout(500);
    expect(await shown(a.page)).toEqual([]);

    // a second device, its clock past the reminder, receives the fired note
    const b = await device(web, start + 3 * 60_000);
    await connect(b.page);
    await expect
      .poll(
        async () => {
          await nudge(b.page);
          return remindOf(b.page, 'bread');
        },
        { timeout: 30_000, interval: 1000 },
      )
      .toEqual({ at: start + 60_000, fired: true });
    await b.page.clock.fastForward('01:00');
    await b.page.waitForTimeout(500);
    expect(await shown(b.page)).toEqual([]);
    expect(await notice(b.page).count()).toBe(0);
  });
});
