// Backups through the settings' data section in a real browser: a ZIP backup
// gives back notes, folders, tags and stored files byte for byte after the
// data is gone, twice without doubling; and a restored text reaches a second
// device through the real sync server instead of being merged away.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appReady, launchBrowser, openApp, seedNotes, serveDist, type LaunchedBrowser, type Served } from '../../tests/browser';
import { connectAsGuest, nudge, startSyncServer, storedNotes, type SyncServer } from '../../tests/sync-server';
import { readZip } from '../../transfer/lib/zip';

let served: Served;
const dir = mkdtempSync(join(tmpdir(), 'quelvo-backup-e2e-'));

const FOLDERS = [
  { id: 'f-work', name: 'Робота', parentId: null },
  { id: 'f-proj', name: 'Проєкти', parentId: 'f-work' },
];
const NOTES = [
  { id: 'n-plan', title: 'План', text: 'Текст ![фото](tv:pic-0001)', tags: ['робота/план'], collectionId: 'f-proj' },
  { id: 'n-file', title: 'Звіт', text: 'Ось ![📎 звіт.pdf](tv:att-0001)', tags: ['звіт'], collectionId: 'f-work' },
  { id: 'n-trash', title: 'Викинута', text: 'x', collectionId: 'inbox', deletedAt: Date.now() - 60_000 },
];

interface Snapshot {
  notes: { id: string; title: string; text: string; tags: string[]; collectionId: string; deletedAt: number | null; updated: number }[];
  folders: { id: string; name: string; parentId: string | null }[];
  files: { id: string; type: string; bytes: number[] }[];
}

/** Everything the profile's database holds, files as bytes. */
function snapshot(p: Page): Promise<Snapshot> {
  return p.evaluate(async () => {
    const db = await new Promise<IDBDatabase>((ok, fail) => {
      const r = indexedDB.open('tavlet');
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    const all = <T,>(store: string) =>
      new Promise<T[]>((ok, fail) => {
        const r = db.transaction(store).objectStore(store).getAll();
        r.onsuccess = () => ok(r.result as T[]);
        r.onerror = () => fail(r.error);
      });
    type N = Snapshot['notes'][number];
    const notes = (await all<N>('notes')).map(({ id, title, text, tags, collectionId, deletedAt, updated }) => ({ id, title, text, tags, collectionId, deletedAt, updated }));
    const folders = (await all<Snapshot['folders'][number]>('collections')).map(({ id, name, parentId }) => ({ id, name, parentId }));
    const files = await Promise.all(
      (await all<{ id: string; type: string; blob: Blob }>('files')).map(async (f) => ({ id: f.id, type: f.type, bytes: [...new Uint8Array(await f.blob.arrayBuffer())] })),
    );
    db.close();
    const byId = (a: { id: string }, b: { id: string }) => (a.id < b.id ? -1 : 1);
    return { notes: notes.sort(byId), folders: folders.sort(byId), files: files.sort(byId) };
  }) as Promise<Snapshot>;
}

/** Folders, a real WebP picture and a PDF attachment, as an earlier run would have left them. */
function seedFoldersAndFiles(p: Page): Promise<void> {
  return p.evaluate(async (folders) => {
    const canvas = document.createElement('canvas');
    canvas.width = 30;
    canvas.height = 20;
    const ctx = canvas.getContext('2d')!;
    ctx.fillStyle = '#2a6';
    ctx.fillRect(0, 0, 30, 20);
    const pic = await new Promise<Blob>((ok) => canvas.toBlob((b) => ok(b!), 'image/webp'));
    const pdf = new Blob([new TextEncoder().encode('%PDF-1.4\n% test\n')], { type: 'application/octet-stream' });
    await new Promise<void>((ok, fail) => {
      const open = indexedDB.open('tavlet');
      open.onerror = () => fail(open.error);
      open.onsuccess = () => {
        const db = open.result;
        const tx = db.transaction(['collections', 'files'], 'readwrite');
        const now = Date.now();
        for (const f of folders) tx.objectStore('collections').put({ ...f, created: now, updated: now });
        tx.objectStore('files').put({ id: 'pic-0001', name: '', type: pic.type, size: pic.size, noteId: null, created: now, blob: pic });
        tx.objectStore('files').put({ id: 'att-0001', name: '', type: pdf.type, size: pdf.size, noteId: 'n-file', created: now, blob: pdf });
        tx.oncomplete = () => {
          db.close();
          ok();
        };
        tx.onerror = () => fail(tx.error);
      };
    });
  }, FOLDERS);
}

/** Loses every note, folder and file of the profile, as a broken disk or a wiped browser would. */
function wipe(p: Page): Promise<void> {
  return p.evaluate(
    () =>
      new Promise<void>((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction(['notes', 'collections', 'files', 'tombstones'], 'readwrite');
          for (const s of ['notes', 'collections', 'files', 'tombstones']) tx.objectStore(s).clear();
          tx.oncomplete = () => {
            db.close();
            ok();
          };
          tx.onerror = () => fail(tx.error);
        };
      }),
  );
}

async function openDataSection(p: Page): Promise<void> {
  await p.getByRole('button', { name: 'Меню профілю' }).click();
  await p.getByText('Налаштування', { exact: true }).click();
  await p.getByRole('dialog', { name: 'Налаштування' }).getByRole('button', { name: 'Дані', exact: true }).first().click();
  await p.waitForSelector('button[name="backup-zip"]');
}

async function download(p: Page, button: string): Promise<string> {
  const [file] = await Promise.all([p.waitForEvent('download', { timeout: 30_000 }), p.locator(`button[name="${button}"]`).click()]);
  const path = join(dir, file.suggestedFilename());
  await file.saveAs(path);
  return path;
}

async function restoreFrom(p: Page, path: string): Promise<void> {
  await p.locator('input[name="backup-restore-file"]').setInputFiles(path);
  await p.getByText(/^Відновлено нотаток: \d+/).first().waitFor({ timeout: 30_000 });
}

beforeAll(async () => {
  served = await serveDist();
}, 90_000);

afterAll(async () => {
  await served?.stop();
  rmSync(dir, { recursive: true, force: true });
});

describe('a ZIP backup on one device', () => {
  let browser: LaunchedBrowser;
  let page: Page;

  beforeAll(async () => {
    browser = await launchBrowser({ pagesAhead: false });
    page = await openApp(browser.context, served.url);
    await seedFoldersAndFiles(page);
    await seedNotes(page, NOTES);
    await page.reload();
    await appReady(page);
  }, 90_000);

  afterAll(async () => {
    await browser?.close();
  });

  it('backup, lose everything, restore: notes, folders, tags and files come back byte for byte, and twice doubles nothing', async () => {
    const before = await snapshot(page);
    await openDataSection(page);
    const path = await download(page, 'backup-zip');
    expect(path).toMatch(/tavlet-backup-\d{4}-\d\d-\d\d\.zip$/);
    const entries = readZip(new Uint8Array(readFileSync(path)));
    expect(entries.map((e) => e.name).sort()).toEqual(['media/звіт.pdf', 'media/фото.webp', 'quelvo-backup.json']);
    expect(entries[0].name).toBe('quelvo-backup.json');

    await wipe(page);
    await page.reload();
    await appReady(page);
    expect((await snapshot(page)).notes).toEqual([]);

    await openDataSection(page);
    await restoreFrom(page, path);
    const after = await snapshot(page);
    const content = (s: Snapshot) => s.notes.map(({ updated: _u, ...rest }) => rest);
    expect(content(after)).toEqual(content(before));
    expect(after.folders).toEqual(before.folders);
    expect(after.files).toEqual(before.files);
    expect(after.files.map((f) => f.bytes.length).every((n) => n > 0)).toBe(true);

    await restoreFrom(page, path);
    const again = await snapshot(page);
    expect(again).toEqual(after);
    // and the page's own list shows each note once
    expect(await page.locator('[role="listitem"][data-id="n-plan"]').count()).toBeLessThanOrEqual(1);
  });
});

describe('automatic copies in the data section', () => {
  let browser: LaunchedBrowser;
  let page: Page;

  beforeAll(async () => {
    browser = await launchBrowser();
    page = await openApp(browser.context, served.url);
    await seedNotes(page, [
      { id: 'c-keep', title: 'Лишається', text: 'as it was' },
      { id: 'c-edit', title: 'Змінна', text: 'copied text' },
    ]);
    await page.reload();
    await appReady(page);
  }, 90_000);

  afterAll(async () => {
    await browser?.close();
  });

  it('a copy made by hand lists what changed since, and restoring the ticked note changes only it', async () => {
    await openDataSection(page);
    await page.locator('button[name="copy-now"]').click();
    await page.getByText('Копію зроблено').first().waitFor();
    await page.keyboard.press('Escape');

    for (const id of ['c-edit', 'c-keep']) {
      await page.locator(`[role="listitem"][data-id="${id}"]`).first().click();
      await page.waitForSelector('.ed .pm');
      await page.locator('.ed .pm').click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type(' and later');
    }
    await page.keyboard.press('Control+s');
    await expect.poll(async () => (await storedNotes(page)).find((n) => n.id === 'c-keep')?.text).toBe('as it was and later');

    await openDataSection(page);
    const row = page.locator('.copy-row[data-copy-kind="manual"]').first();
    await expect.poll(() => row.textContent()).toMatch(/нотаток: 2 · вручну/);
    await row.getByRole('button', { name: 'Переглянути' }).click();
    await expect.poll(() => row.locator('[data-diff-kind="changed"]').count()).toBe(2);
    const restore = row.getByRole('button', { name: 'Відновити обрані' });
    expect(await restore.isDisabled()).toBe(true);
    await row.locator('[data-diff-id="c-edit"] input').check();
    await restore.click();
    await page.getByRole('button', { name: 'Відновити', exact: true }).click();
    await page.getByText('Відновлено нотаток: 1').first().waitFor();
    const notes = await storedNotes(page);
    expect(notes.find((n) => n.id === 'c-edit')?.text).toBe('copied text');
    expect(notes.find((n) => n.id === 'c-keep')?.text).toBe('as it was and later');
    await expect.poll(() => page.locator('.copy-row[data-copy-kind="before"]').count()).toBe(1);
  });
});

describe('a restore and a second device', () => {
  let server: SyncServer;
  let A: LaunchedBrowser;
  let B: LaunchedBrowser;
  let pa: Page;
  let pb: Page;

  beforeAll(async () => {
    server = await startSyncServer();
    A = await launchBrowser();
    B = await launchBrowser();
    pa = await openApp(A.context, served.url);
    pb = await openApp(B.context, served.url);
    await seedNotes(pa, [
      { id: 's-one', title: 'Один', text: 'backup text one' },
      { id: 's-two', title: 'Два', text: 'backup text two' },
    ]);
    await pa.reload();
    await appReady(pa);
  }, 300_000);

  afterAll(async () => {
    await A?.close();
    await B?.close();
    await server?.stop();
  });

  const textOn = async (p: Page, id: string) => (await storedNotes(p)).find((n) => n.id === id)?.text;
  async function until(p: Page[], probe: () => Promise<unknown>, want: unknown): Promise<void> {
    await expect
      .poll(
        async () => {
          for (const x of p) await nudge(x);
          return probe();
        },
        { timeout: 60_000, interval: 1500 },
      )
      .toEqual(want);
  }

  it('the second device ends with the restored texts, not the ones they replaced', async () => {
    await connectAsGuest(pa, server);
    await connectAsGuest(pb, server);
    await until([pa, pb], () => textOn(pb, 's-one'), 'backup text one');
    await openDataSection(pa);
    const path = await download(pa, 'backup-json');
    expect(JSON.parse(readFileSync(path, 'utf8'))).toMatchObject({ app: 'tavlet', version: 1 });
    await pa.keyboard.press('Escape');

    // The second device edits both notes after the backup; they reach the first.
    await pb.locator('[role="listitem"][data-id="s-one"]').first().click();
    await pb.waitForSelector('.ed .pm');
    await pb.locator('.ed .pm').click();
    await pb.keyboard.press('Control+End');
    await pb.keyboard.type(' later edit');
    await pb.keyboard.press('Control+s');
    await until([pb, pa], () => textOn(pa, 's-one'), 'backup text one later edit');

    await openDataSection(pa);
    await restoreFrom(pa, path);
    expect(await textOn(pa, 's-one')).toBe('backup text one');
    await pa.keyboard.press('Escape');
    // B's editor is moved away so that only the sync decides the text
    await pb.locator('[role="listitem"][data-id="s-two"]').first().click();
    await until([pa, pb], () => textOn(pb, 's-one'), 'backup text one');
    await until([pa, pb], () => textOn(pa, 's-one'), 'backup text one');
    expect(await textOn(pb, 's-two')).toBe('backup text two');
  });
});
