#!/usr/bin/env node
// Start-up of the web UI with 10,000 notes of about 2 KB each in IndexedDB:
// time from navigation to the `ready` mark, against a raw getAll of the same
// stores timed in the same page. Also the JS heap once ready, against the
// size of the stored data. Writes build/bench/ui-startup.tsv.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { ARGS, chromium, freePort, median, ROOT, serve, UI } from '../lib/browser.mjs';

const NOTES = Number(process.env.BENCH_NOTES || 10_000);
const RUNS = Number(process.env.BENCH_RUNS || 5);
// Runs in the page: records when the frame sets the ready mark.
function markReady() {
  const record = () => {
    if (document.documentElement.dataset.ready === '1' && !window.__readyAt) window.__readyAt = performance.now();
  };
  // The root element may not exist yet when this runs; watch the whole document.
  new MutationObserver(record).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-ready'] });
}

async function main() {
  const server = await serve();
  const profile = mkdtempSync(join(tmpdir(), 'quelvo-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', args: ARGS, headless: true, locale: 'uk-UA' });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.addInitScript(markReady);
    if (process.env.BENCH_DEBUG) page.on("console", (m) => console.error("page:", m.text()));
    await page.goto(server.url);
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 300_000 });

    // Seed the first database through raw IndexedDB, in chunks.
    const dataBytes = await page.evaluate(async (count) => {
      const para = 'Нотатка для вимірювання швидкості запуску. Lorem ipsum dolor sit amet, consectetur adipiscing elit. ';
      const open = () => new Promise((ok, fail) => {
        const r = indexedDB.open('tavlet');
        r.onsuccess = () => ok(r.result);
        r.onerror = () => fail(r.error);
      });
      const db = await open();
      let bytes = 0;
      const now = Date.now();
      for (let start = 0; start < count; start += 1000) {
        const tx = db.transaction(['notes'], 'readwrite');
        for (let i = start; i < Math.min(count, start + 1000); i++) {
          let text = `# Нотатка ${i}\n\n`;
          while (text.length < 1900) text += para;
          const note = {
            id: `bench-${String(i).padStart(6, '0')}`, title: '', text, created: now - i * 60_000, updated: now - i * 30_000,
            source: '', tags: i % 3 ? ['робота'] : ['дім', 'плани/2027'], collectionId: 'inbox', lang: '', pinned: i % 97 === 0,
            archived: false, deletedAt: null, meta: {},
          };
          bytes += JSON.stringify(note).length * 2;
          tx.objectStore('notes').put(note);
        }
        await new Promise((ok, fail) => { tx.oncomplete = ok; tx.onerror = () => fail(tx.error); });
      }
      db.close();
      return bytes;
    }, NOTES);

    const cdp = await context.newCDPSession(page);
    const ready = [];
    const load = [];
    const raw = [];
    const heap = [];
    // One start that is not counted: the first read of freshly written data
    // pays for cold caches, which the raw read after it would not.
    await page.goto(server.url);
    await page.waitForFunction(() => window.__readyAt !== undefined, null, { timeout: 300_000 });
    for (let run = 0; run < RUNS; run++) {
      await page.goto(server.url);
      await page.waitForFunction(() => window.__readyAt !== undefined, null, { timeout: 300_000 });
      const readyAt = await page.evaluate(() => window.__readyAt);
      if (process.env.BENCH_DEBUG) console.error(await page.evaluate(() => performance.getEntriesByType('mark').map((m) => `${m.name} ${m.startTime.toFixed(0)}`).join(', ')));
      // The load itself, from the marks the start-up load sets.
      const loadMs = await page.evaluate(() => {
        const a = performance.getEntriesByName('quelvo:load-start')[0];
        const b = performance.getEntriesByName('quelvo:ready')[0];
        return a && b ? b.startTime - a.startTime : NaN;
      });
      const count = await page.evaluate(() => document.querySelectorAll('*').length);
      if (!count) throw new Error('page empty');
      const rawMs = await page.evaluate(async () => {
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
      });
      await cdp.send('HeapProfiler.collectGarbage');
      const { usedSize } = await cdp.send('Runtime.getHeapUsage');
      ready.push(readyAt);
      load.push(loadMs);
      raw.push(rawMs);
      heap.push(usedSize);
      console.error(`run ${run + 1}: ready ${readyAt.toFixed(1)} ms, load ${loadMs.toFixed(1)} ms, raw getAll ${rawMs.toFixed(1)} ms, heap ${(usedSize / 1048576).toFixed(1)} MiB`);
    }
    const loaded = await page.evaluate(() => document.documentElement.dataset.ready);
    if (loaded !== '1') throw new Error('the app did not get ready');

    const readyMs = median(ready);
    const rawMs = median(raw);
    const heapMb = median(heap) / 1048576;
    const dataMb = dataBytes / 1048576;
    const loadMs = median(load);
    const rows = [
      [`ui-startup-load-${NOTES / 1000}k (loadAll vs raw getAll)`, loadMs.toFixed(1), rawMs.toFixed(1), 'ms'],
      [`ui-startup-ready-${NOTES / 1000}k (vs raw getAll)`, readyMs.toFixed(1), rawMs.toFixed(1), 'ms'],
      [`ui-startup-heap-${NOTES / 1000}k (vs data size)`, heapMb.toFixed(1), dataMb.toFixed(1), 'MiB'],
    ];
    mkdirSync(join(ROOT, 'build', 'bench'), { recursive: true });
    writeFileSync(join(ROOT, 'build', 'bench', 'ui-startup.tsv'), rows.map((r) => r.join('\t')).join('\n') + '\n');
    console.error(`ready/raw ratio ${(readyMs / rawMs).toFixed(2)}; load/raw ratio ${(loadMs / rawMs).toFixed(2)}; heap ${heapMb.toFixed(1)} MiB for ${dataMb.toFixed(1)} MiB of notes`);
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
