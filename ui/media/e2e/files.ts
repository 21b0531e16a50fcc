import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';

// Real files for the media tests, made with ImageMagick, handed to the page
// as a drop or a paste, and the page's stored file records read back.

export interface TestFile {
  name: string;
  type: string;
  /** base64 of the bytes */
  data: string;
}

const dir = mkdtempSync(join(tmpdir(), 'quelvo-media-e2e-'));
export const cleanUpFiles = () => rmSync(dir, { recursive: true, force: true });

/** A photograph-like JPEG of the given size (a plasma fractal drawn small and enlarged, which is quick to make). */
export function photo(name: string, width: number, height: number, seed = 1): TestFile {
  const out = join(dir, name);
  const small = `${Math.ceil(width / 10)}x${Math.ceil(height / 10)}`;
  execFileSync('convert', ['-limit', 'thread', '1', '-seed', String(seed), '-size', small, 'plasma:fractal', '-resize', `${width}x${height}!`, '-quality', '95', out]);
  return { name, type: 'image/jpeg', data: readFileSync(out).toString('base64') };
}

/** A two-frame animated GIF. */
export function gif(name: string): TestFile {
  const out = join(dir, name);
  execFileSync('convert', ['-delay', '20', '-size', '40x30', 'xc:red', 'xc:blue', '-loop', '0', out]);
  return { name, type: 'image/gif', data: readFileSync(out).toString('base64') };
}

/** A small valid one-page PDF (ImageMagick's policy forbids writing PDF). */
export function pdf(name: string): TestFile {
  const objs = ['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>', '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>'];
  let body = '%PDF-1.4\n';
  const offsets: number[] = [];
  objs.forEach((o, i) => {
    offsets.push(body.length);
    body += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = body.length;
  body += `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n` + offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('');
  body += `trailer\n<< /Size ${objs.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return { name, type: 'application/pdf', data: Buffer.from(body, 'latin1').toString('base64') };
}

export function bytes(name: string, type: string, size: number, fill = 7): TestFile {
  return { name, type, data: Buffer.alloc(size, fill).toString('base64') };
}

/** What ImageMagick reads in stored bytes: width, height, format. */
export function identify(data: string): { width: number; height: number; format: string } {
  const f = join(dir, 'stored-' + Math.random().toString(36).slice(2));
  writeFileSync(f, Buffer.from(data, 'base64'));
  const [w, h, format] = execFileSync('identify', ['-format', '%w %h %m\n', f], { encoding: 'utf8' }).split('\n')[0].split(' ');
  return { width: Number(w), height: Number(h), format };
}

/** What ffprobe reads in stored bytes: the container names and the first stream's codec. */
export function probe(data: string): { format: string; codec: string } {
  const f = join(dir, 'probe-' + Math.random().toString(36).slice(2));
  writeFileSync(f, Buffer.from(data, 'base64'));
  const out = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_format', '-show_streams', f], { encoding: 'utf8' }));
  return { format: String(out.format?.format_name ?? ''), codec: String(out.streams?.[0]?.codec_name ?? '') };
}

/** Drops files onto the open editor, as a drag from the file manager would. */
export async function dropFiles(page: Page, files: TestFile[]): Promise<void> {
  await page.evaluate((files) => {
    const dt = new DataTransfer();
    for (const f of files) {
      const bin = atob(f.data);
      const buf = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) buf[i] = bin.charCodeAt(i);
      dt.items.add(new File([buf], f.name, { type: f.type }));
    }
    const pm = document.querySelector('.ed .pm') as HTMLElement;
    const box = pm.getBoundingClientRect();
    const at = { clientX: box.left + 20, clientY: box.top + 10, bubbles: true, cancelable: true, dataTransfer: dt };
    pm.dispatchEvent(new DragEvent('dragenter', at));
    pm.dispatchEvent(new DragEvent('dragover', at));
    pm.dispatchEvent(new DragEvent('drop', at));
  }, files);
}

/** Pastes files into the open editor. */
export async function pasteFiles(page: Page, files: TestFile[]): Promise<void> {
  await page.evaluate((files) => {
    const dt = new DataTransfer();
    for (const f of files) {
      const bin = atob(f.data);
      const buf = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) buf[i] = bin.charCodeAt(i);
      dt.items.add(new File([buf], f.name, { type: f.type }));
    }
    const pm = document.querySelector('.ed .pm') as HTMLElement;
    pm.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  }, files);
}

export interface StoredFile {
  id: string;
  name: string;
  type: string;
  size: number;
  noteId: string | null;
  synced?: boolean;
  blobType: string;
  data: string;
}

/** Every file record of the page's database, bytes as base64. */
export function storedFiles(page: Page): Promise<StoredFile[]> {
  return page.evaluate(async () => {
    const dbs = await indexedDB.databases();
    const name = dbs.map((d) => d.name ?? '').find((n) => n === 'tavlet' || n.startsWith('tavlet-')) ?? 'tavlet';
    const db = await new Promise<IDBDatabase>((ok, fail) => {
      const r = indexedDB.open(name);
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    try {
      const all = await new Promise<{ id: string; name: string; type: string; size: number; noteId: string | null; synced?: boolean; blob: Blob }[]>((ok, fail) => {
        const r = db.transaction('files').objectStore('files').getAll();
        r.onsuccess = () => ok(r.result);
        r.onerror = () => fail(r.error);
      });
      const out = [];
      for (const f of all) {
        const buf = new Uint8Array(await f.blob.arrayBuffer());
        let bin = '';
        for (let i = 0; i < buf.length; i += 0x8000) bin += String.fromCharCode(...buf.subarray(i, i + 0x8000));
        out.push({ id: f.id, name: f.name, type: f.type, size: f.size, noteId: f.noteId, synced: f.synced, blobType: f.blob.type, data: btoa(bin) });
      }
      return out;
    } finally {
      db.close();
    }
  });
}

/** Starts keeping every notice the page shows (they replace each other quickly). */
export async function watchNotices(page: Page): Promise<void> {
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { __notices: string[] }).__notices = seen;
    const look = () => {
      for (const el of document.querySelectorAll('.notice')) {
        const text = el.textContent ?? '';
        if (text && seen[seen.length - 1] !== text) seen.push(text);
      }
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

export function notices(page: Page): Promise<string[]> {
  return page.evaluate(() => [...((window as unknown as { __notices?: string[] }).__notices ?? [])]);
}

export async function clearNotices(page: Page): Promise<void> {
  await page.evaluate(() => ((window as unknown as { __notices: string[] }).__notices.length = 0));
}
