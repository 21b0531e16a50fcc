// Emoji must come out in colour wherever the interface draws them: in a
// note's text, in the editor's emoji picker, as a folder's icon in the
// sidebar and in the move picker. Each check photographs the emoji alone and
// counts strongly coloured pixels: a blank or a grey outline has none.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appReady, launchBrowser, toolbarButton, openApp, serveDist, type LaunchedBrowser, type Served } from '../../tests/browser';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;

type Box = { x: number; y: number; width: number; height: number };

/** Share of the box's pixels whose channels differ widely, as in any colour emoji. */
async function colouredShare(box: Box): Promise<number> {
  const png = await page.screenshot({ clip: box });
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext('2d') as OffscreenCanvasRenderingContext2D;
    ctx.drawImage(bitmap, 0, 0);
    const px = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let coloured = 0;
    for (let i = 0; i < px.length; i += 4) {
      if (Math.max(px[i], px[i + 1], px[i + 2]) - Math.min(px[i], px[i + 1], px[i + 2]) > 80) coloured++;
    }
    return coloured / (px.length / 4);
  }, png.toString('base64'));
}

async function boxOf(selector: string): Promise<Box> {
  const box = await page.locator(selector).first().boundingBox();
  if (!box) throw new Error(`${selector} is not on screen`);
  return box;
}

/** The box of the first occurrence of `text` inside the element. */
async function textBox(selector: string, text: string): Promise<Box> {
  return page.locator(selector).first().evaluate((root, needle) => {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const at = n.textContent?.indexOf(needle) ?? -1;
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(n, at);
      range.setEnd(n, at + needle.length);
      const r = range.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    }
    throw new Error(`${needle} is not in the element`);
  }, text);
}

const IN_COLOUR = 0.05;
const KEYCAP = '1\uFE0F\u20E3';
const RUNNER = '\u{1F3C3}\u200D\u2640\uFE0F';
const FLAG = '\u{1F3F3}\uFE0F\u200D\u{1F308}';

async function expectColoured(box: () => Promise<Box>): Promise<void> {
  // The emoji font is fetched when the first emoji needs it.
  await expect.poll(async () => colouredShare(await box()), { timeout: 10_000 }).toBeGreaterThan(IN_COLOUR);
}

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  page = await openApp(browser.context, served.url);
  // A folder whose icon is an emoji, written where the application keeps its folders.
  await page.evaluate(
    () =>
      new Promise<void>((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('collections', 'readwrite');
          tx.objectStore('collections').put({ id: 'fruit', name: 'Фрукти', icon: '🍊', parentId: null, created: 1, updated: 1 });
          tx.oncomplete = () => {
            open.result.close();
            ok();
          };
          tx.onerror = () => fail(tx.error);
        };
      }),
  );
  await page.reload();
  await appReady(page);
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

describe('colour emoji', () => {
  it('draws emoji in colour in the folder tree, a note, the move picker and the emoji picker', async () => {
    await page.waitForSelector('.sidebar [data-folder-row] .glyph-emoji');
    await expectColoured(() => boxOf('.sidebar [data-folder-row] .glyph-emoji'));

    await page.getByRole('button', { name: 'Нова нотатка (Alt+N)' }).click();
    const text = page.getByRole('textbox', { name: 'Текст нотатки' });
    await text.click();
    await page.keyboard.insertText(`Яблуко 🍎 на столі, ${KEYCAP} ${RUNNER} ${FLAG}`);
    await expect.poll(() => text.textContent()).toContain(FLAG);
    await expectColoured(() => textBox('.pm', '🍎'));
    // Sequences whose selectors Chromium drops before the font sees them:
    // each is one coloured picture, as wide as a single emoji.
    const single = (await textBox('.pm', '🍎')).width;
    for (const seq of [KEYCAP, RUNNER, FLAG]) {
      await expectColoured(() => textBox('.pm', seq));
      expect((await textBox('.pm', seq)).width).toBeLessThan(single * 1.3);
    }

    await page.getByRole('button', { name: 'Змінити теку' }).click();
    await page.waitForSelector('.folder-picker-row[data-folder="fruit"]');
    await expectColoured(() => boxOf('.folder-picker-row[data-folder="fruit"] .folder-picker-icon'));
    await page.keyboard.press('Escape');
    await page.locator('.folder-picker').waitFor({ state: 'detached' });

    await text.click();
    await (await toolbarButton(page, 'emoji')).click();
    const picker = page.getByRole('dialog', { name: 'Смайли' });
    await picker.locator('.ed-emoji-grid button').first().waitFor();
    await expectColoured(() => boxOf('.ed-emoji-grid button'));
    await expectColoured(() => boxOf('.ed-emoji-tabs [role="tab"]'));
  });

  it('shows the emoji picker category tabs whole', async () => {
    const picker = page.getByRole('dialog', { name: 'Смайли' });
    if (!(await picker.isVisible())) await (await toolbarButton(page, 'emoji')).click();
    await page.locator('.ed-emoji-tabs [role="tab"]').first().waitFor();
    const cut = await page.locator('.ed-emoji-tabs').evaluate((strip) => {
      const outer = strip.getBoundingClientRect();
      return [...strip.querySelectorAll('[role="tab"]')]
        .map((tab) => tab.getBoundingClientRect())
        .filter((r) => r.top < outer.top - 0.5 || r.bottom > outer.bottom + 0.5).length;
    });
    expect(cut).toBe(0);
  });
});
