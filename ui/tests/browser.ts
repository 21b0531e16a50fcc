// Shared harness for browser tests: Debian's Chromium through playwright-core,
// a fresh profile per launch, and a static server for the production build.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Locator, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

export const UI_ROOT = resolve(fileURLToPath(new URL('..', import.meta.url)));

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];

export async function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const srv = createServer();
    srv.once('error', fail);
    srv.listen(0, '127.0.0.1', () => {
      const addr = srv.address();
      const port = typeof addr === 'object' && addr ? addr.port : 0;
      srv.close(() => ok(port));
    });
  });
}

async function waitForHttp(url: string, child: ChildProcess, ms = 30_000): Promise<void> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (child.exitCode !== null) throw new Error(`server exited with ${child.exitCode}`);
    try {
      const res = await fetch(url);
      if (res.ok || res.status === 404) return;
    } catch {
      /* not up yet */
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no answer from ${url}`);
}

export interface Served {
  url: string;
  stop(): Promise<void>;
}

/**
 * Serves `ui/dist` (built by `make ui`), or a changed copy of it in `dir`, on
 * 127.0.0.1; stopped by its own pid.
 */
export async function serveDist(dir?: string): Promise<Served> {
  const port = await freePort();
  const vite = join(UI_ROOT, 'node_modules', 'vite', 'bin', 'vite.js');
  const args = [vite, 'preview', '--host', '127.0.0.1', '--port', String(port), '--strictPort', '--bypass-lock'];
  if (dir) args.push('--outDir', dir);
  const child = spawn(process.execPath, args, {
    cwd: UI_ROOT,
    stdio: 'ignore',
  });
  const url = `http://127.0.0.1:${port}/`;
  try {
    await waitForHttp(url, child);
  } catch (err) {
    // a server that never answered is not left running behind the failed test
    if (child.exitCode === null) child.kill('SIGTERM');
    throw err;
  }
  return {
    url,
    stop: async () => {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
    },
  };
}

export interface LaunchedBrowser {
  browser: Browser;
  /** A persistent-profile context; reloads keep IndexedDB and localStorage. */
  context: BrowserContext;
  close(): Promise<void>;
}

export async function launchBrowser(
  opts: {
    locale?: string;
    timezoneId?: string;
    viewport?: { width: number; height: number };
    args?: string[];
    /** False: the diary makes no day pages ahead, so the notes a test counts are the ones it made. */
    pagesAhead?: boolean;
  } = {},
): Promise<LaunchedBrowser> {
  const profile = mkdtempSync(join(tmpdir(), 'quelvo-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    args: [...CHROMIUM_ARGS, ...(opts.args ?? [])],
    headless: true,
    locale: opts.locale ?? 'uk-UA',
    ...(opts.timezoneId ? { timezoneId: opts.timezoneId } : {}),
    viewport: opts.viewport ?? { width: 1280, height: 800 },
  });
  if (opts.pagesAhead === false) await context.addInitScript(() => localStorage.setItem('tavlet.diary.autopages', '0'));
  return {
    browser: context.browser() as Browser,
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Waits until the app has started: the frame marks the root element once its first view is up. */
export async function appReady(page: Page, timeout = 30_000): Promise<void> {
  await page.waitForSelector('html[data-ready="1"]', { timeout });
}

/**
 * Opens the app at `url` in the context's first tab (a new tab with `newTab`)
 * and waits until it has started.
 */
export async function openApp(context: BrowserContext, url: string, opts: { newTab?: boolean } = {}): Promise<Page> {
  const page = opts.newTab ? await context.newPage() : (context.pages()[0] ?? (await context.newPage()));
  await page.goto(url);
  await appReady(page);
  return page;
}

/**
 * Puts notes straight into the app's database, as an earlier run would have
 * left them; a first start must have made the database. Fields a note leaves
 * out get the values a saved note has.
 */
export function seedNotes(page: Page, notes: ({ id: string } & Record<string, unknown>)[]): Promise<void> {
  return page.evaluate(
    (notes) =>
      new Promise<void>((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction('notes', 'readwrite');
          const now = Date.now();
          for (const n of notes) {
            tx.objectStore('notes').put({
              title: '', text: '', created: now, updated: now, source: '', tags: [], collectionId: 'inbox',
              lang: '', pinned: false, archived: false, deletedAt: null, meta: {}, ...n,
            });
          }
          tx.oncomplete = () => {
            db.close();
            ok();
          };
          tx.onerror = () => fail(tx.error);
        };
      }),
    notes,
  );
}

export interface StoredNote {
  id: string;
  title: string;
  text: string;
  updated: number;
  deletedAt?: number | null;
  ystate?: string;
}

/** Every note record in the page's database (a profile's database where one is in use). */
export function storedNotes(p: Page): Promise<StoredNote[]> {
  return p.evaluate(async () => {
    const dbs = await indexedDB.databases();
    const name = dbs.map((d) => d.name ?? '').find((n) => n === 'tavlet' || n.startsWith('tavlet-')) ?? 'tavlet';
    const db = await new Promise<IDBDatabase>((ok, fail) => {
      const r = indexedDB.open(name);
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    try {
      return await new Promise<StoredNote[]>((ok, fail) => {
        const r = db.transaction('notes').objectStore('notes').getAll();
        r.onsuccess = () => ok(r.result as StoredNote[]);
        r.onerror = () => fail(r.error);
      });
    } finally {
      db.close();
    }
  });
}

/**
 * A button of the editor's toolbar by its command, with the toolbar paged to
 * it: when module buttons make the toolbar wider than the editor, later
 * groups move to the next page.
 */
export async function toolbarButton(page: Page, cmd: string): Promise<Locator> {
  const button = page.locator(`.ed-toolbar [data-cmd="${cmd}"]`);
  await page.locator('.ed-toolbar').first().waitFor();
  for (let i = 0; i < 4 && !(await button.count()); i++) {
    const next = page.locator('.ed-toolbar').first().getByRole('button', { name: 'Наступні інструменти' });
    if (!(await next.count()) || (await next.isDisabled())) break;
    await next.click();
  }
  return button;
}

/**
 * A test file's served build and the browsers it launches against it: the
 * build is served before the first test and everything is closed after the last.
 */
export function browserSuite(serveTimeout = 120_000) {
  const suite = {
    web: undefined as unknown as Served,
    browsers: [] as LaunchedBrowser[],
    async launch(opts?: Parameters<typeof launchBrowser>[0]): Promise<LaunchedBrowser> {
      const b = await launchBrowser(opts);
      suite.browsers.push(b);
      return b;
    },
  };
  beforeAll(async () => {
    suite.web = await serveDist();
  }, serveTimeout);
  afterAll(async () => {
    for (const b of suite.browsers) await b.close();
    await suite.web?.stop();
  });
  return suite;
}
