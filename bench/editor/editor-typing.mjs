#!/usr/bin/env node
// Editor speed in Chromium: keystroke-to-DOM latency (p50, p95) while typing
// 500 characters in bursts into a 50 KB note in a library of 10,000 notes,
// against the same typing into a bare contenteditable in the same page; the
// same latency with a library of 20 notes, so that the ratio shows whether a
// key press costs more as the library grows; and the time to open a 200 KB
// note against filling a bare contenteditable with the same text. Writes
// build/bench/editor-typing.tsv.
//
// Typing comes in bursts of 3 to 25 keys with pauses of 120 to 900 ms (a
// fixed seed, so every run and both sides type the same way), as people type:
// pauses longer than the save delay let the note be converted and saved, and
// a key that arrives while that work runs pays for it.
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { ARGS, chromium, freePort, ROOT, serve, UI } from '../lib/browser.mjs';

const TYPED = 500;
/** A small seeded generator, so that the typing rhythm is the same on every side. */
function rhythm(seed = 7) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const LIBRARY = 10_000;
const SMALL_LIBRARY = 20;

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
  const next = rhythm();
  for (let i = 0; i < text.length; ) {
    const burst = 3 + Math.floor(next() * 23);
    await page.keyboard.type(text.slice(i, i + burst));
    i += burst;
    await page.waitForTimeout(120 + Math.floor(next() * 780));
  }
  return page.evaluate(() => window.__lat);
}

/**
 * Writes a library straight into the page's database: `count - bigs.length`
 * ordinary notes of about 600 characters with tags, and the big notes titled
 * "Big <length>". The page is reloaded afterwards so the app starts with them.
 */
async function seedLibrary(page, count, bigs) {
  await page.evaluate(async ([n, big]) => {
    const name = (await indexedDB.databases()).map((d) => d.name).find((x) => x === 'tavlet' || x.startsWith('tavlet-'));
    const db = await new Promise((ok, fail) => { const r = indexedDB.open(name); r.onsuccess = () => ok(r.result); r.onerror = () => fail(r.error); });
    const now = Date.now();
    const para = 'A note of an ordinary library, with a few sentences of plain words and a [link](https://example.com) in it. ';
    const notes = big.map((text, i) => ({ id: `big-${i}`, title: `Big ${text.length}`, text, created: now - 1000, updated: now - 1000 + i }));
    for (let i = notes.length; i < n; i++) {
      let text = `# Note ${i}\n\n`;
      while (text.length < 600) text += para;
      notes.push({ id: `lib-${String(i).padStart(6, '0')}`, title: '', text, created: now - i * 60_000, updated: now - i * 30_000 });
    }
    for (let start = 0; start < notes.length; start += 1000) {
      const tx = db.transaction('notes', 'readwrite');
      for (const base of notes.slice(start, start + 1000)) {
        tx.objectStore('notes').put({
          source: '', tags: base.id.endsWith('0') ? ['work'] : ['home', 'plans/2027'], collectionId: 'inbox', lang: '', pinned: false,
          archived: false, deletedAt: null, meta: {}, ...base,
        });
      }
      await new Promise((ok, fail) => { tx.oncomplete = ok; tx.onerror = () => fail(tx.error); });
    }
    db.close();
  }, [count, bigs]);
}

/** Types into the big note of a fresh profile holding `count` notes; returns the editor's and the bare element's latencies. */
async function typingRun(server, count, text50, typing, withBare) {
  const profile = mkdtempSync(join(tmpdir(), 'quelvo-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', args: ARGS, headless: true, locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(server.url);
    await page.waitForSelector('html[data-ready="1"]', { timeout: 60_000 });
    await seedLibrary(page, count, [text50]);
    await page.reload();
    await page.waitForSelector('html[data-ready="1"]', { timeout: 120_000 });
    await page.locator('.nl-row', { hasText: `Big ${text50.length}` }).first().locator('.nl-main').click();
    await page.waitForSelector('.ed .pm h2');
    await page.locator('.ed .pm p').nth(40).click();
    await page.keyboard.press('End');
    // let start-up work (preloads, first sync attempt, list) settle
    await page.waitForTimeout(1500);
    const editor = await typeAndMeasure(page, '.ed .pm', typing);
    let bare = null;
    if (withBare) {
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
      bare = await typeAndMeasure(page, '#bare', typing);
    }
    return { editor, bare };
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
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
  try {
    await measureAll(server);
  } finally {
    server.stop();
  }
}

async function measureAll(server) {
  const rows = [];
  const text50 = noteText(50_000);
  const text200 = noteText(200_000);
  const typing = 'lorem ipsum dolor sit amet '.repeat(20).slice(0, TYPED);
  const big = await typingRun(server, LIBRARY, text50, typing, true);
  const small = await typingRun(server, SMALL_LIBRARY, text50, typing, false);
  rows.push(['editor.keystroke_latency_p50_50kb_10k_notes', pct(big.editor, 50).toFixed(2), pct(big.bare, 50).toFixed(2), 'ms']);
  rows.push(['editor.keystroke_latency_p95_50kb_10k_notes', pct(big.editor, 95).toFixed(2), pct(big.bare, 95).toFixed(2), 'ms']);
  rows.push(['editor.keystroke_p50_10k_vs_20_notes', pct(big.editor, 50).toFixed(2), pct(small.editor, 50).toFixed(2), 'ms']);
  rows.push(['editor.keystroke_p95_10k_vs_20_notes', pct(big.editor, 95).toFixed(2), pct(small.editor, 95).toFixed(2), 'ms']);

  const profile = mkdtempSync(join(tmpdir(), 'quelvo-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', args: ARGS, headless: true, locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(server.url);
    await page.waitForSelector('html[data-ready="1"]', { timeout: 30_000 });
    await seedLibrary(page, 2, [text50, text200]);
    await page.reload();
    await page.waitForSelector('html[data-ready="1"]', { timeout: 30_000 });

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
  }
  mkdirSync(join(ROOT, 'build', 'bench'), { recursive: true });
  writeFileSync(join(ROOT, 'build', 'bench', 'editor-typing.tsv'), rows.map((r) => r.join('\t')).join('\n') + '\n');
  for (const r of rows) console.log(r.join('\t'));
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
