import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launchBrowser, serveDist, type Served, appReady, openApp } from '../../tests/browser';

// Notes live in the page's IndexedDB; these checks read it directly, the way
// the next start of the app will.

let server: Served;

beforeAll(async () => {
  server = await serveDist();
});
afterAll(async () => {
  await server?.stop();
});

/** Every record of a store of the first database, read with the raw API. */
function storedNotes(page: Page): Promise<{ id: string; title: string; text: string }[]> {
  return page.evaluate(
    () =>
      new Promise((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const req = db.transaction('notes', 'readonly').objectStore('notes').getAll();
          req.onsuccess = () => {
            db.close();
            ok(req.result);
          };
          req.onerror = () => fail(req.error);
        };
      }),
  );
}

// Root folders bearing the inbox's name; other modules add folders of their own at start.
function inboxRecords(page: Page) {
  return page.evaluate(
    () =>
      new Promise<{ id: string; created: number }[]>((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onsuccess = () => {
          const req = open.result.transaction('collections').objectStore('collections').getAll();
          req.onsuccess = () => {
            open.result.close();
            ok(
              (req.result as { id: string; name: string; parentId: string | null; created: number }[])
                .filter((c) => c.parentId == null && (c.id === 'inbox' || c.name === 'Без теки'))
                .map((c) => ({ id: c.id, created: c.created })),
            );
          };
          req.onerror = () => fail(req.error);
        };
      }),
  );
}

const newNoteButton = (page: Page) => page.getByRole('button', { name: 'Нова нотатка', exact: true });
const listCount = (page: Page) => page.locator('.list-pane .pane-sub').textContent();

describe('persistence', () => {
  it('a note made with "Нова нотатка" and one stored earlier are both there after a reload', async () => {
    // Day pages made ahead would be notes nobody typed here; this check counts only typed ones.
    const b = await launchBrowser({ pagesAhead: false });
    try {
      const page = await openApp(b.context, server.url);
      await newNoteButton(page).click();
      await expect.poll(async () => (await storedNotes(page)).length).toBe(1);
      const inboxBefore = await inboxRecords(page);
      expect(inboxBefore).toHaveLength(1);

      // A record as an import or an earlier run leaves it.
      await page.evaluate(
        () =>
          new Promise<void>((ok, fail) => {
            const open = indexedDB.open('tavlet');
            open.onsuccess = () => {
              const db = open.result;
              const tx = db.transaction('notes', 'readwrite');
              tx.objectStore('notes').put({
                id: 'kept-note', title: 'Збережена нотатка', text: 'текст', created: 1, updated: Date.now() - 1000,
                source: '', tags: [], collectionId: 'inbox', lang: '', pinned: false, archived: false, deletedAt: null,
              });
              tx.oncomplete = () => {
                db.close();
                ok();
              };
              tx.onerror = () => fail(tx.error);
            };
          }),
      );
      await page.reload();
      await appReady(page);
      await expect.poll(() => listCount(page)).toBe('2 нотатки');
      await expect(page.getByText('Збережена нотатка').count()).resolves.toBe(1);
      // The inbox was created on the first start and not again: same record, no second root folder by its name.
      const after = await inboxRecords(page);
      expect(after).toHaveLength(1);
      expect(after[0]).toEqual(inboxBefore[0]);
    } finally {
      await b.close();
    }
  }, 120_000);

  it('with a full storage quota the banner offers Retry and the note stays in memory', async () => {
    const b = await launchBrowser({ pagesAhead: false });
    try {
      const page = b.context.pages()[0] ?? (await b.context.newPage());
      const origin = new URL(server.url).origin;
      const cdp = await b.context.newCDPSession(page);
      // Chromium caches an origin's free space once the database is in use, so
      // the quota is cut before the app first opens its database.
      await page.goto('about:blank');
      await cdp.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: 1 });
      await page.goto(server.url);
      await appReady(page);

      await newNoteButton(page).click();
      const banner = page.getByRole('alert');
      await expect.poll(() => banner.textContent(), { timeout: 15_000 }).toContain('Їх збережено в резервному журналі на пристрої');
      await expect(banner.getByRole('button', { name: 'Повторити' }).count()).resolves.toBe(1);
      // The note is in memory and on screen, though nothing reached the disk.
      await expect.poll(() => listCount(page)).toBe('1 нотатка');
      expect(await storedNotes(page)).toEqual([]);

      // With room again, Retry writes what stayed in memory.
      await cdp.send('Storage.overrideQuotaForOrigin', { origin });
      await banner.getByRole('button', { name: 'Повторити' }).click();
      await expect.poll(async () => (await storedNotes(page)).length, { timeout: 15_000 }).toBe(1);
    } finally {
      await b.close();
    }
  }, 120_000);
});
