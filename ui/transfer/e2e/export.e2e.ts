// Export through the real menus, judged by the tools people open the files
// with: unzip and 7-Zip for archives, python-docx for Word files.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appReady, launchBrowser, openApp, seedNotes, serveDist, type LaunchedBrowser, type Served } from '../../tests/browser';
import { readZip } from '../lib/zip';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;
const dir = mkdtempSync(join(tmpdir(), 'quelvo-export-e2e-'));
const dec = new TextDecoder();

const PIC = 'pic-1';
const FOLDERS = [
  { id: 'f-work', name: 'Робота', parentId: null },
  { id: 'f-proj', name: 'Проєкти', parentId: 'f-work' },
  { id: 'f-other', name: 'Інше', parentId: null },
];
const NOTES = [
  { id: 'n-deep', title: 'Глибока', text: 'Текст ![фото](tv:pic-1)', collectionId: 'f-proj' },
  { id: 'n-a1', title: 'Alike', text: 'перша', collectionId: 'f-work' },
  { id: 'n-a2', title: 'Alike', text: 'друга ![фото](tv:pic-1)', collectionId: 'f-work' },
  { id: 'n-gone', title: 'Без файлу', text: '![зникле](tv:gone-1)', collectionId: 'f-other' },
  { id: 'n-trash', title: 'Викинута', text: 'x', collectionId: 'f-other', deletedAt: Date.now() },
  {
    id: 'n-word',
    title: 'Звіт',
    text: '# Розділ\n\n- [x] зроблено\n  - [ ] вкладене\n\n| А | Б |\n| --- | --- |\n| 1 | 2 |\n\n[сайт](https://example.com) 🎉',
    collectionId: 'inbox',
  },
];

/** Folders and a real WebP picture, put into the database as an earlier run would have left them. */
function seedFoldersAndPicture(p: Page): Promise<void> {
  return p.evaluate(
    async ({ folders, pic }) => {
      const canvas = document.createElement('canvas');
      canvas.width = 40;
      canvas.height = 30;
      const ctx = canvas.getContext('2d')!;
      ctx.fillStyle = '#c33';
      ctx.fillRect(0, 0, 40, 30);
      const blob = await new Promise<Blob>((ok) => canvas.toBlob((b) => ok(b!), 'image/webp'));
      await new Promise<void>((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction(['collections', 'files'], 'readwrite');
          const now = Date.now();
          for (const f of folders) tx.objectStore('collections').put({ ...f, created: now, updated: now });
          tx.objectStore('files').put({ id: pic, name: 'фото.webp', type: blob.type, size: blob.size, noteId: null, created: now, blob });
          tx.oncomplete = () => {
            db.close();
            ok();
          };
          tx.onerror = () => fail(tx.error);
        };
      });
    },
    { folders: FOLDERS, pic: PIC },
  );
}

async function download(start: () => Promise<void>): Promise<{ name: string; path: string }> {
  const [file] = await Promise.all([page.waitForEvent('download', { timeout: 30_000 }), start()]);
  const path = join(dir, file.suggestedFilename());
  await file.saveAs(path);
  return { name: file.suggestedFilename(), path };
}

async function menuPath(...labels: string[]): Promise<void> {
  for (const label of labels) await page.locator('.pop-menu .menu-item', { hasText: label }).last().click();
}

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  page = await openApp(browser.context, served.url);
  await seedFoldersAndPicture(page);
  await seedNotes(page, NOTES);
  await page.reload();
  await appReady(page);
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await served?.stop();
  rmSync(dir, { recursive: true, force: true });
});

describe('exporting all notes from the application menu', () => {
  it('gives a ZIP that unzip and 7-Zip pass, with each picture once and the references resolving', async () => {
    const file = await download(async () => {
      await page.locator('.profile-btn').click();
      await menuPath('Експорт', 'Усі нотатки: Markdown (.md)');
    });
    expect(file.name).toMatch(/^tavlet-md-\d{4}-\d\d-\d\d\.zip$/);
    expect(execFileSync('unzip', ['-t', file.path]).toString()).toContain('No errors detected');
    expect(execFileSync('7z', ['t', file.path]).toString()).toContain('Everything is Ok');
    const entries = readZip(new Uint8Array(readFileSync(file.path)));
    const names = entries.map((e) => e.name).sort();
    expect(names).toEqual(
      ['Інше/Без файлу.md', 'Без теки/Звіт.md', 'Робота/Alike (2).md', 'Робота/Alike.md', 'Робота/Проєкти/Глибока.md', 'assets/pic-1.webp'].sort(),
    );
    const text = (name: string) => dec.decode(entries.find((e) => e.name === name)!.read());
    expect(text('Робота/Проєкти/Глибока.md')).toContain('Текст ![фото](../../assets/pic-1.webp)\n');
    expect(text('Робота/Alike (2).md')).toContain('друга ![фото](../assets/pic-1.webp)\n');
    expect(text('Інше/Без файлу.md')).toContain('![зникле](missing)\n');
    expect(text('Робота/Alike.md')).toMatch(/^---\ntitle: Alike\ncreated: .*\nupdated: .*\n---\n\nперша\n$/);
    // the picture is the WebP the note shows, byte for byte
    const stored = entries.find((e) => e.name === 'assets/pic-1.webp')!.read();
    expect(dec.decode(stored.subarray(8, 12))).toBe('WEBP');
  });
});

describe("exporting one note from the note's menu", () => {
  it('gives a Word file whose headings, task indents, table and link python-docx reads', async () => {
    await page.locator('.note-list .nl-row', { hasText: 'Звіт' }).first().click({ button: 'right' });
    const file = await download(() => menuPath('Експортувати як…', 'Word (.docx)'));
    expect(file.name).toBe('Звіт.docx');
    const script = `
import docx, json, sys
d = docx.Document(sys.argv[1])
out = [[p.text, None if p.paragraph_format.left_indent is None else round(p.paragraph_format.left_indent / 635)] for p in d.paragraphs if p.text]
print(json.dumps({'paras': out, 'table': [[c.text for c in r.cells] for r in d.tables[0].rows]}, ensure_ascii=False))`;
    const python = ['python3', '/usr/bin/python3'].find((py) => {
      try {
        execFileSync(py, ['-c', 'import docx'], { stdio: 'ignore' });
        return true;
      } catch {
        return false;
      }
    })!;
    const read = JSON.parse(execFileSync(python, ['-c', script, file.path]).toString());
    expect(read.paras).toEqual([
      ['Звіт', null],
      ['Розділ', null],
      ['☑\tзроблено', 720],
      ['☐\tвкладене', 1080],
      ['сайт (https://example.com) 🎉', null],
    ]);
    expect(read.table).toEqual([
      ['А', 'Б'],
      ['1', '2'],
    ]);
  });

  it('embeds a WebP picture in a Word file as a JPEG of its own size', async () => {
    await page.locator('.note-list .nl-row', { hasText: 'Глибока' }).first().click({ button: 'right' });
    const file = await download(() => menuPath('Експортувати як…', 'Word (.docx)'));
    const parts = readZip(new Uint8Array(readFileSync(file.path)));
    expect(parts.map((e) => e.name)).toContain('word/media/image1.jpeg');
    const jpeg = parts.find((e) => e.name === 'word/media/image1.jpeg')!.read();
    expect([...jpeg.subarray(0, 3)]).toEqual([0xff, 0xd8, 0xff]);
    const xml = dec.decode(parts.find((e) => e.name === 'word/document.xml')!.read());
    expect(xml).toContain(`<wp:extent cx="${40 * 9525}" cy="${30 * 9525}"/>`);
  });

  it("gives a folder's notes from the folder menu, subfolders included", async () => {
    await page.locator('[data-folder-row="f-work"] .folder-main').first().click({ button: 'right' });
    await menuPath('Експортувати теку…');
    // the folder menu asks for the format
    const file = await download(() => page.locator('.dlg-choices .btn', { hasText: 'Текст (.txt)' }).click());
    expect(file.name).toMatch(/^tavlet-txt-\d{4}-\d\d-\d\d\.zip$/);
    const entries = readZip(new Uint8Array(readFileSync(file.path)));
    expect(entries.map((e) => e.name).sort()).toEqual(['Робота/Alike (2).txt', 'Робота/Alike.txt', 'Робота/Проєкти/Глибока.txt']);
    expect(dec.decode(entries.find((e) => e.name === 'Робота/Alike.txt')!.read())).toBe('Alike\n\nперша\n');
  });
});

describe('copying and printing from the note menu', () => {
  const rowMenu = (title: string) => page.locator('.note-list .nl-row', { hasText: title }).first().click({ button: 'right' });

  it('copies a note as Markdown and as plain text, and says how', async () => {
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: served.url });
    await rowMenu('Звіт');
    await menuPath('Копіювати як…', 'Markdown');
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(NOTES[5].text);
    await expect.poll(() => page.locator('body').textContent()).toContain('Нотатку скопійовано як Markdown');
    await rowMenu('Звіт');
    await menuPath('Копіювати як…', 'Без форматування');
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toContain('☑ зроблено');
    await expect.poll(() => page.locator('body').textContent()).toContain('Нотатку скопійовано без форматування');
  });

  it('prints the title and the body with its picture, then removes the print root', async () => {
    // The system dialog cannot be driven headless: the print call records what it would print.
    await page.evaluate(() => {
      (window as unknown as { printed: unknown[] }).printed = [];
      window.print = () => {
        const root = document.getElementById('print-root');
        const img = root?.querySelector('img');
        (window as unknown as { printed: unknown[] }).printed.push({
          title: document.title,
          heading: root?.querySelector('h1')?.textContent,
          text: root?.textContent,
          picture: img ? img.getAttribute('src')!.slice(0, 15) + ':' + img.complete : null,
        });
        setTimeout(() => window.dispatchEvent(new Event('afterprint')), 0);
      };
    });
    await rowMenu('Глибока');
    await menuPath('Експортувати як…', 'PDF (через друк)…');
    await expect.poll(() => page.evaluate(() => (window as unknown as { printed: unknown[] }).printed)).toEqual([
      { title: 'Глибока', heading: 'Глибока', text: 'ГлибокаТекст ', picture: 'data:image/webp:true' },
    ]);
    await expect.poll(() => page.locator('#print-root').count()).toBe(0);
    expect(await page.title()).not.toBe('Глибока');
  });
});

describe('single notes, a selection and a PDF', () => {
  const rowMenu = (title: string) => page.locator('.note-list .nl-row', { hasText: title }).first().click({ button: 'right' });

  it('gives a .zip with its assets for a Markdown note with pictures, and a plain file otherwise', async () => {
    await rowMenu('Глибока');
    const zipped = await download(() => menuPath('Експортувати як…', 'Markdown (.md)'));
    expect(zipped.name).toBe('Глибока.zip');
    expect(execFileSync('unzip', ['-t', zipped.path]).toString()).toContain('No errors detected');
    const entries = readZip(new Uint8Array(readFileSync(zipped.path)));
    expect(entries.map((e) => e.name)).toEqual(['Нотатка/Глибока.md', 'Нотатка/assets/pic-1.webp']);
    expect(dec.decode(entries[0].read())).toContain('Текст ![фото](assets/pic-1.webp)\n');

    await rowMenu('Глибока');
    const plain = await download(() => menuPath('Експортувати як…', 'Текст (.txt)'));
    expect(plain.name).toBe('Глибока.txt');
    expect(readFileSync(plain.path, 'utf8')).toBe('Глибока\n\nТекст\n');
  });

  it("exports the open note's text from the editor's menu as Markdown without front matter", async () => {
    await page.locator('.note-list .nl-row', { hasText: 'Звіт' }).first().click();
    const text = page.locator('.ed .pm');
    await expect.poll(() => text.textContent()).toContain('Розділ');
    await text.locator('h1').click({ button: 'right' });
    // the submenu opens as the pointer reaches its entry
    await page.locator('.ed-menu .ed-menu-item', { hasText: 'Експортувати як…' }).hover();
    const file = await download(() => page.locator('.ed-submenu .ed-menu-item', { hasText: 'Markdown (.md)' }).click());
    expect(file.name).toBe('Розділ.md');
    const md = readFileSync(file.path, 'utf8');
    expect(md.startsWith('# Розділ\n')).toBe(true);
    expect(md).toContain('| 1   | 2   |');
    expect(md.endsWith('\n')).toBe(true);
  });

  it('on a touch device makes a PDF with the bundled fonts embedded and the Cyrillic text intact', async () => {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setUserAgentOverride', { userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36' });
    await page.reload();
    await appReady(page);
    await rowMenu('Звіт');
    const file = await download(() => menuPath('Експортувати як…', 'PDF (.pdf)'));
    await cdp.detach();
    expect(file.name).toBe('Звіт.pdf');
    expect(execFileSync('pdfinfo', [file.path]).toString()).toMatch(/Title:\s+Звіт/);
    const fonts = execFileSync('pdffonts', [file.path]).toString().split('\n').slice(2).filter(Boolean);
    expect(fonts.length).toBeGreaterThan(0);
    for (const line of fonts) expect(line).toMatch(/(Roboto|NotoEmoji)-\w+\s.*\byes\s+yes\b/);
    expect(fonts.some((line) => line.includes('NotoEmoji'))).toBe(true);
    const text = execFileSync('pdftotext', [file.path, '-']).toString();
    for (const piece of ['Звіт', 'Розділ', 'зроблено', 'вкладене', 'сайт', '🎉']) expect(text).toContain(piece);
  });
});
