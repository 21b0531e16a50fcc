import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, serveDist, storedNotes, type LaunchedBrowser, type Served } from '../../tests/browser';
import { bytes, cleanUpFiles, clearNotices, dropFiles, gif, identify, notices, pasteFiles, pdf, photo, storedFiles, watchNotices, type TestFile } from './files';

// Pictures and attached files entering a note through the editor: real files
// made with ImageMagick, dropped or pasted, and the stored records read back
// and checked by ImageMagick's identify.

let web: Served;
let B: LaunchedBrowser;
let page: Page;
let noteId = '';
let photos: TestFile[] = [];

async function newNote(): Promise<string> {
  const before = new Set((await storedNotes(page)).map((n) => n.id));
  await page.locator('.new-note-btn').first().click();
  await page.waitForSelector('.ed .pm');
  await page.locator('.ed .pm').click();
  await page.keyboard.type('Media');
  for (let i = 0; i < 100; i++) {
    const id = (await storedNotes(page)).find((n) => !before.has(n.id))?.id;
    if (id) return id;
    await page.waitForTimeout(200);
  }
  throw new Error('the new note was not saved');
}

const textOf = async (id: string) => (await storedNotes(page)).find((n) => n.id === id)?.text ?? '';

beforeAll(async () => {
  web = await serveDist();
  B = await launchBrowser();
  page = await openApp(B.context, web.url);
  await watchNotices(page);
  noteId = await newNote();
  photos = [photo('harbour.jpg', 4000, 3000, 1), photo('hills.at.dawn.jpg', 4000, 3000, 2)];
}, 240_000);

afterAll(async () => {
  await B?.close();
  await web?.stop();
  cleanUpFiles();
});

describe('dropping pictures and files into a note', () => {
  it('a PDF and two 4000×3000 photographs: both pictures first, each at most 1600 px wide and 1 MB, then the PDF as a chip', async () => {
    const [a, b] = photos;
    const doc = pdf('report.pdf');
    await clearNotices(page);
    await dropFiles(page, [doc, a, b]);

    await expect.poll(() => notices(page), { timeout: 60_000 }).toContain('Додано картинок: 2');
    await expect.poll(async () => (await storedFiles(page)).length, { timeout: 30_000 }).toBe(3);
    const files = await storedFiles(page);
    const pictures = files.filter((f) => f.type.startsWith('image/'));
    expect(pictures.map((f) => f.name).sort()).toEqual(['harbour.jpg', 'hills.at.dawn.jpg']);
    for (const f of pictures) {
      expect(['image/webp', 'image/jpeg']).toContain(f.type);
      expect(f.blobType).toBe(f.type);
      expect(f.size).toBeLessThanOrEqual(1_000_000);
      expect(Buffer.from(f.data, 'base64').length).toBe(f.size);
      const seen = identify(f.data);
      expect(seen.format).toBe(f.type === 'image/webp' ? 'WEBP' : 'JPEG');
      // a photograph is brought to 1600 × 1200, or smaller when still too large
      expect(seen.width).toBeLessThanOrEqual(1600);
      expect(seen.width * 3).toBe(seen.height * 4);
      expect(f.noteId).toBeNull();
    }
    const attached = files.find((f) => f.type === 'application/octet-stream')!;
    expect(attached).toMatchObject({ name: '', noteId, blobType: 'application/octet-stream' });
    expect(attached.data).toBe(doc.data);

    // in the text: the pictures in the order given, then the attachment
    const byName = (n: string) => pictures.find((p) => p.name === n)!.id;
    await expect
      .poll(() => textOf(noteId))
      .toMatch(new RegExp(`!\\[harbour\\]\\(tv:${byName('harbour.jpg')}\\)[\\s\\S]*!\\[hills\\.at\\.dawn\\]\\(tv:${byName('hills.at.dawn.jpg')}\\)[\\s\\S]*!\\[📎 report\\.pdf\\]\\(tv:${attached.id}\\)`));
    // the editor shows both pictures and a chip with the file's name and size
    await expect.poll(() => page.locator('.ed .media-picture[data-media="shown"] img').count()).toBe(2);
    const chip = page.locator('.ed .media-chip');
    await expect.poll(() => chip.innerText(), { timeout: 20_000 }).toMatch(/📎 report\.pdf\s+\d+ (B|KB)/);
    // clicking the chip saves the file under its name, bytes unchanged
    const [download] = await Promise.all([page.waitForEvent('download'), chip.click()]);
    expect(download.suggestedFilename()).toBe('report.pdf');
    expect(readFileSync(await download.path()).toString('base64')).toBe(doc.data);
  }, 180_000);

  it('an attached file of exactly 1,000,000 bytes is taken; one byte more is refused and nothing is written', async () => {
    const cases: [TestFile, boolean][] = [
      [bytes('exact.bin', 'application/octet-stream', 1_000_000), true],
      [bytes('over.bin', 'application/octet-stream', 1_000_001), false],
    ];
    for (const [file, taken] of cases) {
      const beforeFiles = (await storedFiles(page)).length;
      await page.waitForTimeout(1500);
      const beforeText = await textOf(noteId);
      await clearNotices(page);
      await dropFiles(page, [file]);
      if (taken) {
        await expect.poll(async () => (await storedFiles(page)).length).toBe(beforeFiles + 1);
        await expect.poll(() => textOf(noteId)).toContain('![📎 exact.bin](tv:');
      } else {
        await expect.poll(() => notices(page)).toContain('over.bin: Файл завеликий: можна до 1 МБ');
        await page.waitForTimeout(1500);
        expect((await storedFiles(page)).length).toBe(beforeFiles);
        expect(await textOf(noteId)).toBe(beforeText);
      }
    }
  });

  it('a picture the browser cannot decode (HEIC, a damaged JPEG) is refused with a notice and stores nothing', async () => {
    const cases: TestFile[] = [bytes('IMG_0001.heic', 'image/heic', 4000, 1), bytes('damaged.jpg', 'image/jpeg', 5000, 9)];
    for (const file of cases) {
      const beforeFiles = (await storedFiles(page)).length;
      const beforeText = await textOf(noteId);
      await clearNotices(page);
      await pasteFiles(page, [file]);
      await expect.poll(() => notices(page)).toContain(`Картинку «${file.name}» не вдалося прочитати: цей браузер не відкриває такий формат або файл пошкоджено`);
      await page.waitForTimeout(1500);
      expect((await storedFiles(page)).length).toBe(beforeFiles);
      expect(await textOf(noteId)).toBe(beforeText);
    }
  });

  it('where the canvas answers a WebP request with a PNG (as browsers without a WebP encoder do), the picture is stored as JPEG', async () => {
    await page.evaluate(() => {
      const real = OffscreenCanvas.prototype.convertToBlob;
      (window as unknown as { __convert: typeof real }).__convert = real;
      OffscreenCanvas.prototype.convertToBlob = function (opts?: ImageEncodeOptions) {
        return real.call(this, opts?.type === 'image/webp' ? { type: 'image/png' } : opts);
      };
    });
    const before = new Set((await storedFiles(page)).map((f) => f.id));
    await dropFiles(page, [photo('no-webp.jpg', 1200, 900, 3)]);
    await expect.poll(async () => (await storedFiles(page)).filter((f) => !before.has(f.id)).length, { timeout: 30_000 }).toBe(1);
    const stored = (await storedFiles(page)).find((f) => !before.has(f.id))!;
    expect(stored.type).toBe('image/jpeg');
    expect(identify(stored.data)).toEqual({ width: 1200, height: 900, format: 'JPEG' });
    await page.evaluate(() => (OffscreenCanvas.prototype.convertToBlob = (window as unknown as { __convert: OffscreenCanvas['convertToBlob'] }).__convert));
  });

  it('a pasted GIF within the limit is stored byte for byte, animation and all', async () => {
    const anim = gif('wave.gif');
    const before = new Set((await storedFiles(page)).map((f) => f.id));
    await pasteFiles(page, [anim]);
    await expect.poll(async () => (await storedFiles(page)).filter((f) => !before.has(f.id)).length).toBe(1);
    const stored = (await storedFiles(page)).find((f) => !before.has(f.id))!;
    expect(stored).toMatchObject({ type: 'image/gif', name: 'wave.gif', data: anim.data });
    await expect.poll(() => textOf(noteId)).toContain(`![wave](tv:${stored.id})`);
  });
});
