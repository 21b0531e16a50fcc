#!/usr/bin/env node
// Editor speed in Chromium: keystroke-to-DOM latency (p50, p95) while typing
// 500 characters into a 50 KB note, against the same typing into a bare
// contenteditable in the same page; and the time to open a 200 KB note
// against filling a bare contenteditable with the same text. Writes
// build/bench/editor-typing.tsv.
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { ARGS, chromium, freePort, ROOT, serve, UI } from '../lib/browser.mjs';

const TYPED = 500;

/** A note of about `bytes` characters: headings, paragraphs with marks, lists and tasks. */
function noteText(bytes) {
  const parts = [];
  let n = 0;
  let size = 0;
  while (size < bytes) {
    const block =
      n % 10 === 0 ? `## Section ${n}` :
      n % 10 === 3 ? `- item ${n} with **bold** text\n- another *item* ${n}` :
      n % 10 === 6 ? `- [ ] task ${n}\n- [x] done ${n}` :
      `Paragraph ${n}: the quick brown fox jumps over the lazy dog, and [a link](https://example.com/${n}) with \`code\` too.`;
    parts.push(block);
    size += block.length + 2;
    n++;
  }
  return parts.join('\n\n');
}

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

/** Latency of each key press: keydown time to the first DOM change inside `selector`. */
async function typeAndMeasure(page, selector, text) {
  await page.evaluate((sel) => {
    const w = window;
    w.__lat = [];
    w.__down = 0;
    const el = document.querySelector(sel);
    document.addEventListener('keydown', (e) => (w.__down = e.timeStamp), { capture: true });
    new MutationObserver(() => {
      if (w.__down) {
        w.__lat.push(performance.now() - w.__down);
        w.__down = 0;
      }
    }).observe(el, { childList: true, subtree: true, characterData: true });
  }, selector);
  await page.keyboard.type(text);
  await page.waitForTimeout(200);
  return page.evaluate(() => window.__lat);
}

async function seedNote(page, text) {
  // a note made through the app, whose stored record then gets the big text
  await page.locator('.new-note-btn').first().click();
  await page.waitForSelector('.ed .pm');
  await page.locator('.ed .pm').click();
  await page.keyboard.type('seed');
  await page.waitForTimeout(800);
  await page.evaluate(async (big) => {
    const name = (await indexedDB.databases()).map((d) => d.name).find((n) => n === 'tavlet' || n.startsWith('tavlet-'));
    const db = await new Promise((ok) => { const r = indexedDB.open(name); r.onsuccess = () => ok(r.result); });
    const all = await new Promise((ok) => { const r = db.transaction('notes').objectStore('notes').getAll(); r.onsuccess = () => ok(r.result); });
    const rec = all.find((n) => n.text === 'seed');
    rec.text = big;
    rec.title = 'Big ' + big.length;
    delete rec.ystate;
    await new Promise((ok) => { const tx = db.transaction('notes', 'readwrite'); tx.objectStore('notes').put(rec); tx.oncomplete = ok; });
    db.close();
  }, text);
}

async function openNoteTime(page, title) {
  return page.evaluate(async (t) => {
    const row = [...document.querySelectorAll('.nl-row')].find((r) => r.textContent.includes(t));
    const t0 = performance.now();
    row.querySelector('.nl-main').click();
    for (;;) {
      const pm = document.querySelector('.ed .pm');
      if (pm && pm.textContent.length > 100_000) {
        await new Promise((r) => requestAnimationFrame(() => r()));
        return performance.now() - t0;
      }
      await new Promise((r) => setTimeout(r, 1));
    }
  }, title);
}

async function main() {
  const server = await serve();
  const profile = mkdtempSync(join(tmpdir(), 'quelvo-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', args: ARGS, headless: true, locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  const rows = [];
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(server.url);
    await page.waitForSelector('html[data-ready="1"]', { timeout: 30_000 });
    const text50 = noteText(50_000);
    const text200 = noteText(200_000);
    await seedNote(page, text50);
    await seedNote(page, text200);
    await page.reload();
    await page.waitForSelector('html[data-ready="1"]', { timeout: 30_000 });

    // typing into the 50 KB note, caret in the middle
    await page.locator('.nl-row', { hasText: `Big ${text50.length}` }).first().locator('.nl-main').click();
    await page.waitForSelector('.ed .pm h2');
    await page.locator('.ed .pm p').nth(40).click();
    await page.keyboard.press('End');
    const typing = 'lorem ipsum dolor sit amet '.repeat(20).slice(0, TYPED);
    const edLat = await typeAndMeasure(page, '.ed .pm', typing);

    // the same typing into a bare contenteditable holding the same text
    await page.evaluate((t) => {
      const div = document.createElement('div');
      div.id = 'bare';
      div.contentEditable = 'true';
      div.style.cssText = 'position:fixed;inset:0;overflow:auto;background:#fff;z-index:9999;white-space:pre-wrap';
      for (const block of t.split('\n\n')) {
        const p = document.createElement('p');
        p.textContent = block;
        div.appendChild(p);
      }
      document.body.appendChild(div);
      const mid = div.children[40];
      const range = document.createRange();
      range.selectNodeContents(mid);
      range.collapse(false);
      div.focus();
      const sel = getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
    }, text50);
    const bareLat = await typeAndMeasure(page, '#bare', typing);
    await page.evaluate(() => document.getElementById('bare').remove());

    rows.push(['editor.keystroke_latency_p50_50kb', pct(edLat, 50).toFixed(2), pct(bareLat, 50).toFixed(2), 'ms']);
    rows.push(['editor.keystroke_latency_p95_50kb', pct(edLat, 95).toFixed(2), pct(bareLat, 95).toFixed(2), 'ms']);

    // opening the 200 KB note from the list, three times, median
    const opens = [];
    const bare = [];
    for (let i = 0; i < 3; i++) {
      await page.locator('.nl-row', { hasText: `Big ${text50.length}` }).first().locator('.nl-main').click();
      await page.waitForTimeout(300);
      opens.push(await openNoteTime(page, `Big ${text200.length}`));
      bare.push(
        await page.evaluate((t) => {
          const t0 = performance.now();
          const div = document.createElement('div');
          div.contentEditable = 'true';
          for (const block of t.split('\n\n')) {
            const p = document.createElement('p');
            p.textContent = block;
            div.appendChild(p);
          }
          document.body.appendChild(div);
          div.getBoundingClientRect();
          const ms = performance.now() - t0;
          div.remove();
          return ms;
        }, text200),
      );
    }
    rows.push(['editor.open_200kb_note', pct(opens, 50).toFixed(1), pct(bare, 50).toFixed(1), 'ms']);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    server.stop();
  }
  mkdirSync(join(ROOT, 'build', 'bench'), { recursive: true });
  writeFileSync(join(ROOT, 'build', 'bench', 'editor-typing.tsv'), rows.map((r) => r.join('\t')).join('\n') + '\n');
  for (const r of rows) console.log(r.join('\t'));
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
