// Import through the real menus and pickers: a vault folder with a picture
// and note links, hostile HTML that must not run, and archives that must
// add nothing.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appReady, launchBrowser, openApp, seedNotes, serveDist, storedNotes, type LaunchedBrowser, type Served } from '../../tests/browser';
import { crc32, writeZip } from '../lib/zip';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;
const dir = mkdtempSync(join(tmpdir(), 'quelvo-import-e2e-'));

/** A real 24×16 red PNG, so the page's picture pipeline decodes and stores it. */
function png(): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const [w, h] = [24, 16];
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc(h * (1 + w * 3));
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) rows.set([220, 40, 40], y * (1 + w * 3) + 1 + x * 3);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

function readStore<T>(store: 'collections' | 'files'): Promise<T[]> {
  return page.evaluate(async (store) => {
    const db = await new Promise<IDBDatabase>((ok, fail) => {
      const r = indexedDB.open('tavlet');
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    try {
      return await new Promise<unknown[]>((ok, fail) => {
        const r = db.transaction(store).objectStore(store).getAll();
        r.onsuccess = () => ok(r.result.map((x: Record<string, unknown>) => ({ ...x, blob: undefined, blobType: (x.blob as Blob | undefined)?.type })));
        r.onerror = () => fail(r.error);
      });
    } finally {
      db.close();
    }
  }, store) as Promise<T[]>;
}

async function choose(entry: string, paths: string | string[]): Promise<void> {
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser', { timeout: 20_000 }),
    (async () => {
      await page.locator('.profile-btn').click();
      await page.locator('.pop-menu .menu-item', { hasText: entry }).last().click();
    })(),
  ]);
  await chooser.setFiles(paths);
}

/** Ctrl+click (what follows a link in the editor) on the middle of a piece of the open note's text. */
async function ctrlClickText(text: string): Promise<void> {
  const at = await page.evaluate((text) => {
    const walker = document.createTreeWalker(document.querySelector('.ed .pm')!, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const i = n.nodeValue!.indexOf(text);
      if (i < 0) continue;
      const range = document.createRange();
      range.setStart(n, i);
      range.setEnd(n, i + text.length);
      const r = range.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }
    throw new Error('text not shown: ' + text);
  }, text);
  await page.keyboard.down('Control');
  await page.mouse.click(at.x, at.y);
  await page.keyboard.up('Control');
}

const notice = (text: string) => expect.poll(() => page.locator('body').textContent(), { timeout: 30_000 }).toContain(text);

beforeAll(async () => {
  mkdirSync(join(dir, 'Vault', 'Work'), { recursive: true });
  mkdirSync(join(dir, 'Vault', 'pics'), { recursive: true });
  writeFileSync(join(dir, 'Vault', 'Work', 'Plan.md'), '---\ntags: [work]\n---\n# Plan\n\nRead [[Ideas|the ideas]] first.\n\n![[photo.png]]\n');
  writeFileSync(join(dir, 'Vault', 'Ideas.md'), 'Idea one');
  writeFileSync(join(dir, 'Vault', 'pics', 'photo.png'), png());
  served = await serveDist();
  // Day pages made ahead a few seconds after start would change the note counts these checks compare.
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1280, height: 800 }, pagesAhead: false });
  page = await openApp(browser.context, served.url);
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await served?.stop();
  rmSync(dir, { recursive: true, force: true });
});

type Col = { id: string; name: string; parentId: string | null };
type Rec = { id: string; title: string; text: string; collectionId: string };

describe('importing an Obsidian vault folder', () => {
  it('makes its folders, stores the picture and keeps links that open the other note; a second import adds a second Plan', async () => {
    await choose('Імпорт папки (Obsidian)…', join(dir, 'Vault'));
    await notice('Імпортовано нотаток: 2, картинок: 1');
    const cols = await readStore<Col>('collections');
    const vault = cols.find((c) => c.name === 'Vault')!;
    const work = cols.find((c) => c.name === 'Work')!;
    expect([vault.parentId, work.parentId]).toEqual([null, vault.id]);
    const notes = (await storedNotes(page)) as unknown as Rec[];
    const plan = notes.find((n) => n.title === 'Plan')!;
    expect(plan.collectionId).toBe(work.id);
    const fileId = /!\[\]\(tv:([^)]+)\)/.exec(plan.text)![1];
    expect(plan.text).toBe(`Read [[Ideas]] first.\n\n![](tv:${fileId})`);
    const files = await readStore<{ id: string; blobType: string; size: number }>('files');
    expect(files.find((f) => f.id === fileId)).toMatchObject({ blobType: expect.stringMatching(/^image\/(webp|jpeg)$/) });

    // the picture shows, and the link opens the other note
    await page.locator('.note-list .nl-row', { hasText: 'Plan' }).first().click();
    await expect.poll(() => page.locator('.ed .pm img').first().evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBe(24);
    await ctrlClickText('Ideas');
    await expect.poll(() => page.locator('.note-title').inputValue()).toBe('Ideas');

    await choose('Імпорт папки (Obsidian)…', join(dir, 'Vault'));
    await notice('Імпортовано нотаток: 2, картинок: 1');
    await expect.poll(async () => ((await storedNotes(page)) as unknown as Rec[]).filter((n) => n.title === 'Plan').map((n) => n.collectionId)).toEqual([work.id, work.id]);
    expect((await readStore<Col>('collections')).filter((c) => c.name === 'Vault' || c.name === 'Work')).toHaveLength(2);
  });
});

describe('hostile and broken files', () => {
  it('imports an HTML page without running anything in it, at import or when the note is shown and clicked', async () => {
    await page.evaluate(() => {
      (window as unknown as { ran: string[] }).ran = [];
    });
    const html = join(dir, 'page.html');
    writeFileSync(
      html,
      `<html><head><title>Hostile</title><script>ran.push('head')</script></head><body onload="ran.push('onload')">
      <p>Text <a href="javascript:ran.push('link')">click me</a> <a href="https://example.com/">site</a></p>
      <img src="nothing.png" onerror="ran.push('onerror')"><svg onload="ran.push('svg')"></svg>
      <iframe srcdoc="<script>parent.ran.push('frame')</script>"></iframe><script>ran.push('body')</script></body></html>`,
    );
    await choose('Імпорт…', html);
    await notice('Імпортовано нотаток: 1');
    const note = ((await storedNotes(page)) as unknown as Rec[]).find((n) => n.title === 'Hostile')!;
    expect(note.text).toBe('Text click me [site](https://example.com/)');
    await page.locator('.note-list .nl-row', { hasText: 'Hostile' }).first().click();
    await ctrlClickText('click me');
    await page.waitForTimeout(500);
    expect(await page.evaluate(() => (window as unknown as { ran: string[] }).ran)).toEqual([]);
  });

  it.each([
    ['a file that is no ZIP', () => Buffer.from('PK\x03\x04 not an archive at all'), 'Файл не схожий на ZIP-архів'],
    [
      'an archive with a bad checksum',
      () => {
        const z = writeZip([
          { name: 'good.md', data: new TextEncoder().encode('good note'), date: 0 },
          { name: 'bad.md', data: new TextEncoder().encode('changed note'), date: 0 },
        ]);
        z[Buffer.from(z).indexOf('changed')] ^= 0x20;
        return Buffer.from(z);
      },
      'ZIP-архів пошкоджений: bad.md',
    ],
    ['an archive with a path out of its folder', () => Buffer.from(writeZip([{ name: '../x.md', data: new Uint8Array([65]), date: 0 }])), 'Архів містить небезпечну назву файлу: ../x.md'],
  ])('adds nothing from %s and says why', async (_, make, text) => {
    const before = await storedNotes(page);
    const path = join(dir, 'in.zip');
    writeFileSync(path, make());
    await choose('Імпорт…', path);
    await expect.poll(() => page.locator('.dlg-title, .dlg-body').allTextContents()).toContain(text);
    await page.keyboard.press('Escape');
    expect((await storedNotes(page)).length).toBe(before.length);
  });
});

describe('a JSON backup chosen for import', () => {
  it('adds the notes and folders this profile lacks and never puts an older text over a newer one', async () => {
    const now = Date.now();
    await seedNotes(page, [
      { id: 'b-newer-here', title: 'Here newer', text: 'kept text', updated: now - 1000 },
      { id: 'b-older-here', title: 'Here older', text: 'old text', updated: now - 86_400_000 },
    ]);
    await page.reload();
    await appReady(page);
    const path = join(dir, 'backup.json');
    writeFileSync(
      path,
      JSON.stringify({
        version: 1,
        collections: [{ id: 'b-folder', name: 'From backup', parentId: null, created: 1 }],
        notes: [
          { id: 'b-new', title: 'Only in backup', text: 'restored', created: 5, updated: 6, collectionId: 'b-folder', tags: ['x'] },
          { id: 'b-newer-here', title: 'Here newer', text: 'stale backup text', updated: now - 86_400_000 },
          { id: 'b-older-here', title: 'Here older', text: 'backup text', updated: now - 3_600_000 },
        ],
      }),
    );
    await choose('Імпорт…', path);
    await notice('Імпортовано нотаток: 2');
    await expect.poll(async () => ((await storedNotes(page)) as unknown as Rec[]).find((n) => n.id === 'b-older-here')?.text).toBe('backup text');
    const byId = Object.fromEntries(((await storedNotes(page)) as unknown as (Rec & { updated: number })[]).map((n) => [n.id, n]));
    expect(byId['b-new']).toMatchObject({ title: 'Only in backup', text: 'restored', updated: 6, collectionId: 'b-folder' });
    expect(byId['b-newer-here'].text).toBe('kept text');
    // the restored text is a new edit, so sync sends it instead of taking it back
    expect(byId['b-older-here'].updated).toBeGreaterThanOrEqual(now);
    expect((await readStore<Col>('collections')).find((c) => c.id === 'b-folder')?.name).toBe('From backup');
  });
});
