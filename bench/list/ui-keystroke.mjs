#!/usr/bin/env node
// What typing costs as the library grows: the main thread's CPU time per
// keystroke typed into an open note (editor, store, list, counts, search
// index, save), with 10,000 notes against 20 notes, each note carrying its
// text state as saved notes do. Both libraries are open at once in two
// browser contexts and typed into in alternating rounds, so neither always
// runs on the quieter machine. The CPU is read from the page's own task
// time, minus the same page's idle task time over as long.
// Writes build/bench/ui-keystroke-browser.tsv.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { ARGS, chromium, median, ROOT, serve } from '../lib/browser.mjs';
import { seed } from '../startup/records.mjs';

const LARGE = Number(process.env.BENCH_NOTES || 10_000);
const SMALL = 20;
const ROUNDS = Number(process.env.BENCH_RUNS || 4);
const KEYS = 40;
const GAP_MS = 120;

async function open(server, count) {
  const profile = mkdtempSync(join(tmpdir(), 'quelvo-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', args: ARGS, headless: true, locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(server.url);
  await page.waitForSelector('html[data-ready="1"]', { timeout: 300_000 });
  await seed(page, count);
  await page.reload();
  await page.waitForSelector('html[data-ready="1"]', { timeout: 300_000 });
  // The newest note: typing keeps it at the top, as it does for a user.
  await page.locator('.note-list .nl-row .nl-main').first().click();
  await page.waitForSelector('.ed .pm p', { timeout: 60_000 });
  await page.locator('.ed .pm p').last().click();
  await page.keyboard.press('End');
  await page.keyboard.type(' розігрів', { delay: GAP_MS });
  await page.waitForTimeout(1500);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const taskTime = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value * 1000;
  return {
    count,
    async round(text) {
      // Idle first, as long as the typing and its save take.
      const wall = KEYS * GAP_MS + 1500;
      const i0 = await taskTime();
      await page.waitForTimeout(wall);
      const idle = (await taskTime()) - i0;
      const t0 = await taskTime();
      await page.keyboard.type(text, { delay: GAP_MS });
      // The save runs 300 ms after the last key; its cost belongs to the typing.
      await page.waitForTimeout(1500);
      const busy = (await taskTime()) - t0;
      return Math.max(0, busy - idle) / KEYS;
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

async function main() {
  const server = await serve();
  const libs = [];
  try {
    libs.push(await open(server, SMALL));
    libs.push(await open(server, LARGE));
    const per = new Map(libs.map((l) => [l.count, []]));
    const text = ' швидкий рудий лис перестрибнув через ледачого пса'.slice(0, KEYS);
    for (let r = 0; r < ROUNDS; r++) {
      const order = r % 2 ? [...libs].reverse() : libs;
      for (const l of order) {
        const ms = await l.round(text);
        per.get(l.count).push(ms);
        console.error(`round ${r + 1}, ${l.count} notes: ${ms.toFixed(2)} ms of main-thread time per keystroke`);
      }
    }
    const value = median(per.get(LARGE));
    const base = median(per.get(SMALL));
    const row = [`ui-keystroke-cpu-${LARGE / 1000}k (vs ${SMALL} notes)`, value.toFixed(2), base.toFixed(2), 'ms'];
    mkdirSync(join(ROOT, 'build', 'bench'), { recursive: true });
    writeFileSync(join(ROOT, 'build', 'bench', 'ui-keystroke-browser.tsv'), row.join('\t') + '\n');
    console.error(row.join('\t'));
  } finally {
    for (const l of libs) await l.close();
    server.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
