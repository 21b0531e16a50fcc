// Share links through the real server: a note with a picture and hostile
// markup is shared from one browser profile and opened in a fresh one that
// has no connection at all; the page shows the note and its picture, runs
// nothing, and a switched-off link answers with the server's message.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appReady, launchBrowser, seedNotes, serveDist, type LaunchedBrowser, type Served } from '../../tests/browser';
import { connectAsGuest, startSyncServer, storedNotes, type SyncServer } from '../../tests/sync-server';
import { PAYLOADS } from '../../tests/xss-payloads';

let server: SyncServer;
let web: Served;
let A: LaunchedBrowser;
let pa: Page;

// a 1×1 PNG
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const NOTE_ID = 'n-shared';
const TEXT = ['Перший рядок для читання', '', '![кіт](tv:pic000001)', '', ...PAYLOADS.flatMap((p) => [p, ''])].join('\n');

async function seedPicture(p: Page): Promise<void> {
  await p.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const blob = new Blob([bytes], { type: 'image/png' });
    await new Promise<void>((ok, fail) => {
      const open = indexedDB.open('tavlet');
      open.onerror = () => fail(open.error);
      open.onsuccess = () => {
        const db = open.result;
        const tx = db.transaction('files', 'readwrite');
        tx.objectStore('files').put({ id: 'pic000001', name: 'cat.png', type: 'image/png', size: blob.size, noteId: 'n-shared', created: Date.now(), blob });
        tx.oncomplete = () => (db.close(), ok());
        tx.onerror = () => fail(tx.error);
      };
    });
  }, PNG);
}

async function openShareWindow(): Promise<import('playwright-core').Locator> {
  await pa.locator(`[role="listitem"][data-id="${NOTE_ID}"]`).first().click({ button: 'right' });
  await pa.locator('.pop-menu .menu-item', { hasText: 'Поділитися посиланням…' }).first().click();
  const dialog = pa.getByRole('dialog', { name: 'Поділитися нотаткою' });
  await dialog.waitFor();
  return dialog;
}

/** Opens `link` in a browser profile of its own, as someone who got the link would. */
async function visit<T>(link: string, check: (p: Page) => Promise<T>): Promise<T> {
  const B = await launchBrowser();
  try {
    const p = B.context.pages()[0] ?? (await B.context.newPage());
    await p.addInitScript(() => ((window as unknown as { __xss: number }).__xss = 0));
    await p.goto(link);
    return await check(p);
  } finally {
    await B.close();
  }
}

beforeAll(async () => {
  server = await startSyncServer();
  web = await serveDist();
  A = await launchBrowser();
  pa = A.context.pages()[0] ?? (await A.context.newPage());
  await pa.goto(web.url);
  await appReady(pa);
  await seedNotes(pa, [{ id: NOTE_ID, title: 'Спільна <b>нотатка</b>', text: TEXT }]);
  await seedPicture(pa);
  await pa.reload();
  await appReady(pa);
}, 300_000);

afterAll(async () => {
  await A?.close();
  await web?.stop();
  await server?.stop();
});

describe('share links', () => {
  let link = '';

  it('without a connection the window only says to connect sync first', async () => {
    const dialog = await openShareWindow();
    await dialog.getByText('Щоб ділитися, спершу підключіть синхронізацію: посилання зберігається на вашому сервері.').waitFor();
    expect(await dialog.getByRole('button', { name: 'Створити посилання' }).count()).toBe(0);
    await pa.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('a link made for 7 days is stored with the note and names the server', async () => {
    await connectAsGuest(pa, server);
    const dialog = await openShareWindow();
    expect(await dialog.getByRole('radio', { name: '7 днів' }).isChecked()).toBe(true);
    await dialog.getByRole('button', { name: 'Створити посилання' }).click();
    const field = dialog.locator('input[name="share-link"]');
    await field.waitFor({ timeout: 30_000 });
    link = await field.inputValue();
    expect(link.startsWith(web.url + '#share=')).toBe(true);
    expect(new URLSearchParams(link.split('#')[1]).get('s')).toBe(server.url);
    const shareOf = async () =>
      ((await storedNotes(pa)).find((n) => n.id === NOTE_ID) as unknown as { meta: { share?: { token: string; expires: number; at: number } } }).meta.share;
    await expect.poll(async () => (await shareOf())?.token).toBe(new URLSearchParams(link.split('#')[1]).get('share'));
    const days = (((await shareOf())?.expires ?? 0) - Date.now()) / 86_400_000;
    expect(days).toBeGreaterThan(6.9);
    expect(days).toBeLessThanOrEqual(7);
    await dialog.getByText(/Знімок від .*, діє до /).waitFor();
    await pa.keyboard.press('Escape');
  });

  it('opens in a fresh profile without a token: the note and its picture, and no script runs', async () => {
    const found = await visit(link, async (p) => {
      await p.locator('.shared-note').waitFor({ timeout: 30_000 });
      const title = await p.locator('.shared-title').textContent();
      const line = await p.locator('.shared-line').textContent();
      const first = await p.locator('.shared-body p').first().textContent();
      const img = await p.locator('.shared-body img[alt="кіт"]').getAttribute('src');
      // every element is hovered, focused, clicked; no handler, no foreign address, nothing runs
      const problems = await p.evaluate(async () => {
        const out: string[] = [];
        for (const el of Array.from(document.querySelectorAll('.shared-body *'))) {
          for (const type of ['mouseover', 'focus', 'load', 'error']) el.dispatchEvent(new Event(type));
          if (el instanceof HTMLAnchorElement) {
            el.addEventListener('click', (e) => e.preventDefault());
            el.click();
          }
          for (const a of Array.from(el.attributes)) if (/^on/i.test(a.name)) out.push(`handler ${a.name}`);
          const url = el.getAttribute('href') ?? el.getAttribute('src');
          if (url && !/^(?:https?:|mailto:|tel:|#|data:image\/(?:png|jpeg|webp|gif);base64,)/i.test(url)) out.push(`address ${url}`);
          if (['SCRIPT', 'IFRAME', 'SVG', 'OBJECT', 'EMBED'].includes(el.tagName.toUpperCase())) out.push(`element ${el.tagName}`);
        }
        await new Promise((r) => setTimeout(r, 100));
        if ((window as unknown as { __xss: number }).__xss) out.push('script ran');
        return out;
      });
      return { title, line, first, img, problems };
    });
    expect(found.title).toBe('Спільна <b>нотатка</b>');
    expect(found.line).toMatch(/^Нотатка з Quelvo Note · .+ · лише читання$/);
    expect(found.first).toBe('Перший рядок для читання');
    expect(found.img).toBe(`data:image/png;base64,${PNG}`);
    expect(found.problems).toEqual([]);
  });

  it('a switched-off link answers with the server\'s message', async () => {
    const dialog = await openShareWindow();
    await dialog.getByRole('button', { name: 'Вимкнути' }).click();
    await dialog.getByRole('button', { name: 'Створити посилання' }).waitFor();
    await expect
      .poll(async () => 'share' in ((await storedNotes(pa)).find((n) => n.id === NOTE_ID) as unknown as { meta: Record<string, unknown> }).meta)
      .toBe(false);
    await pa.keyboard.press('Escape');
    const shown = await visit(link, async (p) => {
      await p.getByRole('alert').waitFor({ timeout: 30_000 });
      return [await p.locator('.shared-error h1').textContent(), await p.locator('.shared-error p').textContent()];
    });
    expect(shown[0]).toBe('Нотатку не відкрито');
    expect(shown[1]).toMatch(/^Посилання недійсне/);
  });
});
