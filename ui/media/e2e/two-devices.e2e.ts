import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { storedNotes, type LaunchedBrowser, type Served } from '../../tests/browser';
import { connectAsGuest, nudge, twoDevices, type SyncServer, type TwoDevices } from '../../tests/sync-server';
import { readZip } from '../../transfer/lib/zip';
import { cleanUpFiles, dropFiles, pdf, photo, storedFiles } from './files';

// A picture and an attached file added on one device reach the other through
// the real sync server: the second device downloads them when the note shows
// them and keeps them.

let devices: TwoDevices;
let server: SyncServer;
let web: Served;
let A: LaunchedBrowser;
let B: LaunchedBrowser;
let pa: Page;
let pb: Page;
const dir = mkdtempSync(join(tmpdir(), 'quelvo-media-export-'));

beforeAll(async () => {
  ({ server, web, A, B, pa, pb } = devices = await twoDevices());
}, 300_000);

afterAll(async () => {
  await devices?.stop();
  cleanUpFiles();
  rmSync(dir, { recursive: true, force: true });
});

describe('media on two devices', () => {
  it('the second device shows the same picture and the attached file with its size', async () => {
    await connectAsGuest(pa, server);
    await connectAsGuest(pb, server);

    await pa.locator('.new-note-btn').first().click();
    await pa.waitForSelector('.ed .pm');
    await pa.locator('.ed .pm').click();
    await pa.keyboard.type('Trip photos');
    await pa.keyboard.press('Enter');
    await dropFiles(pa, [photo('pier.jpg', 2400, 1800, 5), pdf('tickets.pdf')]);

    // both files are uploaded and the note carries both references
    await expect
      .poll(
        async () => {
          await nudge(pa);
          const files = await storedFiles(pa);
          return files.length === 2 && files.every((f) => f.synced === true);
        },
        { timeout: 60_000, interval: 1500 },
      )
      .toBe(true);
    const onA = await storedFiles(pa);
    const picture = onA.find((f) => f.type.startsWith('image/'))!;
    const attached = onA.find((f) => f.type === 'application/octet-stream')!;
    const note = (await storedNotes(pa)).find((n) => n.text.includes(`tv:${picture.id}`) && n.text.includes(`tv:${attached.id}`));
    expect(note).toBeTruthy();

    await expect
      .poll(
        async () => {
          await nudge(pb);
          return (await storedNotes(pb)).some((n) => n.id === note!.id && n.text.includes(`tv:${attached.id}`));
        },
        { timeout: 60_000, interval: 1500 },
      )
      .toBe(true);
    expect(await storedFiles(pb)).toEqual([]);

    // an export on B before the note was ever shown there still carries the picture, fetched from the server
    const [download] = await Promise.all([
      pb.waitForEvent('download', { timeout: 60_000 }),
      (async () => {
        await pb.locator('.profile-btn').click();
        for (const label of ['Експорт', 'Усі нотатки: Markdown (.md)']) await pb.locator('.pop-menu .menu-item', { hasText: label }).last().click();
      })(),
    ]);
    const zipPath = join(dir, download.suggestedFilename());
    await download.saveAs(zipPath);
    const asset = readZip(new Uint8Array(readFileSync(zipPath))).find((e) => e.name.startsWith(`assets/${picture.id}.`));
    expect(asset, 'the exported archive holds the picture').toBeTruthy();
    expect(Buffer.from(asset!.read()).toString('base64')).toBe(picture.data);

    await pb.locator(`[role="listitem"][data-id="${note!.id}"]`).first().click();
    await pb.waitForSelector('.ed .pm');
    const shown = pb.locator('.ed .media-picture[data-media="shown"] img');
    await expect.poll(() => shown.count(), { timeout: 30_000 }).toBe(1);
    const size = await shown.evaluate((img: HTMLImageElement) => new Promise<[number, number]>((ok) => {
      const done = () => ok([img.naturalWidth, img.naturalHeight]);
      if (img.complete) done();
      else img.addEventListener('load', done, { once: true });
    }));
    expect(size).toEqual([1600, 1200]);
    await expect.poll(() => pb.locator('.ed .media-chip').innerText(), { timeout: 30_000 }).toMatch(/📎 tickets\.pdf\s+\d+ B/);

    // what came down is kept on B, byte for byte, as already on the server
    await expect.poll(async () => (await storedFiles(pb)).length).toBe(2);
    for (const f of await storedFiles(pb)) {
      const original = onA.find((x) => x.id === f.id)!;
      expect(f.data).toBe(original.data);
      expect(f).toMatchObject({ type: original.type, synced: true, noteId: null, name: '' });
    }
  });
});
