import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { freePort, launchBrowser, openApp, seedNotes, serveDist, storedNotes, type LaunchedBrowser, type Served } from '../../tests/browser';
import { nudge } from '../../tests/sync-server';
import { becomeDevice, call, startAccountServer, type AccountServer } from './account';

// One profile on three devices against the real server. A switches
// encryption on; the server then holds nothing readable, and B and C unlock
// with the recovery key and the passphrase. Edits made offline on A and B
// meet on C, a picture travels sealed, and a server that claims encryption
// is off gets nothing in the clear.

const EMAIL = 'owner@example.com';
// Composed letters, so that the NFD form typed on C really differs.
const PASS = 'Їжак на ґанку п’є café';
const WORDS = { text: 'Сонячнийкит', title: 'Маякзаливу', folder: 'Ведмежатко' };
const PY = fileURLToPath(new URL('./open_entry.py', import.meta.url));
// A 4×4 PNG (ImageMagick's `xc:red`), small enough to keep inline.
const PNG = execPng();

let server: AccountServer;
let web: Served;
const browsers: LaunchedBrowser[] = [];
let pa: Page;
let pb: Page;
let pc: Page;
let tokenA = '';
let pid = '';
let recovery = '';

function execPng(): string {
  const r = spawnSync('convert', ['-size', '4x4', 'xc:red', 'png:-']);
  if (r.status !== 0) throw new Error('convert failed');
  return r.stdout.toString('base64');
}

async function storedFiles(p: Page): Promise<{ id: string; type: string; synced?: boolean; data: string }[]> {
  return p.evaluate(async () => {
    const db = await new Promise<IDBDatabase>((ok, fail) => {
      const r = indexedDB.open('tavlet');
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    const all = await new Promise<{ id: string; type: string; synced?: boolean; blob: Blob }[]>((ok, fail) => {
      const r = db.transaction('files').objectStore('files').getAll();
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    db.close();
    const out = [];
    for (const f of all) {
      const bytes = new Uint8Array(await f.blob.arrayBuffer());
      let bin = '';
      for (const b of bytes) bin += String.fromCharCode(b);
      out.push({ id: f.id, type: f.type, synced: f.synced, data: btoa(bin) });
    }
    return out;
  });
}

/** A folder and a picture record put straight into the database, as an earlier run would have left them. */
async function seedFolderAndPicture(p: Page): Promise<void> {
  await p.evaluate(
    ([folder, png]) =>
      new Promise<void>((ok, fail) => {
        const open = indexedDB.open('tavlet');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction(['collections', 'files'], 'readwrite');
          const now = Date.now();
          tx.objectStore('collections').put({ id: 'f-bear', name: folder, parentId: null, created: now, updated: now });
          const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
          tx.objectStore('files').put({ id: 'pic-1', name: '', type: 'image/png', size: bytes.length, noteId: null, created: now, blob: new Blob([bytes], { type: 'image/png' }), synced: false });
          tx.oncomplete = () => {
            db.close();
            ok();
          };
          tx.onerror = () => fail(tx.error);
        };
      }),
    [WORDS.folder, PNG] as const,
  );
}

const noteText = async (p: Page, id: string) => (await storedNotes(p)).find((n) => n.id === id)?.text ?? '';
const face = (p: Page) => p.locator('.enc-dialog').getAttribute('data-face');

function pollNudging<T>(p: Page, probe: () => Promise<T>, timeout = 60_000) {
  return expect.poll(
    async () => {
      await nudge(p);
      return probe();
    },
    { timeout, interval: 1500 },
  );
}

async function openEncryptionSettings(p: Page): Promise<void> {
  await p.getByRole('button', { name: 'Меню профілю' }).click();
  await p.getByText('Налаштування', { exact: true }).click();
  await p.getByRole('dialog', { name: 'Налаштування' }).getByRole('button', { name: 'Профіль', exact: true }).first().click();
  await p.locator('.enc-settings button[data-role="encryption"]').click();
}

async function unlockWith(p: Page, text: string): Promise<void> {
  const dialog = p.locator('.enc-dialog[data-face="unlock"]');
  await dialog.locator('input[name="enc-unlock"]').fill(text);
  await dialog.locator('button[data-role="ok"]').click();
}

beforeAll(async () => {
  server = await startAccountServer({ ADMIN_EMAILS: EMAIL });
  web = await serveDist();
  // one at a time: three browsers starting at once are slow on a busy machine
  const pages: Page[] = [];
  for (let i = 0; i < 3; i++) {
    browsers.push(await launchBrowser());
    pages.push(await openApp(browsers[i].context, web.url));
  }
  [pa, pb, pc] = pages;
}, 300_000);

afterAll(async () => {
  for (const b of browsers) await b.close();
  await web?.stop();
  await server?.stop();
});

describe('end-to-end encryption on three devices', () => {
  it('A switches it on, and after the purge the server keeps nothing readable', async () => {
    await seedNotes(pa, [
      { id: 'n1', title: '', text: `${WORDS.text} пливе морем` },
      { id: 'n2', title: WORDS.title, text: 'у теці', collectionId: 'f-bear' },
      { id: 'n3', title: 'Картинка', text: '![червоне](tv:pic-1)' },
    ]);
    await seedFolderAndPicture(pa);
    const a = await server.signIn(EMAIL, 'A');
    tokenA = a.token;
    pid = a.profileId;
    // a synced setting, so that the settings journal has something to seal
    await pa.evaluate((key) => localStorage.setItem(key, JSON.stringify({ 'settings.theme': { v: 'dark', t: Date.now() } })), 'tavlet.prefs.' + pid);
    await becomeDevice(pa, web.url, server, a);

    // everything is on the server in the clear first (with the day pages the diary makes ahead)
    const ours = (notes: { id: string }[] | undefined) => (notes ?? []).filter((n) => !n.id.startsWith('diary-')).length;
    await pollNudging(pa, async () => ours((await call<{ notes: { id: string }[] }>(server, tokenA, '/sync', { since: 0 })).notes)).toBe(3);
    await pollNudging(pa, async () => (await storedFiles(pa)).every((f) => f.synced === true)).toBe(true);
    expect(readFileSync(join(server.dataDir, 'quelvo.db')).length).toBeGreaterThan(0);

    await openEncryptionSettings(pa);
    expect(await face(pa)).toBe('setup');
    await pa.locator('input[name="enc-pass"]').fill(PASS);
    await pa.locator('input[name="enc-again"]').fill(PASS + 'x');
    await pa.locator('.enc-dialog button[data-role="ok"]').click();
    await expect.poll(() => pa.locator('.enc-error').innerText()).toBe('Фрази не збігаються');
    await pa.locator('input[name="enc-again"]').fill(PASS);
    await pa.locator('.enc-dialog button[data-role="ok"]').click();
    await expect.poll(() => face(pa), { timeout: 60_000 }).toBe('recovery');
    recovery = await pa.locator('[data-role="recovery-key"]').innerText();
    expect(recovery).toMatch(/^([0-9A-Z]{4}-){12}[0-9A-Z]{4}$/);
    // the dialog stays until the key is declared saved
    await pa.keyboard.press('Escape');
    expect(await face(pa)).toBe('recovery');
    expect(await pa.locator('.enc-dialog button[data-role="ok"]').isDisabled()).toBe(true);
    await pa.locator('.enc-check input').check();
    await pa.locator('.enc-dialog button[data-role="ok"]').click();
    await expect.poll(() => pa.locator('.enc-dialog').count()).toBe(0);
    await pa.keyboard.press('Escape');
    await expect.poll(() => pa.getByRole('dialog', { name: 'Налаштування' }).count()).toBe(0);

    // the purge runs once every note and file is on the server sealed
    await pollNudging(pa, () => pa.evaluate((k) => localStorage.getItem(k), 'tavlet.e2e.purge.' + pid), 90_000).toBeNull();
    // every file went up sealed before the plain copies went
    expect((await storedFiles(pa)).map((f) => [f.id, f.synced])).toEqual([['pic-1', true]]);
    expect((await call<{ mime: string }>(server, tokenA, '/files/get', { id: 'pic-1' })).mime).toBe('application/x-quelvo-enc');
    const db = join(server.dataDir, 'quelvo.db');
    const files = [db, db + '-wal'].filter(existsSync);
    for (const f of files) {
      const bytes = readFileSync(f);
      for (const word of Object.values(WORDS)) expect(bytes.includes(Buffer.from(word, 'utf8')), `${word} in ${f}`).toBe(false);
    }

    // the settings journal went back sealed too
    const prefs = (await call<{ prefs: Record<string, { v: unknown }> }>(server, tokenA, '/profile/sync', { prefs: {} })).prefs;
    expect(String(prefs['settings.theme']?.v)).toMatch(/^tve1:/);
  }, 240_000);

  it('an entry from the server opens in Python with only the passphrase and the key bag', async () => {
    const { keybag } = await call<{ keybag: Record<string, unknown> }>(server, tokenA, '/e2e/keybag');
    expect(keybag).toMatchObject({ v: 1, iter: 600_000 });
    const { entries, notes } = await call<{ entries: { id: string }[]; notes: unknown[] }>(server, tokenA, '/sync', { since: 0 });
    expect(notes).toEqual([]);
    const entry = entries.find((e) => e.id === 'n1');
    expect(entry).toBeTruthy();
    const run = spawnSync('python3', [PY], { input: JSON.stringify({ passphrase: PASS, keybag, entry }), encoding: 'utf8' });
    expect(run.status, run.stderr).toBe(0);
    expect(JSON.parse(run.stdout)).toMatchObject({ id: 'n1', text: `${WORDS.text} пливе морем` });
    const wrong = spawnSync('python3', [PY], { input: JSON.stringify({ passphrase: PASS + '!', keybag, entry }), encoding: 'utf8' });
    expect(wrong.status).toBe(2);
  }, 240_000);

  it('B unlocks with the recovery key typed in lower case with O, I and L', async () => {
    await becomeDevice(pb, web.url, server, await server.signIn(EMAIL, 'B'));
    await expect.poll(() => face(pb), { timeout: 30_000 }).toBe('unlock');
    // one character short reads as a passphrase, and fails
    await unlockWith(pb, recovery.replace(/-/g, '').slice(1));
    await expect.poll(() => pb.locator('.enc-error').innerText(), { timeout: 30_000 }).toBe('Неправильна фраза або ключ відновлення');
    let n = 0;
    const typed = recovery.toLowerCase().replace(/0/g, 'o').replace(/1/g, () => (n++ % 2 ? 'i' : 'L'));
    await unlockWith(pb, typed);
    await expect.poll(() => pb.locator('.enc-dialog').count(), { timeout: 30_000 }).toBe(0);
    await pollNudging(pb, () => noteText(pb, 'n1')).toBe(`${WORDS.text} пливе морем`);
    expect((await storedNotes(pb)).find((x) => x.id === 'n2')?.title).toBe(WORDS.title);
    // the sealed setting opened too
    await pollNudging(pb, () => pb.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? '{}')['settings.theme']?.v, 'tavlet.prefs.' + pid)).toBe('dark');
  }, 240_000);

  it('the picture A uploaded opens on B', async () => {
    await pb.locator('[role="listitem"][data-id="n3"]').first().click();
    await pb.waitForSelector('.ed .pm');
    await expect.poll(() => pb.locator('.ed .media-picture[data-media="shown"] img').count(), { timeout: 30_000 }).toBe(1);
    await expect.poll(async () => (await storedFiles(pb)).find((f) => f.id === 'pic-1')).toMatchObject({ type: 'image/png', data: PNG });
  }, 240_000);

  it('C unlocks with the passphrase typed in another Unicode composition', async () => {
    await becomeDevice(pc, web.url, server, await server.signIn(EMAIL, 'C'));
    await expect.poll(() => face(pc), { timeout: 30_000 }).toBe('unlock');
    expect(PASS.normalize('NFD')).not.toBe(PASS);
    await unlockWith(pc, PASS.normalize('NFD'));
    await expect.poll(() => pc.locator('.enc-dialog').count(), { timeout: 60_000 }).toBe(0);
    await pollNudging(pc, () => noteText(pc, 'n1')).toBe(`${WORDS.text} пливе морем`);
  }, 240_000);

  it('edits of one note made offline on A and B meet character by character on C', async () => {
    const edit = async (p: Page, atEnd: boolean, words: string) => {
      await p.locator('[role="listitem"][data-id="n1"]').first().click();
      await p.waitForSelector('.ed .pm');
      const line = p.locator('.ed .pm p').first();
      await line.click(atEnd ? undefined : { position: { x: 1, y: 4 } });
      await p.keyboard.press(atEnd ? 'End' : 'Home');
      await p.waitForTimeout(100);
      await p.keyboard.type(words);
    };
    await browsers[0].context.setOffline(true);
    await browsers[1].context.setOffline(true);
    try {
      await edit(pa, false, 'Альфа ');
      await edit(pb, true, ' Омега');
      await expect.poll(() => noteText(pa, 'n1')).toBe(`Альфа ${WORDS.text} пливе морем`);
      await expect.poll(() => noteText(pb, 'n1')).toBe(`${WORDS.text} пливе морем Омега`);
    } finally {
      await browsers[0].context.setOffline(false);
      await browsers[1].context.setOffline(false);
    }
    await nudge(pa);
    await nudge(pb);
    await pollNudging(pc, () => noteText(pc, 'n1')).toBe(`Альфа ${WORDS.text} пливе морем Омега`);
  }, 240_000);
});

describe('a server that says encryption is off', () => {
  let stub: Server;
  const bodies: { path: string; body: string }[] = [];

  afterAll(() => new Promise<void>((ok) => (stub ? stub.close(() => ok()) : ok())));

  it('receives no plain note from a device that knows the key', async () => {
    const port = await freePort();
    stub = createServer((req, res) => {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        const path = (req.url ?? '').split('?')[0];
        bodies.push({ path, body });
        const answers: Record<string, unknown> = {
          '/e2e/keybag': { keybag: null },
          '/sync': { now: Date.now(), notes: [], collections: [], entries: [], tombstones: [], refused: [] },
          '/profile/sync': { prefs: {} },
        };
        res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*', 'access-control-allow-headers': 'authorization, content-type' });
        res.end(JSON.stringify(answers[path] ?? {}));
      });
    });
    await new Promise<void>((ok) => stub.listen(port, '127.0.0.1', ok));
    await becomeDevice(pa, web.url, { ...server, url: `http://127.0.0.1:${port}` }, { token: tokenA, profileId: pid });
    await expect.poll(() => bodies.some((b) => b.path === '/e2e/keybag'), { timeout: 30_000 }).toBe(true);
    for (let i = 0; i < 4; i++) {
      await nudge(pa);
      await pa.waitForTimeout(1500);
    }
    const sent = bodies.filter((b) => b.path === '/sync' || b.path === '/profile/sync' || b.path === '/files/put');
    for (const b of sent) {
      const parsed = JSON.parse(b.body || '{}') as { notes?: unknown[]; collections?: unknown[] };
      expect(parsed.notes ?? [], b.path).toEqual([]);
      expect(parsed.collections ?? [], b.path).toEqual([]);
      for (const word of [...Object.values(WORDS), 'Альфа', 'dark']) expect(b.body, b.path).not.toContain(word);
    }
    // the notes are still all here
    expect(await noteText(pa, 'n1')).toContain(WORDS.text);
  }, 240_000);
});
