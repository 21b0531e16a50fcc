import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appReady, type LaunchedBrowser, type Served } from '../../tests/browser';
import { connectAsGuest, nudge, storedNotes, storedText, twoDevices, type SyncServer, type TwoDevices } from '../../tests/sync-server';

// Two devices (two browser profiles) against the real sync server on
// 127.0.0.1, both connected as the guest with the server's master key.

let devices: TwoDevices;
let server: SyncServer;
let web: Served;
let A: LaunchedBrowser;
let B: LaunchedBrowser;
let pa: Page;
let pb: Page;

const textOf = storedText;

/** Opens a note by its id through the note list. */
async function openNote(p: Page, noteId: string): Promise<void> {
  await p.locator(`[role="listitem"][data-id="${noteId}"]`).first().click();
  await p.waitForSelector('.ed .pm');
}

/** Selects a range of the editor's first text node, as a mouse drag would. */
async function selectText(p: Page, start: number, end: number): Promise<void> {
  await p.locator('.ed .pm').click();
  await p.evaluate(
    ([s, e]) => {
      const root = document.querySelector('.ed .pm')!;
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      const node = walker.nextNode()!;
      const range = document.createRange();
      range.setStart(node, s);
      range.setEnd(node, e);
      const sel = window.getSelection()!;
      sel.removeAllRanges();
      sel.addRange(range);
    },
    [start, end] as const,
  );
  await p.waitForTimeout(100);
}

beforeAll(async () => {
  ({ server, web, A, B, pa, pb } = devices = await twoDevices());
}, 300_000);

afterAll(async () => {
  await devices?.stop();
});

describe('two devices through the real server', () => {
  let id = '';

  it('both connect as the guest with the master key', async () => {
    await connectAsGuest(pa, server);
    await connectAsGuest(pb, server);
  });

  it('a note made on A appears on B', async () => {
    const before = new Set((await storedNotes(pa)).map((n) => n.id));
    await pa.locator('.new-note-btn').first().click();
    await pa.waitForSelector('.ed .pm');
    await pa.locator('.ed .pm').click();
    await pa.keyboard.type('alpha beta gamma');
    await expect
      .poll(async () => {
        const n = (await storedNotes(pa)).find((x) => !before.has(x.id));
        id = n?.id ?? '';
        return n?.text;
      })
      .toBe('alpha beta gamma');
    await nudge(pa);
    await nudge(pb);
    await expect.poll(() => textOf(pb, id), { timeout: 30_000 }).toBe('alpha beta gamma');
  });

  it('concurrent offline edits of one note merge character by character on both', async () => {
    await openNote(pa, id);
    await openNote(pb, id);
    await A.context.setOffline(true);
    await B.context.setOffline(true);

    // A changes the first word, B the last.
    await selectText(pa, 0, 5);
    await pa.keyboard.type('ALPHA');
    await selectText(pb, 11, 16);
    await pb.keyboard.type('GAMMA');
    await expect.poll(() => textOf(pa, id)).toBe('ALPHA beta gamma');
    await expect.poll(() => textOf(pb, id)).toBe('alpha beta GAMMA');

    await A.context.setOffline(false);
    await B.context.setOffline(false);
    await expect
      .poll(
        async () => {
          await nudge(pa);
          await nudge(pb);
          return [await textOf(pa, id), await textOf(pb, id)];
        },
        { timeout: 45_000, interval: 1500 },
      )
      .toEqual(['ALPHA beta GAMMA', 'ALPHA beta GAMMA']);
    // The open editors show the merged text, and no conflict copy was made.
    await expect.poll(() => pa.locator('.ed .pm').innerText()).toBe('ALPHA beta GAMMA');
    await expect.poll(() => pb.locator('.ed .pm').innerText()).toBe('ALPHA beta GAMMA');
    for (const p of [pa, pb]) expect((await storedNotes(p)).some((n) => n.title.includes('(конфлікт)'))).toBe(false);
  });

  it('a note trashed on A is in the trash on B; deleted for ever on A, it is gone on B', async () => {
    const row = (p: Page) => p.locator(`[role="listitem"][data-id="${id}"]`).first();
    await row(pa).click({ button: 'right' });
    await pa.locator('[role="menu"] [role="menuitem"]').filter({ hasText: 'У кошик' }).first().click();
    await expect
      .poll(
        async () => {
          await nudge(pa);
          await nudge(pb);
          return (await storedNotes(pb)).find((n) => n.id === id)?.deletedAt ?? null;
        },
        { timeout: 45_000, interval: 1500 },
      )
      .not.toBeNull();

    // Deleting for ever removes the record and leaves a tombstone in one
    // transaction, as the store does (the list offers no such entry yet); the
    // next start of A sends the tombstone.
    await pa.evaluate(
      (noteId) =>
        new Promise<void>((ok, fail) => {
          const req = indexedDB.open('tavlet');
          req.onsuccess = () => {
            const db = req.result;
            const tx = db.transaction(['notes', 'tombstones'], 'readwrite');
            tx.objectStore('notes').delete(noteId);
            tx.objectStore('tombstones').put({ id: noteId, kind: 'note', at: Date.now() });
            tx.oncomplete = () => {
              db.close();
              ok();
            };
            tx.onerror = () => fail(tx.error);
          };
          req.onerror = () => fail(req.error);
        }),
      id,
    );
    await pa.goto(web.url);
    await appReady(pa);
    await expect
      .poll(
        async () => {
          await nudge(pa);
          await nudge(pb);
          return [(await storedNotes(pa)).some((n) => n.id === id), (await storedNotes(pb)).some((n) => n.id === id)];
        },
        { timeout: 45_000, interval: 1500 },
      )
      .toEqual([false, false]);
    await expect.poll(() => pb.locator(`[role="listitem"][data-id="${id}"]`).count()).toBe(0);
  });
});
