import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type LaunchedBrowser, type Served } from '../../tests/browser';
import { connectAsGuest, nudge, storedNotes, storedText, twoDevices, type SyncServer, type TwoDevices } from '../../tests/sync-server';

// A key pressed on device A in the very task in which a merge from device B
// lands in A's open note. Two browser profiles against the real sync server
// on 127.0.0.1. The key is typed from inside A's page at the moment the merged
// note is written to its database, which is after the merge has replaced the
// note in the state and before the page has drawn anything.

let devices: TwoDevices;
let server: SyncServer;
let web: Served;
let A: LaunchedBrowser;
let B: LaunchedBrowser;
let pa: Page;
let pb: Page;

const textOf = storedText;

/** Puts the caret into the editor's n-th paragraph, `back` characters before its end, by keys. */
async function caretAt(p: Page, para: number, back: number): Promise<void> {
  await p.locator('.ed .pm p').nth(para).click();
  // The editor takes the click's caret as its own a moment after it gains focus;
  // a key pressed within milliseconds of the click (no person is that quick)
  // would move a caret that is then put back.
  await p.waitForTimeout(300);
  await p.keyboard.press('End');
  for (let i = 0; i < back; i++) await p.keyboard.press('ArrowLeft');
}

beforeAll(async () => {
  ({ server, web, A, B, pa, pb } = devices = await twoDevices());
}, 300_000);

afterAll(async () => {
  await devices?.stop();
});

describe('a key press while a merge lands in the open note', () => {
  it('keeps both the key and the other device’s words, with the caret where the user was typing', async () => {
    await connectAsGuest(pa, server);
    await connectAsGuest(pb, server);
    const before = new Set((await storedNotes(pa)).map((n) => n.id));
    await pa.locator('.new-note-btn').first().click();
    await pa.waitForSelector('.ed .pm');
    await pa.locator('.ed .pm').click();
    await pa.keyboard.type('first paragraph');
    await pa.keyboard.press('Enter');
    await pa.keyboard.type('alpha beta gamma');
    let id = '';
    await expect
      .poll(async () => {
        const n = (await storedNotes(pa)).find((x) => !before.has(x.id));
        id = n?.id ?? '';
        return n?.text;
      })
      .toBe('first paragraph\n\nalpha beta gamma');
    await nudge(pa);
    await expect.poll(async () => (await nudge(pb), textOf(pb, id)), { timeout: 30_000, interval: 1000 }).toBe('first paragraph\n\nalpha beta gamma');

    // A is typing after "beta"; the next key is pressed inside the merge's task
    await caretAt(pa, 1, ' gamma'.length);
    await pa.evaluate(() => {
      const w = window as unknown as { keyFired: boolean };
      w.keyFired = false;
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (this: IDBObjectStore, value: unknown, key?: IDBValidKey) {
        const text = (value as { text?: unknown } | null)?.text;
        if (!w.keyFired && typeof text === 'string' && text.includes('remote words')) {
          w.keyFired = true;
          document.execCommand('insertText', false, 'K');
        }
        return put.call(this, value, key);
      } as typeof put;
    });

    // B writes at the start of the note and sends it
    await pb.locator(`[role="listitem"][data-id="${id}"]`).first().click();
    await pb.waitForSelector('.ed .pm');
    await caretAt(pb, 0, 'first paragraph'.length);
    await pb.keyboard.type('remote words ');
    await expect.poll(() => textOf(pb, id)).toBe('remote words first paragraph\n\nalpha beta gamma');
    await nudge(pb);

    await expect
      .poll(async () => (await nudge(pa), pa.evaluate(() => (window as unknown as { keyFired: boolean }).keyFired)), { timeout: 30_000, interval: 1000 })
      .toBe(true);
    // the next real key goes on where the user was typing
    await pa.keyboard.type('L');
    const want = 'remote words first paragraph\n\nalpha betaKL gamma';
    await expect.poll(() => textOf(pa, id)).toBe(want);
    await expect.poll(() => pa.locator('.ed .pm').innerText()).toBe('remote words first paragraph\n\nalpha betaKL gamma');

    // and both devices end with the same text
    await expect
      .poll(
        async () => {
          await nudge(pa);
          await nudge(pb);
          return [await textOf(pa, id), await textOf(pb, id)];
        },
        { timeout: 45_000, interval: 1500 },
      )
      .toEqual([want, want]);
  }, 180_000);
});
