#!/usr/bin/env node
// Adding a 4000×3000 photograph to a note in Chromium: from the drop to the
// picture's node in the editor (decode, scaling, WebP encoding within the
// size limit, the file record written), against one bare decode, draw at
// 1600×1200 and WebP encode of the same file in the same page. Writes
// build/bench/media-compress.tsv.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { ARGS, chromium, median, ROOT, serve } from '../lib/browser.mjs';

const RUNS = 5;

function photo(dir) {
  const out = join(dir, 'photo.jpg');
  // a plasma fractal drawn small and enlarged: photograph-like, quick to make
  execFileSync('convert', ['-limit', 'thread', '1', '-seed', '11', '-size', '400x300', 'plasma:fractal', '-resize', '4000x3000!', '-quality', '95', out]);
  return readFileSync(out).toString('base64');
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'quelvo-bench-media-'));
  const server = await serve();
  const context = await chromium.launchPersistentContext(join(dir, 'profile'), { executablePath: '/usr/bin/chromium', args: ARGS, headless: true, locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  try {
    const data = photo(dir);
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(server.url);
    await page.waitForSelector('html[data-ready="1"]', { timeout: 30_000 });
    await page.locator('.new-note-btn').first().click();
    await page.waitForSelector('.ed .pm');
    await page.locator('.ed .pm').click();
    await page.keyboard.type('Bench');
    await page.evaluate((b64) => {
      const bin = atob(b64);
      const buf = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) buf[i] = bin.charCodeAt(i);
      window.__photo = new File([buf], 'photo.jpg', { type: 'image/jpeg' });
    }, data);

    const app = [];
    const bare = [];
    for (let i = 0; i < RUNS; i++) {
      app.push(
        await page.evaluate(
          () =>
            new Promise((done) => {
              const pm = document.querySelector('.ed .pm');
              const before = pm.querySelectorAll('.media-picture').length;
              const dt = new DataTransfer();
              dt.items.add(window.__photo);
              const t0 = performance.now();
              const obs = new MutationObserver(() => {
                if (pm.querySelectorAll('.media-picture').length > before) {
                  obs.disconnect();
                  done(performance.now() - t0);
                }
              });
              obs.observe(pm, { childList: true, subtree: true });
              const box = pm.getBoundingClientRect();
              pm.dispatchEvent(new DragEvent('drop', { clientX: box.left + 10, clientY: box.top + 10, bubbles: true, cancelable: true, dataTransfer: dt }));
            }),
        ),
      );
      bare.push(
        await page.evaluate(async () => {
          const t0 = performance.now();
          const bitmap = await createImageBitmap(window.__photo);
          const canvas = new OffscreenCanvas(1600, 1200);
          canvas.getContext('2d').drawImage(bitmap, 0, 0, 1600, 1200);
          await canvas.convertToBlob({ type: 'image/webp', quality: 0.84 });
          bitmap.close();
          return performance.now() - t0;
        }),
      );
    }
    const rows = [['media.compress_4000x3000_jpeg_drop_to_node', median(app).toFixed(1), median(bare).toFixed(1), 'ms']];
    mkdirSync(join(ROOT, 'build', 'bench'), { recursive: true });
    writeFileSync(join(ROOT, 'build', 'bench', 'media-compress.tsv'), rows.map((r) => r.join('\t')).join('\n') + '\n');
    for (const r of rows) console.log(r.join('\t'));
  } finally {
    await context.close();
    server.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
