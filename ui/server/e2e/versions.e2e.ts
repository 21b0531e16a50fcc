// Earlier texts of a note through the real server: two devices (two browser
// profiles) connected as the guest, edits synced one by one, the versions
// window on one device, and a restore that both devices end with.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appReady, launchBrowser, serveDist, type LaunchedBrowser, type Served } from '../../tests/browser';
import { connectAsGuest, nudge, startSyncServer, storedNotes, storedText, type SyncServer } from '../../tests/sync-server';

let server: SyncServer;
let web: Served;
let A: LaunchedBrowser;
let B: LaunchedBrowser;
let pa: Page;
let pb: Page;

/** The server's own list of a note's versions, newest first. */
async function serverVersions(id: string): Promise<{ id: string; preview: string }[]> {
  const res = await fetch(server.url + '/versions', {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: 'Bearer ' + server.key },
    body: JSON.stringify({ id }),
  });
  expect(res.status).toBe(200);
  return ((await res.json()) as { versions: { id: string; preview: string }[] }).versions;
}

async function retype(p: Page, text: string): Promise<void> {
  await p.locator('.ed .pm').click();
  await p.keyboard.press('Control+A');
  // one insertion, so no sync can catch a half-typed text between keys
  await p.keyboard.insertText(text);
}

beforeAll(async () => {
  server = await startSyncServer();
  web = await serveDist();
  A = await launchBrowser();
  B = await launchBrowser();
  pa = A.context.pages()[0] ?? (await A.context.newPage());
  pb = B.context.pages()[0] ?? (await B.context.newPage());
  for (const p of [pa, pb]) {
    await p.goto(web.url);
    await appReady(p);
  }
}, 300_000);

afterAll(async () => {
  await A?.close();
  await B?.close();
  await web?.stop();
  await server?.stop();
});

describe('previous versions', () => {
  const TEXTS = ['перший текст', 'другий текст', 'третій текст', 'четвертий текст'];
  let id = '';

  it('each synced edit leaves the replaced text on the server', async () => {
    await connectAsGuest(pa, server);
    await connectAsGuest(pb, server);
    const before = new Set((await storedNotes(pa)).map((n) => n.id));
    await pa.locator('.new-note-btn').first().click();
    await pa.waitForSelector('.ed .pm');
    await pa.locator('.ed .pm').click();
    await pa.keyboard.type(TEXTS[0]);
    await expect
      .poll(async () => {
        const n = (await storedNotes(pa)).find((x) => !before.has(x.id));
        id = n?.id ?? '';
        return n?.text;
      })
      .toBe(TEXTS[0]);
    // the first text is on the server once the other device has it
    await expect.poll(async () => (await nudge(pa), await nudge(pb), storedText(pb, id)), { timeout: 30_000, interval: 1000 }).toBe(TEXTS[0]);
    // three edits, each synced before the next
    for (let i = 1; i < TEXTS.length; i++) {
      await retype(pa, TEXTS[i]);
      await expect.poll(() => storedText(pa, id)).toBe(TEXTS[i]);
      await expect
        .poll(async () => (await nudge(pa), (await serverVersions(id)).length), { timeout: 30_000, interval: 1000 })
        .toBe(i);
    }
    expect((await serverVersions(id)).map((v) => v.preview)).toEqual([TEXTS[2], TEXTS[1], TEXTS[0]]);
    await expect.poll(async () => (await nudge(pb), storedText(pb, id)), { timeout: 30_000, interval: 1000 }).toBe(TEXTS[3]);
  });

  it('the window lists them; restoring the first keeps the replaced text as a version, and both devices end with the first text', async () => {
    await pa.locator(`[role="listitem"][data-id="${id}"]`).first().click({ button: 'right' });
    await pa.locator('.pop-menu .menu-item', { hasText: 'Попередні версії…' }).first().click();
    const dialog = pa.getByRole('dialog', { name: 'Попередні версії' });
    await dialog.waitFor();
    const rows = dialog.locator('.sv-row');
    await expect.poll(() => rows.count()).toBe(3);
    expect(await rows.locator('.sv-row-preview').allTextContents()).toEqual([TEXTS[2], TEXTS[1], TEXTS[0]]);

    // Escape from a version goes back to the list; from the list it closes
    await rows.nth(1).click();
    await expect.poll(() => dialog.locator('.sv-version-text').textContent()).toBe(TEXTS[1]);
    await pa.keyboard.press('Escape');
    await expect.poll(() => rows.count()).toBe(3);

    await rows.nth(2).click();
    await expect.poll(() => dialog.locator('.sv-version-text').textContent()).toBe(TEXTS[0]);
    await dialog.getByRole('button', { name: 'Відновити цю версію' }).click();
    await dialog.waitFor({ state: 'detached' });
    await pa.getByText('Версію відновлено. Попередній текст лишився в історії').waitFor();

    await expect.poll(() => storedText(pa, id)).toBe(TEXTS[0]);
    await expect.poll(() => pa.locator('.ed .pm').innerText()).toBe(TEXTS[0]);
    // the text it replaced is the newest version, kept once even after the restore has synced
    await expect
      .poll(async () => (await nudge(pa), (await serverVersions(id)).map((v) => v.preview)), { timeout: 30_000, interval: 1000 })
      .toEqual([TEXTS[3], TEXTS[2], TEXTS[1], TEXTS[0]]);
    await expect.poll(async () => (await nudge(pb), storedText(pb, id)), { timeout: 30_000, interval: 1000 }).toBe(TEXTS[0]);
    await expect.poll(() => storedText(pa, id)).toBe(TEXTS[0]);
  });
});
