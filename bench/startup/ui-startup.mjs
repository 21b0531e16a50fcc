#!/usr/bin/env node
// Start-up of the web UI with 10,000 and 50,000 notes of about 2 KB each in
// IndexedDB, each carrying its text state (`ystate`) as every saved note does:
// time from navigation to the `ready` mark, against a raw getAll of the same
// stores in the same run. The two are measured in alternating order (app
// first, then raw first), each on a fresh navigation, so neither side always
// reads warm. Also the JS heap once ready, against the size of the stored
// data. Writes build/bench/ui-startup.tsv.
//
// BENCH_SIZES (comma-separated note counts) and BENCH_RUNS narrow it.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { ARGS, chromium, median, ROOT, serve } from '../lib/browser.mjs';
import { seed } from './records.mjs';

const SIZES = (process.env.BENCH_SIZES || '10000,50000').split(',').map(Number).filter((n) => n > 0);
const RUNS = Number(process.env.BENCH_RUNS || 6);

// Runs in the page: records when the frame sets the ready mark.
function markReady() {
  const record = () => {
    if (document.documentElement.dataset.ready === '1' && !window.__readyAt) window.__readyAt = performance.now();
  };
  // The root element may not exist yet when this runs; watch the whole document.
  new MutationObserver(record).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-ready'] });
}

// In a page of the origin: the same stores read the plainest way.
async function rawRead() {
  const t0 = performance.now();
  const db = await new Promise((ok, fail) => {
    const r = indexedDB.open('tavlet');
    r.onsuccess = () => ok(r.result);
    r.onerror = () => fail(r.error);
  });
  const all = (store) => new Promise((ok, fail) => {
    const r = db.transaction(store, 'readonly').objectStore(store).getAll();
    r.onsuccess = () => ok(r.result);
    r.onerror = () => fail(r.error);
  });
  const [notes] = await Promise.all([all('notes'), all('collections')]);
  const t1 = performance.now();
  db.close();
  if (notes.length < 1) throw new Error('no notes read');
  return t1 - t0;
}

async function measure(server, count) {
  const profile = mkdtempSync(join(tmpdir(), 'quelvo-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', args: ARGS, headless: true, locale: 'uk-UA' });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.addInitScript(markReady);
    if (process.env.BENCH_DEBUG) page.on('console', (m) => console.error('page:', m.text()));
    await page.goto(server.url);
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 300_000 });
    const dataBytes = await seed(page, count);

    const cdp = await context.newCDPSession(page);
    // A page of the origin without the app: the raw read runs there, on a
    // fresh navigation like the app's own start.
    const blank = server.url + 'favicon.svg';
    const app = async () => {
      await page.goto(server.url);
      await page.waitForFunction(() => window.__readyAt !== undefined, null, { timeout: 300_000 });
      const readyAt = await page.evaluate(() => window.__readyAt);
      const loadMs = await page.evaluate(() => {
        const a = performance.getEntriesByName('quelvo:load-start')[0];
        const b = performance.getEntriesByName('quelvo:ready')[0];
        return a && b ? b.startTime - a.startTime : NaN;
      });
      if (!(await page.evaluate(() => document.querySelectorAll('.sidebar').length))) throw new Error('the frame did not show');
      await cdp.send('HeapProfiler.collectGarbage');
      const { usedSize } = await cdp.send('Runtime.getHeapUsage');
      return { readyAt, loadMs, heap: usedSize };
    };
    const raw = async () => {
      await page.goto(blank);
      return page.evaluate(rawRead);
    };
    // Not counted: the first reads of freshly written data pay for cold caches.
    await app();
    await raw();

    const ready = [];
    const load = [];
    const raws = [];
    const heap = [];
    // Four alternating runs at the largest size keep the whole bench within minutes.
    const runs = count > 20_000 ? Math.min(RUNS, 4) : RUNS;
    for (let run = 0; run < runs; run++) {
      let a;
      let r;
      if (run % 2 === 0) {
        a = await app();
        r = await raw();
      } else {
        r = await raw();
        a = await app();
      }
      ready.push(a.readyAt);
      load.push(a.loadMs);
      heap.push(a.heap);
      raws.push(r);
      console.error(`${count} notes, run ${run + 1} (${run % 2 ? 'raw first' : 'app first'}): ready ${a.readyAt.toFixed(1)} ms, load ${a.loadMs.toFixed(1)} ms, raw getAll ${r.toFixed(1)} ms, heap ${(a.heap / 1048576).toFixed(1)} MiB`);
    }
    const k = `${count / 1000}k`;
    const readyMs = median(ready);
    const rawMs = median(raws);
    const heapMb = median(heap) / 1048576;
    const dataMb = dataBytes / 1048576;
    console.error(`${k}: ready/raw ${(readyMs / rawMs).toFixed(2)}; heap ${heapMb.toFixed(1)} MiB for ${dataMb.toFixed(1)} MiB of notes`);
    return [
      [`ui-startup-load-${k} (loadAll vs raw getAll)`, median(load).toFixed(1), rawMs.toFixed(1), 'ms'],
      [`ui-startup-ready-${k} (vs raw getAll)`, readyMs.toFixed(1), rawMs.toFixed(1), 'ms'],
      [`ui-startup-heap-${k} (vs data size)`, heapMb.toFixed(1), dataMb.toFixed(1), 'MiB'],
    ];
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

async function main() {
  const server = await serve();
  try {
    const rows = [];
    for (const count of SIZES) rows.push(...(await measure(server, count)));
    mkdirSync(join(ROOT, 'build', 'bench'), { recursive: true });
    writeFileSync(join(ROOT, 'build', 'bench', 'ui-startup.tsv'), rows.map((r) => r.join('\t')).join('\n') + '\n');
  } finally {
    server.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
