import { createServer, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { freePort, launchBrowser, serveDist, UI_ROOT, type Served, appReady, openApp } from '../../tests/browser';

let server: Served;
beforeAll(async () => {
  server = await serveDist();
});
afterAll(async () => {
  await server?.stop();
});

// The stand-in bridge records every call and keeps the page's listeners so a
// test can raise shell events, as the desktop shell injects it before any script.
const FAKE_BRIDGE = `
  window.__calls = [];
  window.__handlers = {};
  window.__max = false;
  window.quelvoShell = {
    invoke(op, args) {
      window.__calls.push(op);
      if (op === 'app.version') return Promise.resolve('0.24.1');
      if (op === 'window.isMaximized') return Promise.resolve(window.__max);
      if (op === 'dialog.save') return Promise.resolve(null);
      return Promise.resolve(null);
    },
    listen(event, handler) {
      (window.__handlers[event] = window.__handlers[event] || []).push(handler);
      return () => { window.__handlers[event] = window.__handlers[event].filter((h) => h !== handler); };
    },
  };
  window.__raise = (event) => (window.__handlers[event] || []).forEach((h) => h(null));
`;

const calls = (page: Page) => page.evaluate(() => (window as unknown as { __calls: string[] }).__calls);

describe('inside the desktop shell', () => {
  it('draws the title bar, drags and maximises, and flushes before closing', async () => {
    const b = await launchBrowser();
    try {
      await b.context.addInitScript(FAKE_BRIDGE);
      const page = await openApp(b.context, server.url);

      const bar = page.locator('.titlebar');
      await expect.poll(() => bar.textContent()).toBe('Quelvo Note v0.24.1');
      expect(await page.locator('.sidebar').evaluate((el) => el.getBoundingClientRect().top)).toBeGreaterThanOrEqual(32);
      await expect(page.getByRole('button', { name: 'Розгорнути' }).count()).resolves.toBe(1);

      await page.evaluate(() => {
        (window as unknown as { __max: boolean }).__max = true;
        (window as unknown as { __raise: (e: string) => void }).__raise('window:resized');
      });
      await page.getByRole('button', { name: 'Відновити розмір' }).waitFor();

      const spacer = page.locator('.titlebar-spacer');
      const box = (await spacer.boundingBox())!;
      await page.mouse.move(box.x + 20, box.y + 10);
      await page.mouse.down();
      await page.mouse.up();
      await spacer.dblclick();
      await page.getByRole('button', { name: 'Згорнути' }).click();
      const seen = await calls(page);
      // The press and the first press of the double click drag; the second press does not.
      expect(seen.filter((c) => c === 'window.startDragging')).toHaveLength(2);
      expect(seen.filter((c) => c === 'window.toggleMaximize')).toHaveLength(1);
      expect(seen).toContain('window.toggleMaximize');
      expect(seen).toContain('window.minimize');
      // Buttons in the strip never start a drag.
      expect(seen.lastIndexOf('window.startDragging')).toBeLessThan(seen.indexOf('window.minimize'));

      // No service worker inside the shell.
      await expect(page.evaluate(() => navigator.serviceWorker.getRegistrations().then((r) => r.length))).resolves.toBe(0);

      // Close protocol: a note typed a moment ago is on disk before closeReady.
      await page.getByRole('button', { name: 'Нова нотатка (Alt+N)' }).click();
      await page.getByRole('textbox', { name: 'Заголовок нотатки' }).fill('Перед закриттям');
      await page.evaluate(() => (window as unknown as { __raise: (e: string) => void }).__raise('close-requested'));
      await expect.poll(async () => (await calls(page)).includes('window.closeReady')).toBe(true);
      const stored = await page.evaluate(
        () =>
          new Promise<string[]>((resolve, reject) => {
            const open = indexedDB.open('tavlet');
            open.onerror = () => reject(open.error);
            open.onsuccess = () => {
              const req = open.result.transaction('notes').objectStore('notes').getAll();
              req.onsuccess = () => resolve((req.result as { title: string }[]).map((n) => n.title));
              req.onerror = () => reject(req.error);
            };
          }),
      );
      expect(stored).toContain('Перед закриттям');

      await page.getByRole('button', { name: 'Закрити' }).click();
      expect(await calls(page)).toContain('window.close');
    } finally {
      await b.close();
    }
  });
});

describe('in a browser', () => {
  it('replaces native tooltips and shows none where the text already says it', async () => {
    const b = await launchBrowser();
    try {
      const page = await openApp(b.context, server.url);
      await expect(page.locator('.titlebar').count()).resolves.toBe(0);

      await page.getByRole('button', { name: 'Показати чи сховати список нотаток' }).hover();
      await expect.poll(() => page.locator('.tooltip').textContent()).toBe('Показати чи сховати список нотаток');
      await page.mouse.move(600, 400);
      await expect.poll(() => page.locator('.tooltip').count()).toBe(0);

      await page.evaluate(() => {
        const b1 = document.createElement('button');
        b1.id = 't1';
        b1.title = 'Підказка з title';
        b1.textContent = 'X';
        const b2 = document.createElement('button');
        b2.id = 't2';
        b2.setAttribute('aria-label', 'Зберегти файл');
        b2.textContent = 'Зберегти';
        for (const el of [b1, b2]) {
          el.style.cssText = 'position:fixed;top:300px;left:' + (el.id === 't1' ? 300 : 500) + 'px;z-index:9999';
          document.body.appendChild(el);
        }
      });
      await page.locator('#t1').hover();
      await expect.poll(() => page.locator('.tooltip').textContent()).toBe('Підказка з title');
      await expect(page.locator('#t1').getAttribute('title')).resolves.toBeNull();
      await expect(page.locator('#t1').getAttribute('data-tip')).resolves.toBe('Підказка з title');

      await page.locator('#t2').hover();
      await page.waitForTimeout(800);
      await expect(page.locator('.tooltip').count()).resolves.toBe(0);
    } finally {
      await b.close();
    }
  });

  it('follows the system colour scheme live while the theme is automatic', async () => {
    const b = await launchBrowser();
    try {
      const page = b.context.pages()[0] ?? (await b.context.newPage());
      await page.emulateMedia({ colorScheme: 'dark' });
      await page.goto(server.url);
      await appReady(page);
      const bg = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      await expect(bg()).resolves.toBe('rgb(23, 23, 22)');
      await page.emulateMedia({ colorScheme: 'light' });
      await expect.poll(bg).toBe('rgb(245, 244, 239)');
      // The style sheet follows the system at once; the class follows its change event.
      await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(false);

      await page.getByRole('button', { name: 'Меню профілю' }).click();
      await page.getByRole('menuitem', { name: 'Налаштування' }).click();
      await page.getByRole('radio', { name: 'Темна «Чорнило»' }).click();
      await expect.poll(bg).toBe('rgb(23, 23, 22)');
      await page.getByRole('radio', { name: 'Source Sans (легкий)' }).click();
      await expect(page.evaluate(() => [document.documentElement.dataset.font, localStorage.getItem('tavlet.theme')])).resolves.toEqual([
        'source',
        'dark',
      ]);
      await page.reload();
      await appReady(page);
      await expect(bg()).resolves.toBe('rgb(23, 23, 22)');
      await expect(page.evaluate(() => getComputedStyle(document.body).fontFamily)).resolves.toContain('Source Sans 3');
    } finally {
      await b.close();
    }
  });
});

/** Serves the build like the shell does: a path that names no file yields the entry page. */
async function serveWithFallback(): Promise<{ url: string; server: Server }> {
  const root = join(UI_ROOT, 'dist');
  const types: Record<string, string> = {
    '.html': 'text/html',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.svg': 'image/svg+xml',
    '.png': 'image/png',
    '.woff2': 'font/woff2',
    '.json': 'application/json',
    '.webmanifest': 'application/manifest+json',
  };
  const port = await freePort();
  const srv = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(root, path.endsWith('/') ? path + 'index.html' : path);
    let body: Buffer;
    try {
      body = await readFile(file);
    } catch {
      file = join(root, 'index.html');
      body = await readFile(file);
    }
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  });
  await new Promise<void>((ok) => srv.listen(port, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${port}/`, server: srv };
}

describe('offline worker', () => {
  it('opens offline from the cache and never caches an HTML page in place of a script', async () => {
    const { url, server: srv } = await serveWithFallback();
    const b = await launchBrowser();
    try {
      const page = await openApp(b.context, url);
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => undefined));
      await expect.poll(() => page.evaluate(() => !!navigator.serviceWorker.controller), { timeout: 15_000 }).toBe(true);
      // A second visit under the worker fills the cache with the page and its files.
      await page.reload();
      await appReady(page);

      const status = await page.evaluate(async () => {
        const r = await fetch('./assets/missing-0000.js');
        return [r.status, r.headers.get('content-type')];
      });
      expect(status).toEqual([200, 'text/html']);
      const keys = await page.evaluate(async () => {
        const cache = await caches.open('tavlet-v4');
        return (await cache.keys()).map((r) => new URL(r.url).pathname);
      });
      expect(keys.some((k) => k.startsWith('/assets/') && k.endsWith('.js'))).toBe(true);
      expect(keys).not.toContain('/assets/missing-0000.js');

      await b.context.setOffline(true);
      await page.reload();
      await appReady(page);
      await expect(page.locator('.sidebar').count()).resolves.toBe(1);
    } finally {
      await b.close();
      srv.close();
    }
  });
});
