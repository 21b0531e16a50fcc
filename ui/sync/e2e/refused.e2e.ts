import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, serveDist, type LaunchedBrowser, type Served } from '../../tests/browser';
import { connect, nudge, loadApp, startSyncServer, storedNotes, syncUntil, type SyncServer } from './harness';

// A note the server will not store must never look synced: its details say
// why it stays on this device, the notice names it, and the rest still goes.

let server: SyncServer;
let web: Served;
const browsers: LaunchedBrowser[] = [];

async function device(): Promise<Page> {
  const b = await launchBrowser();
  browsers.push(b);
  const p = b.context.pages()[0] ?? (await b.context.newPage());
  await loadApp(p, web.url);
  await connect(p, web.url, server);
  return p;
}

beforeAll(async () => {
  server = await startSyncServer({ LIMIT_NOTE: '4K' });
  web = await serveDist();
}, 120_000);

afterAll(async () => {
  for (const b of browsers) await b.close();
  await web?.stop();
  await server?.stop();
});

async function newNote(p: Page, title: string, text: string): Promise<string> {
  const before = new Set((await storedNotes(p)).map((n) => n.id));
  await p.locator('.new-note-btn').first().click();
  await p.locator('textarea.note-title').fill(title);
  await p.waitForSelector('.ed .pm');
  await p.locator('.ed .pm').click();
  await p.keyboard.insertText(text);
  let id = '';
  await expect
    .poll(async () => {
      const n = (await storedNotes(p)).find((x) => !before.has(x.id));
      id = n?.id ?? '';
      return n ? n.title === title && n.text.length >= text.length : false;
    })
    .toBe(true);
  return id;
}

describe('a note over the server limit', () => {
  it('shows as not sent with the reason, is named in the notice, and does not hold back the others', async () => {
    const A = await device();
    // Notices last a few seconds: keep every one the page shows.
    await A.evaluate(() => {
      const seen: string[] = ((window as unknown as { seenNotices: string[] }).seenNotices = []);
      new MutationObserver(() => {
        const n = document.querySelector('.status-line.notice');
        if (n?.textContent && seen[seen.length - 1] !== n.textContent) seen.push(n.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const small = await newNote(A, 'Короткий список', 'молоко, хліб');
    const big = await newNote(A, 'Великий звіт', 'рядок звіту '.repeat(800));
    await nudge(A);

    await expect
      .poll(() => A.evaluate(() => (window as unknown as { seenNotices: string[] }).seenNotices.join('\n')), { timeout: 30_000 })
      .toContain('Великий звіт');

    await A.locator(`[role="listitem"][data-id="${big}"]`).first().click();
    if (!(await A.locator('.details-pane').count())) await A.locator('.np-details').first().click();
    const section = A.locator('.details-sync');
    await expect.poll(() => section.getAttribute('data-sync-state')).toBe('refused');
    await expect.poll(() => section.textContent()).toContain('Не надіслано: нотатка завелика для сервера');

    // A second device receives the small note and never the large one.
    const B = await device();
    await syncUntil(
      [A, B],
      async () => {
        const ids = new Set((await storedNotes(B)).map((n) => n.id));
        return [ids.has(small), ids.has(big)];
      },
      [true, false],
    );

    // Once the note fits, it goes out like any other.
    await A.locator('.ed .pm').click();
    await A.keyboard.press('Control+A');
    await A.keyboard.insertText('короткий звіт');
    await syncUntil([A, B], async () => (await storedNotes(B)).some((n) => n.id === big), true);
    await expect.poll(() => section.getAttribute('data-sync-state')).not.toBe('refused');
  }, 240_000);
});
