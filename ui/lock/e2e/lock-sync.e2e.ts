// A locked note between two devices (two browser profiles) through the real
// sync server on 127.0.0.1: only the envelope travels, the other device opens
// it with the password, and an edit made there reaches the first device's
// open (unlocked) note as its readable text.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { seedNotes, type LaunchedBrowser, type Served } from '../../tests/browser';
import { connect, storedNote, syncUntil, type SyncServer } from '../../sync/e2e/harness';
import { twoDevices, type TwoDevices } from '../../tests/sync-server';
import { openInPython } from './python';

const ID = 'n-shared-secret';
const TEXT = 'спільна таємниця';
const PASSWORD = 'двоє-ключів';

let devices: TwoDevices;
let server: SyncServer;
let web: Served;
let A: LaunchedBrowser;
let B: LaunchedBrowser;
let pa: Page;
let pb: Page;

const row = (p: Page) => p.locator(`[role="listitem"][data-id="${ID}"]`).first();
const editorText = (p: Page) => p.locator('.ed .pm').innerText();
const storedText = async (p: Page) => (await storedNote(p, ID))?.text;

async function noteMenu(p: Page, entry: string): Promise<void> {
  await row(p).click({ button: 'right' });
  await p.locator('.pop-menu .menu-item', { hasText: entry }).first().click();
}

beforeAll(async () => {
  ({ server, web, A, B, pa, pb } = devices = await twoDevices());
  await seedNotes(pa, [{ id: ID, title: 'Спільна', text: TEXT }]);
  await connect(pa, web.url, server);
  await connect(pb, web.url, server);
}, 300_000);

afterAll(async () => {
  await devices?.stop();
});

describe('a locked note on two devices', { timeout: 180_000 }, () => {
  it('travels as the envelope, and the other device opens it with the password', async () => {
    await syncUntil([pa, pb], () => storedText(pb), TEXT);
    await row(pa).click();
    await expect.poll(() => editorText(pa)).toBe(TEXT);
    await noteMenu(pa, 'Захистити паролем…');
    const dialog = pa.getByRole('dialog', { name: 'Захистити паролем' });
    await dialog.locator('input[name="lock-password"]').fill(PASSWORD);
    await dialog.locator('input[name="lock-again"]').fill(PASSWORD);
    await dialog.getByRole('button', { name: 'Захистити', exact: true }).click();
    await dialog.waitFor({ state: 'detached', timeout: 30_000 });
    await expect.poll(async () => (await storedText(pa))?.startsWith('tvlock1:'), { timeout: 10_000 }).toBe(true);
    const envelope = (await storedText(pa))!;
    await syncUntil([pa, pb], () => storedText(pb), envelope);
    expect(openInPython(envelope, PASSWORD)).toBe(TEXT);

    await row(pb).click();
    const form = pb.locator('form.lock-form');
    await form.waitFor();
    await form.locator('input[name="unlock-password"]').fill(PASSWORD);
    await form.getByRole('button', { name: 'Розблокувати' }).click();
    await expect.poll(() => editorText(pb), { timeout: 30_000 }).toBe(TEXT);
  });

  it("an edit on one device reaches the other's unlocked note as readable text, whole", async () => {
    await pb.locator('.ed .pm').click();
    await pb.keyboard.press('Control+End');
    await pb.keyboard.type(' і ще');
    const opened = new Map<string, string | null>();
    const readable = async (p: Page) => {
      const text = (await storedText(p)) ?? '';
      if (!opened.has(text)) opened.set(text, openInPython(text, PASSWORD));
      return opened.get(text);
    };
    await syncUntil([pb, pa], () => readable(pa), TEXT + ' і ще');
    // A still has the key: its open editor follows without asking for the password
    await expect.poll(() => editorText(pa), { timeout: 10_000 }).toBe(TEXT + ' і ще');
    expect(await pa.locator('form.lock-form').count()).toBe(0);
    for (const p of [pa, pb]) {
      expect((await storedText(p))!.startsWith('tvlock1:')).toBe(true);
      expect((await storedNote(p, ID))!.title).toBe('Спільна');
    }
  });
});
