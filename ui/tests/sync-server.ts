import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import { freePort, launchBrowser, openApp, serveDist, UI_ROOT, type LaunchedBrowser, type Served } from './browser';

// The real sync server on 127.0.0.1 for browser tests, and a page's stored
// notes read straight from its database.

const REPO = resolve(UI_ROOT, '..');
const SERVER_BIN = join(REPO, 'build', 'server', 'quelvo-server');

export interface SyncServer {
  url: string;
  key: string;
  /** The server's data folder (its SQLite database lives here). */
  dataDir: string;
  stop(): Promise<void>;
}

export async function startSyncServer(env: Record<string, string> = {}): Promise<SyncServer> {
  if (!existsSync(SERVER_BIN)) {
    const r = spawnSync('make', ['server'], { cwd: REPO, stdio: 'inherit' });
    if (r.status !== 0) throw new Error('building the sync server failed');
  }
  const key = 'e2e-master-key-' + Math.random().toString(36).slice(2);
  const port = await freePort();
  const dataDir = mkdtempSync(join(tmpdir(), 'quelvo-sync-e2e-'));
  const child: ChildProcess = spawn(SERVER_BIN, ['--listen', `127.0.0.1:${port}`, '--data', dataDir], {
    env: { ...process.env, SYNC_TOKEN: key, ...env },
    stdio: 'ignore',
  });
  const url = `http://127.0.0.1:${port}`;
  const end = Date.now() + 30_000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`sync server exited with ${child.exitCode}`);
    try {
      if ((await fetch(url + '/version')).ok) break;
    } catch {
      /* not up yet */
    }
    if (Date.now() > end) throw new Error('the sync server did not answer');
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    url,
    key,
    dataDir,
    stop: async () => {
      if (child.exitCode === null && child.pid) {
        process.kill(child.pid, 'SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export { storedNotes, type StoredNote } from './browser';
import { storedNotes } from './browser';

export const storedText = async (p: Page, id: string) => (await storedNotes(p)).find((n) => n.id === id)?.text;

/** Focus is a sync trigger. */
export async function nudge(p: Page): Promise<void> {
  await p.evaluate(() => window.dispatchEvent(new Event('focus')));
}

/** Connects as the guest through the settings' sync section and the dialog's advanced part, as a person would. */
export async function connectAsGuest(p: Page, server: SyncServer): Promise<void> {
  await p.getByRole('button', { name: 'Меню профілю' }).click();
  await p.getByText('Налаштування', { exact: true }).click();
  await p.getByRole('dialog', { name: 'Налаштування' }).getByRole('button', { name: 'Синхронізація', exact: true }).first().click();
  await p.locator('button[name="open-sync-dialog"]').click();
  const dialog = p.getByRole('dialog', { name: 'Синхронізація' });
  await dialog.locator('input[name="sync-url"]').fill(server.url);
  await dialog.locator('input[name="sync-token"]').fill(server.key);
  await dialog.locator('button[name="sync-connect"]').click();
  await expect.poll(() => dialog.locator('[data-sync-status]').getAttribute('data-sync-status'), { timeout: 20_000 }).toBe('idle');
  const stored = await p.evaluate(() => JSON.parse(localStorage.getItem('tavlet.sync') ?? 'null'));
  expect(stored).toMatchObject({ url: server.url, token: expect.any(String) });
  // the master key was exchanged for this device's own key and is kept nowhere
  expect(stored.token).not.toBe(server.key);
  expect(await p.evaluate((key) => Object.keys(localStorage).some((k) => (localStorage.getItem(k) ?? '').includes(key)), server.key)).toBe(false);
  // the dialog has a close button in its header and another at its foot
  await dialog.getByRole('button', { name: 'Закрити' }).first().click();
}

export interface TwoDevices<S = SyncServer> {
  server: S;
  web: Served;
  A: LaunchedBrowser;
  B: LaunchedBrowser;
  /** The app open in A and in B. */
  pa: Page;
  pb: Page;
  stop(): Promise<void>;
}

/**
 * Two devices: the real server, the built app served once, and two browsers
 * of their own with the app open in each. Not yet connected: each test says
 * how its devices join the server.
 */
export async function twoDevices<S extends { stop(): Promise<void> } = SyncServer>(
  opts: {
    env?: Record<string, string>;
    browser?: Parameters<typeof launchBrowser>[0];
    /** Starts a server of another kind (one that also checks sign-ins, say) instead of the plain one. */
    start?: () => Promise<S>;
  } = {},
): Promise<TwoDevices<S>> {
  const started: { stop(): Promise<void> }[] = [];
  const keep = <T extends { stop(): Promise<void> }>(x: T): T => (started.push(x), x);
  const stop = async () => {
    for (const x of started.reverse()) await x.stop().catch(() => undefined);
  };
  try {
    const server = keep(opts.start ? await opts.start() : ((await startSyncServer(opts.env)) as unknown as S));
    const web = keep(await serveDist());
    const A = await launchBrowser(opts.browser);
    keep({ stop: () => A.close() });
    const B = await launchBrowser(opts.browser);
    keep({ stop: () => B.close() });
    const pa = await openApp(A.context, web.url);
    const pb = await openApp(B.context, web.url);
    return { server, web, A, B, pa, pb, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}
