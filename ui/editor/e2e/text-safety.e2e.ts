import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launchBrowser, serveDist, type LaunchedBrowser, type Served, appReady, storedNotes } from '../../tests/browser';

// What the editor may never do to a note's text: lose typing while its code
// is still loading, write a note that nobody edited, or become too slow to
// type in after a very long paste. Each case runs in a fresh profile.

let server: Served;

beforeAll(async () => {
  server = await serveDist();
});

afterAll(async () => {
  await server?.stop();
});

interface Stored {
  id: string;
  title: string;
  text: string;
  updated: number;
  ystate?: string;
}


/** Overwrites fields of a stored note behind the application's back (a page reload follows). */
async function rewriteStored(p: Page, id: string, fields: Partial<Stored>): Promise<void> {
  await p.evaluate(
    async ([noteId, patch]) => {
      const dbs = await indexedDB.databases();
      const name = dbs.map((d) => d.name ?? '').find((n) => n === 'tavlet' || n.startsWith('tavlet-')) ?? 'tavlet';
      const db = await new Promise<IDBDatabase>((ok) => {
        const r = indexedDB.open(name);
        r.onsuccess = () => ok(r.result);
      });
      const tx = db.transaction('notes', 'readwrite');
      const store = tx.objectStore('notes');
      const rec = await new Promise<Record<string, unknown>>((ok) => {
        const r = store.get(noteId);
        r.onsuccess = () => ok(r.result);
      });
      store.put({ ...rec, ...patch });
      await new Promise((ok) => (tx.oncomplete = ok));
      db.close();
    },
    [id, fields] as const,
  );
}

async function withPage(run: (p: Page, b: LaunchedBrowser) => Promise<void>): Promise<void> {
  const b = await launchBrowser();
  try {
    const p = b.context.pages()[0] ?? (await b.context.newPage());
    await run(p, b);
  } finally {
    await b.close();
  }
}

/** Makes a note through the frame's button; resolves to its id once it is stored. */
async function newNote(p: Page): Promise<string> {
  const before = new Set((await storedNotes(p)).map((n) => n.id));
  await p.locator('.new-note-btn').first().click();
  let id = '';
  await expect
    .poll(async () => {
      id = (await storedNotes(p)).map((n) => n.id).find((x) => !before.has(x)) ?? '';
      return id;
    })
    .not.toBe('');
  return id;
}

describe('the editor and the note text', () => {
  it('a title typed while the editor is still loading is kept whole and keeps its focus', async () => {
    await withPage(async (p, b) => {
      // the editor's code arrives only when the test lets it
      let release!: () => void;
      const held = new Promise<void>((ok) => (release = ok));
      // no service worker: it would fetch the code past the hold
      await b.context.route((u) => u.pathname.endsWith('/sw.js'), (route) => route.abort());
      await b.context.route(
        (u) => u.pathname.includes('/assets/Editor-'),
        async (route) => {
          await held;
          await route.continue();
        },
      );
      await p.goto(server.url);
      await appReady(p);
      const id = await newNote(p);
      await expect(p.locator('.note-loading').count()).resolves.toBe(1);
      await p.locator('.note-title').click();
      await p.keyboard.type('Список ');
      release();
      await p.waitForSelector('.ed .pm');
      await p.keyboard.type('покупок');
      await expect.poll(async () => (await storedNotes(p)).find((n) => n.id === id)?.title).toBe('Список покупок');
      expect(await p.evaluate(() => document.activeElement?.classList.contains('note-title'))).toBe(true);
      expect((await storedNotes(p)).find((n) => n.id === id)?.text).toBe('');
    });
  });

  it('opening, clicking into and leaving a note with non-canonical text writes nothing', async () => {
    await withPage(async (p) => {
      await p.goto(server.url);
      await appReady(p);
      const id = await newNote(p);
      await p.waitForSelector('.ed .pm');
      await p.locator('.ed .pm').click();
      await p.keyboard.type('x');
      await expect.poll(async () => (await storedNotes(p)).find((n) => n.id === id)?.text).toBe('x');
      // hand-written Markdown that the editor would write differently, ending with a list
      const written = 'Shopping  list\n\n* milk\n* bread';
      await rewriteStored(p, id, { text: written, updated: 1_000_000 });
      await p.reload();
      await appReady(p);
      const before = (await storedNotes(p)).find((n) => n.id === id)!;
      expect(before.text).toBe(written);

      await p.locator(`[role="listitem"][data-id="${id}"]`).first().click();
      await p.waitForSelector('.ed .pm li');
      await p.locator('.ed .pm li').first().click();
      await p.keyboard.press('ArrowDown');
      await p.waitForTimeout(700);
      await p.locator('.new-note-btn').first().click();
      await p.waitForTimeout(700);
      const after = (await storedNotes(p)).find((n) => n.id === id)!;
      expect({ text: after.text, updated: after.updated, ystate: after.ystate }).toEqual({
        text: before.text,
        updated: before.updated,
        ystate: before.ystate,
      });
    });
  });

  it('after a 1 MB paste each key press stays cheap, and the whole text is saved', async () => {
    await withPage(async (p) => {
      await p.goto(server.url);
      await appReady(p);
      const id = await newNote(p);
      await p.waitForSelector('.ed .pm');
      await p.locator('.ed .pm').click();
      const lines: string[] = [];
      for (let size = 0, i = 0; size < 1_000_000; i++) {
        const l = i % 7 === 0 ? `## Part ${i}` : `Line ${i}: the quick brown fox jumps over the lazy dog, **again** and again.`;
        lines.push(l);
        size += l.length + 2;
      }
      const big = lines.join('\n\n');

      await p.evaluate((text) => {
        const dt = new DataTransfer();
        dt.setData('text/plain', text);
        document.querySelector('.ed .pm')!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
      }, big);
      await expect.poll(() => p.locator('.ed .pm p').count(), { timeout: 30_000 }).toBeGreaterThan(10_000);
      await expect.poll(async () => (await storedNotes(p)).find((n) => n.id === id)?.text.length ?? 0, { timeout: 30_000 }).toBeGreaterThan(900_000);

      // Key press to the first change of the page, typed at the end of the
      // note; then the same typing into a bare editable element holding the
      // same blocks. A page this long costs the browser itself a lot per key,
      // so the editor is held to the browser's own cost, generously.
      await p.evaluate(() => {
        const w = window as unknown as { lat: number[]; down: number };
        document.addEventListener('keydown', (e) => (w.down = e.timeStamp), { capture: true });
        new MutationObserver(() => {
          if (w.down) {
            w.lat.push(performance.now() - w.down);
            w.down = 0;
          }
        }).observe(document.body, { childList: true, subtree: true, characterData: true });
      });
      const typeAndMeasure = async (text: string) => {
        await p.evaluate(() => {
          const w = window as unknown as { lat: number[]; down: number };
          w.lat = [];
          w.down = 0;
        });
        for (const ch of text) {
          await p.keyboard.type(ch);
          // one key at a time: each is measured on its own, not behind a queue
          await p.waitForFunction(() => !(window as unknown as { down: number }).down);
        }
        const lat = await p.evaluate(() => (window as unknown as { lat: number[] }).lat.slice().sort((a, b) => a - b));
        return lat[Math.floor(lat.length / 2)];
      };
      const editor = await typeAndMeasure(' typed after');
      await p.evaluate(() => {
        const div = document.createElement('div');
        div.id = 'bare';
        div.contentEditable = 'true';
        div.style.cssText = 'position:fixed;inset:0;overflow:auto;background:#fff;z-index:9999;white-space:pre-wrap';
        div.innerHTML = document.querySelector('.ed .pm')!.innerHTML;
        document.body.appendChild(div);
        const range = document.createRange();
        range.selectNodeContents(div.lastElementChild!);
        range.collapse(false);
        div.focus();
        getSelection()!.removeAllRanges();
        getSelection()!.addRange(range);
      });
      const bare = await typeAndMeasure(' typed after');
      await p.evaluate(() => document.getElementById('bare')!.remove());
      expect(editor).toBeLessThan(bare * 2 + 60);
      await expect
        .poll(async () => (await storedNotes(p)).find((n) => n.id === id)?.text.endsWith(' typed after'), { timeout: 30_000 })
        .toBe(true);
    });
  }, 180_000);
});
