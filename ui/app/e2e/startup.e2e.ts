// The start-up skeleton while the local database is slow to answer: it must
// not keep the compositor busy (it competes with the read for the cores), and
// a start quicker than 300 ms never shows it at all.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, serveDist, type Served, appReady } from '../../tests/browser';

let server: Served;

beforeAll(async () => {
  server = await serveDist();
});
afterAll(async () => {
  await server?.stop();
});

describe('start-up skeleton', () => {
  it('appears after 300 ms, then stands still until the notes are read', async () => {
    const b = await launchBrowser();
    try {
      const page = b.context.pages()[0] ?? (await b.context.newPage());
      // Holds the database open for 2.5 s, as a large library on a busy machine would.
      await page.addInitScript(() => {
        const open = IDBFactory.prototype.open;
        IDBFactory.prototype.open = function (this: IDBFactory, ...args: Parameters<IDBFactory['open']>) {
          const req = open.apply(this, args);
          let onsuccess: ((this: IDBRequest, e: Event) => void) | null = null;
          req.onsuccess = (e) => setTimeout(() => onsuccess?.call(req, e), 2500);
          return new Proxy(req, {
            set(target, key, value) {
              if (key === 'onsuccess') onsuccess = value;
              else (target as unknown as Record<string | symbol, unknown>)[key] = value;
              return true;
            },
            get(target, key) {
              const v = (target as unknown as Record<string | symbol, unknown>)[key];
              return typeof v === 'function' ? (v as (...a: unknown[]) => unknown).bind(target) : v;
            },
          });
        };
      });
      await page.goto(server.url);
      const skeleton = page.locator('.skeleton');
      await skeleton.waitFor({ state: 'attached' });
      await page.waitForTimeout(700);
      const seen = await page.evaluate(() => {
        const el = document.querySelector('.skeleton');
        const running = document.getAnimations().filter((a) => a.playState === 'running');
        return {
          present: !!el,
          opacity: el ? getComputedStyle(el).opacity : '',
          ready: document.documentElement.dataset.ready ?? '',
          running: running.map((a) => (a as CSSAnimation).animationName ?? 'animation'),
        };
      });
      expect(seen.ready).toBe('');
      expect(seen.present).toBe(true);
      expect(seen.opacity).toBe('1');
      expect(seen.running).toEqual([]);
      await appReady(page);
      await expect(skeleton.count()).resolves.toBe(0);
    } finally {
      await b.close();
    }
  });
});
