#!/usr/bin/env node
// The note list over 50,000 notes: the time to draw All notes when switching
// to it, against switching to the empty trash in the same run, and the frame
// time while scrolling the list, against idle frames in the same run.
// Writes build/bench/ui-list.tsv.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { ARGS, chromium, freePort, median, ROOT, serve, UI } from '../lib/browser.mjs';

const NOTES = Number(process.env.BENCH_NOTES || 50_000);
const RUNS = Number(process.env.BENCH_RUNS || 5);

async function seed(page, count) {
  await page.evaluate(async (count) => {
    const db = await new Promise((ok, fail) => {
      const r = indexedDB.open('tavlet');
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    const now = Date.now();
    for (let start = 0; start < count; start += 2000) {
      const tx = db.transaction(['notes'], 'readwrite');
      for (let i = start; i < Math.min(count, start + 2000); i++) {
        tx.objectStore('notes').put({
          id: `list-${String(i).padStart(6, '0')}`, title: `Нотатка ${i}`, text: `Текст нотатки ${i}. `.repeat(8), created: now - i * 60_000,
          updated: now - i * 30_000, source: '', tags: i % 3 ? ['робота'] : ['дім'], collectionId: 'inbox', lang: '', pinned: i % 997 === 0,
          archived: false, deletedAt: null, meta: {},
        });
      }
      await new Promise((ok, fail) => { tx.oncomplete = ok; tx.onerror = () => fail(tx.error); });
    }
    db.close();
  }, count);
}

// In the page: click a sidebar view and time until the list has drawn and the next frame has painted.
function switchTo(label) {
  return new Promise((ok) => {
    const btn = [...document.querySelectorAll('.sidebar .nav-item')].find((b) => b.textContent.includes(label));
    const t0 = performance.now();
    btn.click();
    const wait = () => {
      const rows = document.querySelectorAll('.note-list .nl-row').length;
      const empty = document.querySelector('.note-list .nl-empty');
      if (rows || empty) requestAnimationFrame(() => ok({ ms: performance.now() - t0, rows }));
      else requestAnimationFrame(wait);
    };
    requestAnimationFrame(wait);
  });
}

// In the page: frame intervals over `frames` frames, scrolling by `step` px each frame (0: idle).
function frames([count, step]) {
  return new Promise((ok) => {
    const el = document.querySelector('.nl-scroll');
    const out = [];
    let last = performance.now();
    const tick = (now) => {
      out.push(now - last);
      last = now;
      if (step) el.scrollTop = (el.scrollTop + step) % Math.max(1, el.scrollHeight - el.clientHeight);
      if (out.length < count) requestAnimationFrame(tick);
      else ok(out.slice(1));
    };
    requestAnimationFrame(tick);
  });
}

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

async function main() {
  const server = await serve();
  const profile = mkdtempSync(join(tmpdir(), 'quelvo-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', args: ARGS, headless: true, locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(server.url);
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 300_000 });
    await seed(page, NOTES);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 300_000 });
    await page.waitForSelector('.note-list .nl-row');
    const all = [];
    const trash = [];
    let rowsInDom = 0;
    for (let i = 0; i < RUNS; i++) {
      trash.push((await page.evaluate(switchTo, 'Кошик')).ms);
      const r = await page.evaluate(switchTo, 'Усі нотатки');
      all.push(r.ms);
      rowsInDom = Math.max(rowsInDom, r.rows);
    }
    const idle = await page.evaluate(frames, [120, 0]);
    const scroll = await page.evaluate(frames, [240, 240]);
    const rows = [
      [`list: draw All notes of ${NOTES} (median)`, median(all), median(trash), 'ms'],
      ['list: frame while scrolling (p50)', pct(scroll, 50), pct(idle, 50), 'ms'],
      ['list: frame while scrolling (p95)', pct(scroll, 95), pct(idle, 95), 'ms'],
      ['list: rows in the document', rowsInDom, 40, 'rows'],
    ];
    mkdirSync(join(ROOT, 'build', 'bench'), { recursive: true });
    writeFileSync(join(ROOT, 'build', 'bench', 'ui-list.tsv'), rows.map((r) => r.map((v) => (typeof v === 'number' ? v.toFixed(1) : v)).join('\t')).join('\n') + '\n');
    for (const r of rows) console.log(r.join('\t'));
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    server.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
