// What the sync dialog and the phone's sync pill tell a person, against the
// real server: a mistyped master key is called wrong (it never was valid),
// the data check counts the folders the person made, and the pill neither
// hides the tag strip nor calls a device without a server "offline".
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appReady, launchBrowser, openApp, serveDist, type Served } from '../../tests/browser';
import { startSyncServer, type SyncServer } from '../../tests/sync-server';

let served: Served;
let server: SyncServer;

beforeAll(async () => {
  [served, server] = await Promise.all([serveDist(), startSyncServer()]);
});

afterAll(async () => {
  await served?.stop();
  await server?.stop();
});

/** Writes collection records where the application keeps them; a reload reads them. */
async function putCollections(page: Page, records: object[]): Promise<void> {
  await page.evaluate(
    (recs) =>
      new Promise<void>((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('collections', 'readwrite');
          for (const r of recs) tx.objectStore('collections').put(r);
          tx.oncomplete = () => {
            open.result.close();
            ok();
          };
          tx.onerror = () => fail(tx.error);
        };
      }),
    records,
  );
}

const col = (id: string, name: string, parentId: string | null = null) => ({ id, name, parentId, created: 1, updated: 1 });

describe('sync dialog', () => {
  it('calls a mistyped master key wrong, then counts only the folders a person made', async () => {
    const b = await launchBrowser({ locale: 'en-US' });
    try {
      const page = await openApp(b.context, served.url);
      // Two folders of the person's, beside the inbox, a tag's colour record
      // and a calendar group, which are collections too.
      await putCollections(page, [
        col('work', 'Work'),
        col('home', 'Home', 'work'),
        col('__tags', '__tags'),
        col('tag:plans', 'plans', '__tags'),
        col('__dgroups', 'Calendar groups'),
        col('dg:work', 'Work', '__dgroups'),
      ]);
      await page.reload();
      await appReady(page);
      await page.getByRole('button', { name: 'New note (Alt+N)' }).click();
      await page.getByRole('textbox', { name: 'Note text' }).click();
      await page.keyboard.type('Shopping list');

      await page.keyboard.press('Control+k');
      await page.keyboard.type('Sync: settings');
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('dialog', { name: 'Sync' });
      const line = dialog.locator('[data-sync-status]');
      await dialog.locator('input[name="sync-url"]').fill(server.url);
      await dialog.locator('input[name="sync-token"]').fill(server.key + '-typo');
      await dialog.locator('button[name="sync-connect"]').click();
      await expect.poll(() => dialog.getByRole('alert').textContent(), { timeout: 20_000 }).toBe('Invalid key');
      expect(await page.evaluate(() => localStorage.getItem('tavlet.sync'))).toBeNull();

      await dialog.locator('input[name="sync-token"]').fill(server.key);
      await dialog.locator('button[name="sync-connect"]').click();
      await expect.poll(() => line.getAttribute('data-sync-status'), { timeout: 20_000 }).toBe('idle');
      await dialog.locator('button[name="sync-now"]').click();
      await expect.poll(() => dialog.locator('.sync-check').textContent(), { timeout: 20_000 }).toBe('Matches the server. Notes: 1, folders: 2');
    } finally {
      await b.close();
    }
  });
});

describe('phone sync pill', () => {
  it('stays clear of the tag strip and the dock, and does not call a device without a server offline', async () => {
    const b = await launchBrowser({ locale: 'uk-UA', viewport: { width: 390, height: 800 } });
    try {
      const page = await openApp(b.context, served.url);
      // with the diary on, its tool holds the dock's second slot: All notes is reached through Folders
      await page.locator('.dock').getByRole('button', { name: 'Теки' }).click();
      await page.locator('.phone-pane .nav-item', { hasText: 'Усі нотатки' }).click();
      const strip = page.locator('.tag-strip');
      const pill = page.locator('.sync-pill');
      await strip.waitFor();
      await expect.poll(() => pill.textContent()).toBe('Не підключено');

      // Bars on screen that the pill overlaps.
      const overlap = () =>
        page.evaluate(() => {
          const p = document.querySelector('.sync-pill')?.getBoundingClientRect();
          if (!p) return -1;
          return [...document.querySelectorAll('.tag-strip, .dock')]
            .map((el) => el.getBoundingClientRect())
            .filter((r) => r.height > 0 && p.left < r.right && r.left < p.right && p.top < r.bottom && r.top < p.bottom).length;
        });
      await expect.poll(overlap).toBe(0);
      // A smaller screen and another pane move the bars; the pill follows.
      await page.setViewportSize({ width: 360, height: 640 });
      await expect.poll(overlap).toBe(0);
      await page.locator('.dock').getByRole('button', { name: 'Теки' }).click();
      await expect.poll(overlap).toBe(0);
    } finally {
      await b.close();
    }
  });
});
