// Nothing typed is lost when a write cannot finish: the page torn down with
// only pagehide, two pages of one profile writing the same notes, a full disk,
// and another page upgrading the database. A write is held back for certain by
// a third page that keeps a read-write transaction open over the notes until
// the test lets it go, so no case depends on how fast the machine is.
import { execFileSync } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, unlinkSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { CHROMIUM_ARGS, launchBrowser, serveDist, type Served, appReady, openApp, seedNotes } from '../../tests/browser';

let server: Served;

beforeAll(async () => {
  server = await serveDist();
});
afterAll(async () => {
  await server?.stop();
});

interface StoredNote {
  id: string;
  title: string;
  text: string;
  updated: number;
  deletedAt: number | null;
}

async function ready(page: Page): Promise<void> {
  await appReady(page);
  await page.waitForSelector('.note-list');
}

/** A new tab of the app, with its list up. */
async function openTab(context: BrowserContext): Promise<Page> {
  const page = await openApp(context, server.url, { newTab: true });
  await page.waitForSelector('.note-list');
  return page;
}

function readStore<T>(page: Page, name: 'notes' | 'tombstones'): Promise<T[]> {
  return page.evaluate(
    (name) =>
      new Promise<T[]>((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const req = db.transaction(name, 'readonly').objectStore(name).getAll();
          req.onsuccess = () => {
            db.close();
            ok(req.result as T[]);
          };
          req.onerror = () => fail(req.error);
        };
      }),
    name,
  );
}

const storedNotes = (page: Page) => readStore<StoredNote>(page, 'notes');

/** A note's stored text; empty while the database cannot even be opened. */
const storedText = async (page: Page, id: string) => {
  const timeout = new Promise<StoredNote[]>((ok) => setTimeout(() => ok([]), 5_000));
  const notes = await Promise.race([storedNotes(page).catch(() => [] as StoredNote[]), timeout]);
  return notes.find((n) => n.id === id)?.text ?? '';
};

/** Everything the page's journal entries hold, as text. */
const journaled = (page: Page) =>
  page.evaluate(() =>
    Object.keys(localStorage)
      .filter((k) => k.startsWith('tavlet.journal:'))
      .map((k) => localStorage.getItem(k))
      .join('\n'),
  );

/** Puts notes into the database as an earlier run would have left them, saved a minute ago. */
function seedSaved(page: Page, notes: { id: string; title: string; text: string }[]): Promise<void> {
  return seedNotes(page, notes.map((n) => ({ ...n, created: 1, updated: Date.now() - 60_000 })));
}

/**
 * A page of the same origin (a static file, not the app) that holds a
 * read-write transaction over notes and tombstones until released, so every
 * write of the app waits behind it.
 */
async function holdWrites(context: BrowserContext): Promise<{ release(): Promise<void> }> {
  const page = await context.newPage();
  await page.goto(new URL('favicon.svg', server.url).href);
  await page.evaluate(
    () =>
      new Promise<void>((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction(['notes', 'tombstones'], 'readwrite');
          const os = tx.objectStore('notes');
          const w = window as unknown as { releaseHold?: boolean };
          const spin = () => {
            if (w.releaseHold) return;
            os.get('-').onsuccess = spin;
          };
          spin();
          tx.oncomplete = () => db.close();
          ok();
        };
      }),
  );
  return {
    release: async () => {
      await page.evaluate(() => ((window as unknown as { releaseHold?: boolean }).releaseHold = true));
      await page.close();
    },
  };
}

const row = (page: Page, text: string) => page.locator('.note-list .nl-row', { hasText: text });
const editor = (page: Page) => page.locator('.pm[contenteditable="true"]').first();

async function openNote(page: Page, text: string): Promise<void> {
  await row(page, text).first().locator('.nl-main').click();
  await editor(page).waitFor();
}

/** Types at the end of the open note's text. */
async function typeInText(page: Page, words: string): Promise<void> {
  await editor(page).click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(words);
}

async function rowMenu(page: Page, text: string, label: string): Promise<void> {
  await row(page, text).first().locator('.nl-main').click({ button: 'right' });
  await page.waitForSelector('.pop-menu');
  await page.locator('.pop-menu .menu-item', { hasText: label }).first().click();
}

async function openView(page: Page, name: string): Promise<void> {
  await page.locator('.sidebar .nav-item', { hasText: name }).first().click();
  await expect.poll(() => page.locator('.note-list .pane-title h2').textContent()).toBe(name);
}

describe('a page torn down mid-write', () => {
  it('text typed just before a pagehide-only teardown is there at the next start', async () => {
    const b = await launchBrowser();
    try {
      const first = await openTab(b.context);
      await seedSaved(first, [{ id: 'draft', title: 'Чернетка', text: 'Початок.' }]);
      await first.reload();
      await ready(first);
      await openNote(first, 'Чернетка');
      const hold = await holdWrites(b.context);
      await typeInText(first, ' Останні слова перед закриттям');
      // Past the save delay: the write has started and waits behind the hold.
      await first.waitForTimeout(600);
      await first.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false })));
      await first.close();
      await hold.release();

      const next = await openTab(b.context);
      await expect
        .poll(async () => (await storedNotes(next)).find((n) => n.id === 'draft')?.text, { timeout: 15_000 })
        .toContain('Останні слова перед закриттям');
      await openNote(next, 'Чернетка');
      await expect.poll(() => editor(next).textContent()).toContain('Останні слова перед закриттям');
    } finally {
      await b.close();
    }
  }, 120_000);
});

describe('two pages of one profile', () => {
  /** Two app pages of one browser profile over the given notes. */
  async function twoPages(notes: { id: string; title: string; text: string }[], run: (a: Page, other: Page, context: BrowserContext) => Promise<void>) {
    const b = await launchBrowser();
    try {
      const a = await openTab(b.context);
      await seedSaved(a, notes);
      await a.reload();
      await ready(a);
      const other = await openTab(b.context);
      await run(a, other, b.context);
    } finally {
      await b.close();
    }
  }

  it('a stale page’s text edit keeps the other page’s new title', async () => {
    await twoPages([{ id: 'both', title: 'Спільна', text: 'Спільний текст.' }], async (a, other, context) => {
      // Title in one page, text in the other, neither knowing of the other's edit.
      const hold = await holdWrites(context);
      await openNote(a, 'Спільна');
      await a.locator('.np-title').fill('Спільна нова назва');
      await openNote(other, 'Спільна');
      await typeInText(other, ' Дописано в другій вкладці.');
      await Promise.all([a.waitForTimeout(600), other.waitForTimeout(600)]);
      await hold.release();
      const both = async () => (await storedNotes(a)).find((n) => n.id === 'both')!;
      await expect.poll(async () => (await both()).title, { timeout: 15_000 }).toBe('Спільна нова назва');
      await expect.poll(async () => (await both()).text, { timeout: 15_000 }).toContain('Дописано в другій вкладці.');
      // Both pages show both edits.
      await expect.poll(() => a.locator('.np-title').inputValue()).toBe('Спільна нова назва');
      await expect.poll(() => editor(a).textContent()).toContain('Дописано в другій вкладці.');
      await expect.poll(() => other.locator('.np-title').inputValue()).toBe('Спільна нова назва');
    });
  }, 120_000);

  it('a stale page’s edit does not take a note out of the trash', async () => {
    await twoPages([{ id: 'trash', title: 'До кошика', text: 'Викинути.' }], async (a, other, context) => {
      await openNote(other, 'До кошика');
      const hold = await holdWrites(context);
      await rowMenu(a, 'До кошика', 'У кошик');
      await typeInText(other, ' Правка.');
      await other.waitForTimeout(600);
      await hold.release();
      const trashed = async () => (await storedNotes(a)).find((n) => n.id === 'trash')!;
      await expect.poll(async () => (await trashed()).text, { timeout: 15_000 }).toContain('Правка.');
      expect((await trashed()).deletedAt).toBeTypeOf('number');
      await expect.poll(() => row(other, 'До кошика').count()).toBe(0);
    });
  }, 120_000);

  it('a stale page’s edit does not bring back a note deleted for ever', async () => {
    await twoPages([{ id: 'gone', title: 'Назавжди', text: 'Стерти.' }], async (a, other, context) => {
      await openNote(other, 'Назавжди');
      const hold = await holdWrites(context);
      await rowMenu(a, 'Назавжди', 'У кошик');
      await openView(a, 'Кошик');
      await rowMenu(a, 'Назавжди', 'Видалити назавжди');
      const dialog = a.locator('.dlg');
      await dialog.locator('button.btn-danger', { hasText: 'Видалити' }).click();
      await dialog.waitFor({ state: 'detached' });
      await typeInText(other, ' Ще правка.');
      await other.waitForTimeout(600);
      await hold.release();
      await expect.poll(async () => (await readStore<{ id: string }>(a, 'tombstones')).map((t) => t.id), { timeout: 15_000 }).toContain('gone');
      await other.waitForTimeout(1000);
      expect((await storedNotes(a)).map((n) => n.id)).not.toContain('gone');
      await expect.poll(() => row(other, 'Назавжди').count()).toBe(0);
      await other.reload();
      await ready(other);
      for (const view of ['Усі нотатки', 'Кошик']) {
        await openView(other, view);
        expect(await row(other, 'Назавжди').count()).toBe(0);
      }
    });
  }, 120_000);
});

describe('the database upgraded by another page', () => {
  it('saves keep working after a newer page upgrades the database', async () => {
    const b = await launchBrowser();
    try {
      const page = await openTab(b.context);
      await seedSaved(page, [{ id: 'up', title: 'Оновлення', text: 'До.' }]);
      await page.reload();
      await ready(page);
      await openNote(page, 'Оновлення');
      const newer = await b.context.newPage();
      await newer.goto(new URL('favicon.svg', server.url).href);
      await newer.evaluate(
        () =>
          new Promise<void>((ok, fail) => {
            const open = indexedDB.open('tavlet', 3);
            open.onupgradeneeded = () => open.result.createObjectStore('later', { keyPath: 'id' });
            open.onsuccess = () => {
              open.result.close();
              ok();
            };
            open.onerror = () => fail(open.error);
            open.onblocked = () => fail(new Error('blocked by the app page'));
          }),
      );
      await typeInText(page, ' Після оновлення.');
      await expect
        .poll(async () => (await storedNotes(page)).find((n) => n.id === 'up')?.text, { timeout: 15_000 })
        .toContain('Після оновлення.');
      expect(await page.getByRole('alert').count()).toBe(0);
    } finally {
      await b.close();
    }
  }, 120_000);
});

/** Mounts a small tmpfs; null where this process may not mount. */
function mountTmpfs(sizeMb: number): string | null {
  const dir = mkdtempSync(join(tmpdir(), 'quelvo-small-disk-'));
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${sizeMb}m`, 'tmpfs', dir], { stdio: 'ignore' });
    return dir;
  } catch {
    rmSync(dir, { recursive: true, force: true });
    return null;
  }
}

/**
 * Fills the file system of `file` to the last byte, and keeps it full: the
 * browser frees space now and then (its database compacts), which the filler
 * takes at once. Returns the undo, which deletes the filler.
 */
function keepFull(file: string): () => void {
  const fd = openSync(file, 'w');
  const top = () => {
    for (const size of [1 << 20, 1 << 12, 1]) {
      const chunk = Buffer.alloc(size, 7);
      try {
        for (;;) writeSync(fd, chunk);
      } catch {
        /* this chunk size no longer fits */
      }
    }
  };
  top();
  const timer = setInterval(top, 20);
  return () => {
    clearInterval(timer);
    closeSync(fd);
    unlinkSync(file);
  };
}

// Mounting needs root; elsewhere the test is skipped rather than faked.
const canMount = typeof process.getuid === 'function' && process.getuid() === 0;


describe('a full disk', () => {
  it.skipIf(!canMount)('keeps the typed text in the journal, says so, and writes it by itself once space returns', async () => {
    const disk = mountTmpfs(64);
    if (!disk) throw new Error('a small tmpfs could not be mounted');
    const profile = join(disk, 'profile');
    mkdirSync(profile);
    const filler = join(disk, 'filler');
    let freeSpace: () => void = () => {};
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      args: CHROMIUM_ARGS,
      headless: true,
      locale: 'uk-UA',
      viewport: { width: 1280, height: 800 },
    });
    try {
      const page = context.pages()[0] ?? (await context.newPage());
      await page.goto(server.url);
      await ready(page);
      await seedSaved(page, [{ id: 'full', title: 'Повний диск', text: 'Перше речення.' }]);
      await page.reload();
      await ready(page);
      await openNote(page, 'Повний диск');

      // The disk fills up while the user types. A long paste: a few bytes
      // could still fit in a page that the file system gave out earlier.
      const filling = ' Текст, який не влазить.'.repeat(600);
      const banner = page.getByRole('alert');
      freeSpace = keepFull(filler);
      await typeInText(page, ' Набрано на повному диску.');
      await page.keyboard.insertText(filling);
      await expect.poll(() => banner.textContent(), { timeout: 20_000 }).toContain('Їх збережено в резервному журналі на пристрої');
      await expect.poll(() => journaled(page), { timeout: 20_000 }).toContain('Набрано на повному диску.');
      expect(await storedText(page, 'full')).not.toContain('Набрано на повному диску.');

      // Reloaded the moment space returns, before the next retry: the text is
      // still there and reaches the database. (Waiting here would let a retry
      // slip into a gap the browser's own compaction opens on the full disk.)
      freeSpace();
      await page.reload();
      await ready(page);
      await openNote(page, 'Повний диск');
      await expect.poll(() => editor(page).textContent()).toContain('Набрано на повному диску.');
      await expect.poll(() => storedText(page, 'full'), { timeout: 60_000, interval: 500 }).toContain('Набрано на повному диску.');

      // Full again; space returns while the page stays open, and nobody
      // presses anything: the retry writes the text.
      freeSpace = keepFull(filler);
      await typeInText(page, ' Друге речення без місця.');
      await page.keyboard.insertText(filling);
      await expect.poll(() => banner.textContent(), { timeout: 20_000 }).toContain('Їх збережено в резервному журналі на пристрої');
      await expect.poll(() => journaled(page), { timeout: 20_000 }).toContain('Друге речення без місця.');
      freeSpace();
      await expect.poll(() => storedText(page, 'full'), { timeout: 60_000, interval: 500 }).toContain('Друге речення без місця.');
      await expect.poll(() => banner.count(), { timeout: 15_000 }).toBe(0);
    } finally {
      try {
        freeSpace();
      } catch {
        /* already freed */
      }
      await context.close();
      try {
        execFileSync('umount', [disk], { stdio: 'ignore' });
      } catch {
        /* left mounted; the directory is in the temporary folder */
      }
      rmSync(disk, { recursive: true, force: true });
    }
  }, 240_000);
});
