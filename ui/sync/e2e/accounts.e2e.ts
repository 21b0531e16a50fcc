import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appReady, launchBrowser, openApp, seedNotes, storedNotes, type LaunchedBrowser, type Served } from '../../tests/browser';
import { pressGoogleButton, signIn, startAccountServer, stubGoogle, type AccountServer } from '../../tests/accounts';
import { nudge, twoDevices, type TwoDevices } from '../../tests/sync-server';

// Accounts end to end: a guest signs in, a second device joins by the QR
// code, settings travel between them group by group, and a revoked device is
// turned away. Real server on 127.0.0.1, Google played by the test.

let server: AccountServer;
let web: Served;
let A: LaunchedBrowser;
let B: LaunchedBrowser;
let pa: Page;
let pb: Page;
let devices: TwoDevices<AccountServer> | undefined;
let tmp: string;

const EMAIL = 'ada@example.com';

/** What the server holds for the account, read with a key of the test's own. */
async function serverNotes(): Promise<{ id: string; text: string }[]> {
  const signed = await fetch(server.url + '/auth/google', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ idToken: server.idToken(EMAIL), name: 'test probe' }),
  }).then((r) => r.json());
  const ans = await fetch(server.url + '/sync', {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: 'Bearer ' + signed.token },
    body: JSON.stringify({ since: 0, counts: false, localOnly: [], notes: [], collections: [], tombstones: [] }),
  }).then((r) => r.json());
  return ans.notes ?? [];
}

/** The ids of the notes in the database of the page's active profile. */
const activeNoteIds = (p: Page) =>
  p.evaluate(async () => {
    const reg = JSON.parse(localStorage.getItem('tavlet.profiles') ?? '{}');
    const name = (reg.active && reg.dbs?.[reg.active]) || (reg.adopted ? 'tavlet-guest' : 'tavlet');
    const db = await new Promise<IDBDatabase>((ok, fail) => {
      const r = indexedDB.open(name);
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    try {
      return await new Promise<string[]>((ok, fail) => {
        const r = db.transaction('notes').objectStore('notes').getAllKeys();
        r.onsuccess = () => ok((r.result as string[]).sort());
        r.onerror = () => fail(r.error);
      });
    } finally {
      db.close();
    }
  });

async function googleAnswer(email: string): Promise<{ token: string; user: { id: string } }> {
  return fetch(server.url + '/auth/google', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ idToken: server.idToken(email), name: 'test probe' }),
  }).then((r) => r.json());
}

const registry = (p: Page) => p.evaluate(() => JSON.parse(localStorage.getItem('tavlet.profiles') ?? 'null'));
const connectionOf = (p: Page) =>
  p.evaluate(() => {
    const reg = JSON.parse(localStorage.getItem('tavlet.profiles') ?? '{}');
    return JSON.parse(localStorage.getItem(reg.active ? 'tavlet.sync.' + reg.active : 'tavlet.sync') ?? 'null');
  });

async function openSyncDialog(p: Page): Promise<void> {
  if (await p.locator('.sync-window').isVisible()) return;
  await p.locator('.profile-btn').click();
  await p.locator('.menu-item', { hasText: 'Синхронізація' }).first().click();
  await p.locator('.sync-window').waitFor();
}

async function openSettings(p: Page, section: string): Promise<void> {
  await p.locator('.profile-btn').click();
  await p.getByText('Налаштування', { exact: true }).click();
  await p.getByRole('dialog', { name: 'Налаштування' }).getByRole('button', { name: section, exact: true }).first().click();
}

async function closeSettings(p: Page): Promise<void> {
  await p.keyboard.press('Escape');
}

beforeAll(async () => {
  tmp = mkdtempSync(join(tmpdir(), 'quelvo-accounts-'));
  ({ server, web, A, B, pa, pb } = devices = await twoDevices({ start: () => startAccountServer() }));
}, 300_000);

afterAll(async () => {
  await devices?.stop();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

describe('accounts through the real server', () => {
  let code = '';
  let link = '';

  it('a guest with 20 notes signs in: the page reloads into the profile and every note reaches the server', async () => {
    const ids = Array.from({ length: 20 }, (_, i) => `guest-note-${i}`);
    await seedNotes(
      pa,
      ids.map((id, i) => ({ id, title: `Нотатка ${i}`, text: `текст гостя ${i}` })),
    );
    await pa.reload();
    await appReady(pa);
    // Google's photo address answers with a 300 × 200 picture, without any network.
    const photo = 'https://lh3.googleusercontent.com/a/ada-photo';
    const png = execFileSync('convert', ['-size', '300x200', 'xc:#c03030', 'png:-']);
    await pa.context().route(photo, (route) =>
      route.fulfill({ status: 200, contentType: 'image/png', headers: { 'access-control-allow-origin': '*' }, body: png }),
    );
    await signIn(pa, server, EMAIL, { name: 'Ада Лавлейс', picture: photo });

    const reg = await registry(pa);
    expect(reg.adopted).toBe(true);
    // The first sign-in on the device takes over the database the guest used.
    expect(reg.dbs[reg.active]).toBe('tavlet');
    expect(await pa.evaluate(() => localStorage.getItem('tavlet.sync'))).toBeNull();
    expect((await storedNotes(pa)).filter((n) => ids.includes(n.id))).toHaveLength(20);
    // The Google name and photo become the profile's; the photo as a 128 × 128 picture of our own.
    const profileRecord = () => pa.evaluate((id) => JSON.parse(localStorage.getItem('tavlet.profile.' + id) ?? '{}'), reg.active as string);
    await expect.poll(async () => String((await profileRecord()).photo).slice(0, 23), { timeout: 20_000 }).toBe('data:image/jpeg;base64,');
    const size = await pa.evaluate(async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    }, (await profileRecord()).photo as string);
    expect(size).toEqual([128, 128]);
    expect(await pa.locator('.profile-name').textContent()).toBe('Ада Лавлейс');
    await expect
      .poll(
        async () => {
          await nudge(pa);
          return (await serverNotes()).filter((n) => ids.includes(n.id)).length;
        },
        { timeout: 60_000, interval: 1500 },
      )
      .toBe(20);
  }, 120_000);

  it('a second device pairs by the QR code, read off the screen by zbarimg', async () => {
    await openSyncDialog(pa);
    await pa.locator('button[name="pair-make"]').click();
    const qr = pa.locator('img.sync-qr');
    await qr.waitFor();
    code = (await pa.locator('[data-pair-code]').getAttribute('data-pair-code')) ?? '';
    expect(code).not.toBe('');
    const png = join(tmp, 'qr.png');
    await qr.screenshot({ path: png });
    link = execFileSync('zbarimg', ['--raw', '-q', png], { encoding: 'utf8' }).trim();
    expect(link).toBe(await pa.locator('input[name="pair-link"]').inputValue());
    expect(link).toContain('#pair=' + encodeURIComponent(code));
    expect(link).toContain('&s=' + encodeURIComponent(server.url));
    await pa.keyboard.press('Escape');

    // The link names a server this device does not use: it asks first, showing the address.
    // Opened as a new page, as a phone's camera opens it.
    await pb.close();
    pb = await B.context.newPage();
    await pb.goto(link);
    await appReady(pb);
    const ask = pb.locator('.dlg', { hasText: server.url });
    await ask.waitFor({ timeout: 20_000 });
    expect(await connectionOf(pb)).toBeNull();
    const reloaded = pb.waitForEvent('load', { timeout: 30_000 });
    await ask.getByRole('button', { name: 'Продовжити' }).click();
    await reloaded;
    await appReady(pb);
    expect(pb.url()).not.toContain('#pair=');
    // B now runs as the same profile as A and receives A's notes.
    const [ra, rb] = [await registry(pa), await registry(pb)];
    expect(rb.active).toBe(ra.active);
    expect(rb.info[rb.active].email).toBe(EMAIL);
    await expect
      .poll(
        async () => {
          await nudge(pb);
          return (await storedNotes(pb)).filter((n) => n.id.startsWith('guest-note-')).length;
        },
        { timeout: 60_000, interval: 1500 },
      )
      .toBe(20);
  }, 120_000);

  it('the code works once: a second claim is refused with the server text', async () => {
    const C = await launchBrowser();
    try {
      const pc = await openApp(C.context, web.url);
      await stubGoogle(pc);
      await openSyncDialog(pc);
      const dialog = pc.locator('.sync-window');
      const url = dialog.locator('input[name="sync-url"]');
      await expect
        .poll(async () => {
          if (!(await url.isVisible()) && (await dialog.locator('button[name="sync-advanced"]').getAttribute('aria-expanded')) === 'false')
            await dialog.locator('button[name="sync-advanced"]').click();
          return url.isVisible();
        })
        .toBe(true);
      await url.fill(server.url);
      await dialog.locator('input[name="pair-code"]').fill(code);
      await dialog.locator('input[name="pair-code"]').press('Enter');
      await expect.poll(() => dialog.locator('.sync-error').textContent(), { timeout: 20_000 }).toBe('Код недійсний або застарів');
      expect(await connectionOf(pc)).toBeNull();
      expect(await registry(pc)).toBeNull();
    } finally {
      await C.close();
    }
  }, 120_000);

  it("a theme change on A reaches B only while B's appearance group is on", async () => {
    const themeOf = (p: Page) => p.evaluate(() => document.documentElement.dataset.theme);
    const setTheme = async (p: Page, label: string) => {
      await openSettings(p, 'Вигляд');
      await p.getByRole('radio', { name: label }).click();
      await closeSettings(p);
    };
    const journalTheme = (p: Page) =>
      p.evaluate(() => {
        const reg = JSON.parse(localStorage.getItem('tavlet.profiles') ?? '{}');
        return JSON.parse(localStorage.getItem('tavlet.prefs.' + reg.active) ?? '{}')['settings.theme']?.v ?? null;
      });
    const settle = (probe: () => Promise<unknown>, want: unknown) =>
      expect
        .poll(
          async () => {
            await nudge(pa);
            await nudge(pb);
            return probe();
          },
          { timeout: 90_000, interval: 2000 },
        )
        .toBe(want);

    await setTheme(pa, 'Темна «Чорнило»');
    await settle(() => themeOf(pb), 'dark');

    await openSettings(pb, 'Синхронізація');
    await pb.getByRole('switch', { name: 'Вигляд' }).click();
    expect(await pb.getByRole('switch', { name: 'Вигляд' }).getAttribute('aria-checked')).toBe('false');
    await closeSettings(pb);

    await setTheme(pa, 'Світла «Папір»');
    // B hears of the change (it is kept in its journal) but does not apply it.
    await settle(() => journalTheme(pb), 'light');
    expect(await themeOf(pb)).toBe('dark');
    expect(await themeOf(pa)).toBe('light');
  }, 240_000);

  it("revoking B makes B's next call answer 401; B keeps its notes and says why", async () => {
    const tokenB = (await connectionOf(pb)).token as string;
    await openSyncDialog(pa);
    // A's own row has no button; the test's probes are named apart; B is the other browser.
    const rowB = pa.locator('.sync-device', { hasText: 'Chrome' }).filter({ has: pa.locator('button[name="device-revoke"]') });
    await expect.poll(() => rowB.count(), { timeout: 20_000 }).toBe(1);
    const before = await pa.locator('.sync-device').count();
    await rowB.locator('button[name="device-revoke"]').click();
    await pa.locator('.dlg').getByRole('button', { name: 'Відключити' }).click();
    await expect.poll(() => pa.locator('.sync-device').count(), { timeout: 20_000 }).toBe(before - 1);

    // Which of the rows was B is proven by B's key: it no longer opens anything.
    const r = await fetch(server.url + '/sync', {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: 'Bearer ' + tokenB },
      body: '{}',
    });
    expect(r.status).toBe(401);

    await nudge(pb);
    await openSyncDialog(pb);
    await expect
      .poll(() => pb.locator('.sync-window [data-sync-status]').textContent(), { timeout: 30_000 })
      .toContain('Ключ цього пристрою більше не діє. Увійдіть знову, нотатки на пристрої збережені.');
    expect(await connectionOf(pb)).toBeNull();
    expect((await storedNotes(pb)).filter((n) => n.id.startsWith('guest-note-')).length).toBe(20);
  }, 120_000);

  it("a code of another account switches B to that account's own profile; no notes cross over", async () => {
    const other = await googleAnswer('bea@example.com');
    const made = await fetch(server.url + '/pair/create', {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: 'Bearer ' + other.token },
      body: '{}',
    }).then((r) => r.json());
    const before = await registry(pb);
    expect(await activeNoteIds(pb)).toEqual(expect.arrayContaining(['guest-note-0']));

    await openSyncDialog(pb);
    const dialog = pb.locator('.sync-window');
    await expect.poll(() => dialog.locator('input[name="pair-code"]').isVisible(), { timeout: 20_000 }).toBe(true);
    await dialog.locator('input[name="sync-url"]').fill(server.url);
    const reloaded = pb.waitForEvent('load', { timeout: 30_000 });
    await dialog.locator('input[name="pair-code"]').fill(made.code);
    await dialog.locator('button[name="pair-connect"]').click();
    await reloaded;
    await appReady(pb);

    const after = await registry(pb);
    expect(after.active).toBe(other.user.id);
    expect(after.dbs[other.user.id]).not.toBe(before.dbs[before.active]);
    expect(await activeNoteIds(pb)).toEqual([]);
    // The first profile's notes are still where they were, and Bea's server copy never saw them.
    await nudge(pb);
    await pb.waitForTimeout(3000);
    const beaNotes = await fetch(server.url + '/sync', {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: 'Bearer ' + other.token },
      body: JSON.stringify({ since: 0, counts: false, localOnly: [], notes: [], collections: [], tombstones: [] }),
    }).then((r) => r.json());
    expect((beaNotes.notes ?? []).filter((n: { id: string }) => n.id.startsWith('guest-note-'))).toEqual([]);
  }, 120_000);

  it('the approval page lets the desktop app in, and sends the Google token only to a server the person accepted', async () => {
    const post = (path: string, body: unknown) =>
      fetch(server.url + path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }).then(async (r) => ({
        status: r.status,
        body: await r.json(),
      }));
    const started = (await post('/auth/device/start', { name: 'Windows app' })).body;
    const C = await launchBrowser();
    try {
      const pc = await C.context.newPage();
      await stubGoogle(pc);
      await pc.goto(`${web.url}#link=${encodeURIComponent(started.userCode)}&s=${encodeURIComponent(server.url)}`);
      await appReady(pc);
      const dialog = pc.locator('.sync-window');
      await dialog.getByText('Підтвердити вхід Windows-застосунку').waitFor();
      expect(await dialog.locator('.sync-code').textContent()).toBe(started.userCode);

      // This browser has never used that server: it asks, and a refusal sends nothing.
      await pressGoogleButton(pc, server, EMAIL);
      const ask = pc.locator('.dlg', { hasText: server.url });
      await ask.waitFor();
      await ask.locator('[data-role="cancel"]').click();
      expect((await post('/auth/device/poll', { deviceCode: started.deviceCode })).body.status).toBe('pending');

      await pressGoogleButton(pc, server, EMAIL);
      await pc.locator('.dlg', { hasText: server.url }).getByRole('button', { name: 'Продовжити' }).click();
      await dialog.getByText('Готово. Поверніться до Windows-застосунку').waitFor({ timeout: 20_000 });
      expect(pc.url()).not.toContain('#link=');
      const polled = await post('/auth/device/poll', { deviceCode: started.deviceCode });
      expect(polled.body.status).toBe('approved');
      const me = await fetch(server.url + '/me', { headers: { authorization: 'Bearer ' + polled.body.token } }).then((r) => r.json());
      expect(me.user.email).toBe(EMAIL);
    } finally {
      await C.close();
    }
  }, 120_000);
});
