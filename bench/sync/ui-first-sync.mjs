// First sync of a new device: the real sync server holds 10,000 notes (with
// their text states); a fresh browser profile connects and the clock runs
// until every note is in its local database. Baseline, in the same run and the
// same browser: a page that makes the same request to the same server, parses
// the answer and writes the notes into a bare IndexedDB store in one
// transaction. Runs alternate so that neither side always goes first.
// Writes build/bench/ui-first-sync.tsv.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { ARGS, chromium, freePort, median, ROOT, serve } from '../lib/browser.mjs';
import { makeNote } from '../startup/records.mjs';

const COUNT = Number(process.env.BENCH_SYNC_NOTES ?? 10_000);
const ROUNDS = 3;
const SERVER = join(ROOT, 'build', 'server', 'quelvo-server');
const KEY = 'bench-key-' + Math.random().toString(36).slice(2);

async function startServer() {
  if (!existsSync(SERVER)) throw new Error('the sync server is missing: run `make server` first');
  const port = await freePort();
  const data = mkdtempSync(join(tmpdir(), 'quelvo-bench-sync-'));
  const child = spawn(SERVER, ['--listen', `127.0.0.1:${port}`, '--data', data], { env: { ...process.env, SYNC_TOKEN: KEY }, stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 300; i++) {
    if (child.exitCode !== null) throw new Error(`sync server exited with ${child.exitCode}`);
    try {
      if ((await fetch(url + '/version')).ok) {
        return {
          url,
          stop: () => {
            if (child.exitCode === null) child.kill('SIGTERM');
            rmSync(data, { recursive: true, force: true });
          },
        };
      }
    } catch { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  child.kill('SIGTERM');
  throw new Error('the sync server did not answer');
}

async function seedServer(url) {
  const now = Date.now();
  for (let start = 0; start < COUNT; start += 500) {
    const notes = [];
    for (let i = start; i < Math.min(COUNT, start + 500); i++) notes.push(makeNote(i, now));
    const res = await fetch(url + '/sync', {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: 'Bearer ' + KEY },
      body: JSON.stringify({ since: Date.now(), notes, collections: [], tombstones: [], localOnly: [], session: 'bench-seed' }),
    });
    if (!res.ok) throw new Error(`seeding failed: ${res.status} ${await res.text()}`);
  }
}

async function storedCount(page, dbName) {
  return page.evaluate(
    (name) =>
      new Promise((ok) => {
        const open = indexedDB.open(name);
        open.onerror = () => ok(0);
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains('notes')) {
            db.close();
            ok(0);
            return;
          }
          const req = db.transaction('notes').objectStore('notes').count();
          req.onsuccess = () => {
            db.close();
            ok(req.result);
          };
          req.onerror = () => ok(0);
        };
      }),
    dbName,
  );
}

/** The app: ready with an empty profile, then connected; ms until every note is stored. */
async function appRun(browser, web, server) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(web.url);
  await page.waitForSelector('html[data-ready="1"]', { timeout: 60_000 });
  await page.evaluate(([url, token]) => localStorage.setItem('tavlet.sync', JSON.stringify({ url, token, pulled: 0, pushed: 0 })), [server.url, KEY]);
  const t0 = Date.now();
  await page.reload();
  for (;;) {
    if ((await storedCount(page, 'tavlet')) >= COUNT) break;
    if (Date.now() - t0 > 300_000) throw new Error('the first sync did not finish in 5 minutes');
    await page.waitForTimeout(50);
  }
  const ms = Date.now() - t0;
  await context.close();
  return ms;
}

/** The same request and the same writes, with nothing else around them. */
async function rawRun(browser, web, server) {
  const context = await browser.newContext();
  const page = await context.newPage();
  // a static file of the same origin: no app starts, the server's CORS rules are the same
  await page.goto(web.url + 'manifest.webmanifest');
  const ms = await page.evaluate(
    async ([url, token]) => {
      const t0 = performance.now();
      const res = await fetch(url + '/sync', {
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: 'Bearer ' + token },
        body: JSON.stringify({ since: 0, counts: true, notes: [], collections: [], tombstones: [], localOnly: [], session: 'bench-raw' }),
      });
      const answer = await res.json();
      const db = await new Promise((ok, fail) => {
        const open = indexedDB.open('bench-raw', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('notes', { keyPath: 'id' });
        open.onsuccess = () => ok(open.result);
        open.onerror = () => fail(open.error);
      });
      await new Promise((ok, fail) => {
        const tx = db.transaction('notes', 'readwrite');
        const os = tx.objectStore('notes');
        for (const n of answer.notes) os.put(n);
        tx.oncomplete = ok;
        tx.onerror = () => fail(tx.error);
      });
      db.close();
      return { ms: performance.now() - t0, notes: answer.notes.length };
    },
    [server.url, KEY],
  );
  await context.close();
  if (ms.notes < COUNT) throw new Error(`the server answered ${ms.notes} notes, not ${COUNT}`);
  return ms.ms;
}

const server = await startServer();
const web = await serve();
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ARGS });
try {
  await seedServer(server.url);
  const app = [];
  const raw = [];
  for (let r = 0; r < ROUNDS; r++) {
    if (r % 2 === 0) {
      app.push(await appRun(browser, web, server));
      raw.push(await rawRun(browser, web, server));
    } else {
      raw.push(await rawRun(browser, web, server));
      app.push(await appRun(browser, web, server));
    }
  }
  const appMs = Math.round(median(app));
  const rawMs = Math.round(median(raw));
  console.log(`first sync of ${COUNT} notes: app ${appMs} ms (runs ${app.join(', ')}), raw request + writes ${rawMs} ms (runs ${raw.map(Math.round).join(', ')})`);
  mkdirSync(join(ROOT, 'build', 'bench'), { recursive: true });
  writeFileSync(join(ROOT, 'build', 'bench', 'ui-first-sync.tsv'), `first sync of ${COUNT} notes from the server, stored (vs raw fetch + put)\t${appMs}\t${rawMs}\tms\n`);
} finally {
  await browser.close();
  web.stop();
  server.stop();
}
