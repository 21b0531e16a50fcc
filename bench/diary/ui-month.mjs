#!/usr/bin/env node
// Opening the diary's month view over a busy diary: 2,000 events on day
// pages around today, 200 of them repeating (daily, weekly, monthly, yearly;
// some with a count of 10,000). Timed from the click on "Місяць" until the
// grid has drawn and the next frame has painted, against opening the week
// view of the same diary in the same run. Writes build/bench/diary-month.tsv.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { ARGS, chromium, median, ROOT, serve } from '../lib/browser.mjs';

const EVENTS = Number(process.env.BENCH_EVENTS || 2000);
const RUNS = Number(process.env.BENCH_RUNS || 7);

async function seed(page, count) {
  await page.evaluate(async (count) => {
    const db = await new Promise((ok, fail) => {
      const r = indexedDB.open('tavlet');
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    const pad = (n) => String(n).padStart(2, '0');
    const key = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
    const now = Date.now();
    const repeats = ['daily', 'weekly', 'monthly', 'yearly'];
    // a year back and a year ahead of today, several events on some days
    const pages = new Map();
    for (let i = 0; i < count; i++) {
      const day = new Date(now);
      day.setDate(day.getDate() - 365 + ((i * 7) % 730));
      const ev = { id: `bench-${i}`, kind: 'event', title: `Подія ${i}`, fired: [], color: '#5E8FD6' };
      if (i % 3) ev.start = `${pad(8 + (i % 10))}:00`;
      if (i % 10 === 0) {
        ev.repeat = repeats[(i / 10) % 4];
        if (i % 40 === 0) ev.count = 10_000;
        if (ev.repeat === 'weekly' && i % 20 === 0) ev.weekdays = [0, 2, 4];
      }
      const k = key(day);
      if (!pages.has(k)) pages.set(k, []);
      pages.get(k).push(ev);
    }
    const tx = db.transaction(['notes', 'collections'], 'readwrite');
    tx.objectStore('collections').put({ id: 'diary-root', name: 'Щоденник', parentId: null, created: now - 1e9, updated: now - 1e9 });
    for (const [k, events] of pages) {
      tx.objectStore('notes').put({
        id: `diary-${k}`, title: k, text: '', created: now, updated: now, source: '', tags: [], collectionId: 'diary-root', lang: '',
        pinned: false, archived: false, deletedAt: null, meta: { diary: { events, attached: [] } },
      });
    }
    await new Promise((ok, fail) => { tx.oncomplete = ok; tx.onerror = () => fail(tx.error); });
    db.close();
  }, count);
}

// In the page: click a view tab and time until the view has drawn and the next frame has painted.
function switchTo([label, selector]) {
  return new Promise((ok) => {
    const btn = [...document.querySelectorAll('.dy-tabs button')].find((b) => b.textContent === label);
    const t0 = performance.now();
    btn.click();
    const wait = () => {
      if (document.querySelector(selector)) requestAnimationFrame(() => ok({ ms: performance.now() - t0, chips: document.querySelectorAll('.dy-chip, .dy-card').length }));
      else requestAnimationFrame(wait);
    };
    requestAnimationFrame(wait);
  });
}

async function main() {
  const server = await serve();
  const profile = mkdtempSync(join(tmpdir(), 'quelvo-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', args: ARGS, headless: true, locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(server.url);
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 300_000 });
    await seed(page, EVENTS);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 300_000 });
    await page.keyboard.press('Alt+d');
    await page.waitForSelector('.dy-tabs');
    const month = [];
    const week = [];
    let chips = 0;
    for (let i = 0; i < RUNS; i++) {
      // from the day view each time, so both switches draw their view afresh
      await page.evaluate(switchTo, ['День', '.dy-dayview']);
      week.push((await page.evaluate(switchTo, ['Тиждень', '.dy-week'])).ms);
      await page.evaluate(switchTo, ['День', '.dy-dayview']);
      const m = await page.evaluate(switchTo, ['Місяць', '.dy-month .dy-cell']);
      month.push(m.ms);
      chips = m.chips;
    }
    if (!chips) throw new Error('the month view drew no events');
    const rows = [[`diary: open the month view, ${EVENTS} events (median, vs the week view)`, median(month), median(week), 'ms']];
    mkdirSync(join(ROOT, 'build', 'bench'), { recursive: true });
    writeFileSync(join(ROOT, 'build', 'bench', 'diary-month.tsv'), rows.map((r) => r.map((v) => (typeof v === 'number' ? v.toFixed(1) : v)).join('\t')).join('\n') + '\n');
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
