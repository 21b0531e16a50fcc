// Server space and administration through the real server with Google
// sign-in (played by the test): the administrator sees the Administration
// section and the whole database, closes sign-in to the allow list, admits an
// address and removes it again, and that address's device is turned away on
// its next call. Someone who is not an administrator never sees the section.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { LaunchedBrowser, Served } from '../../tests/browser';
import { signIn, startAccountServer, type AccountServer } from '../../tests/accounts';
import { nudge, twoDevices, type TwoDevices } from '../../tests/sync-server';
import { formatSize } from '../lib/usage';

let server: AccountServer;
let web: Served;
let A: LaunchedBrowser;
let B: LaunchedBrowser;
let pa: Page;
let pb: Page;
let devices: TwoDevices<AccountServer> | undefined;

const BOSS = 'boss@example.com';
const FRIEND = 'friend@example.com';

const connectionOf = (p: Page) =>
  p.evaluate(() => {
    const reg = JSON.parse(localStorage.getItem('tavlet.profiles') ?? '{}');
    return JSON.parse(localStorage.getItem(reg.active ? 'tavlet.sync.' + reg.active : 'tavlet.sync') ?? 'null') as { url: string; token: string };
  });

async function call(p: Page | string, path: string): Promise<{ status: number; body: Record<string, unknown> }> {
  const token = typeof p === 'string' ? p : (await connectionOf(p)).token;
  const res = await fetch(server.url + path, { headers: { 'content-type': 'application/json', authorization: 'Bearer ' + token } });
  return { status: res.status, body: (await res.json().catch(() => ({}))) as Record<string, unknown> };
}

async function openSettings(p: Page, section: string): Promise<import('playwright-core').Locator> {
  await p.locator('.profile-btn').click();
  await p.getByText('Налаштування', { exact: true }).click();
  const dialog = p.getByRole('dialog', { name: 'Налаштування' });
  await dialog.getByRole('button', { name: section, exact: true }).first().click();
  return dialog;
}

beforeAll(async () => {
  ({ server, web, A, B, pa, pb } = devices = await twoDevices({ start: () => startAccountServer({ ADMIN_EMAILS: BOSS }) }));
}, 300_000);

afterAll(async () => {
  await devices?.stop();
});

describe('server space and administration', () => {
  it('the sync section shows the server space as the server counts it, with the whole database for an administrator', async () => {
    await signIn(pa, server, BOSS);
    // the diary's day pages go up after the first sync: wait until nothing more is on its way
    let usage = (await call(pa, '/usage')).body as { used: Record<string, number>; database?: { size: number } };
    await expect
      .poll(async () => {
        const before = usage.used.notes;
        await nudge(pa);
        await pa.waitForTimeout(1500);
        usage = (await call(pa, '/usage')).body as typeof usage;
        return before === usage.used.notes;
      }, { timeout: 60_000 })
      .toBe(true);
    const dialog = await openSettings(pa, 'Синхронізація');
    const block = dialog.locator('.sv-usage');
    await block.waitFor({ timeout: 20_000 });
    const row = (key: string) => block.locator(`[data-usage="${key}"] .sv-usage-text`).textContent();
    const total = ['notes', 'images', 'audio', 'files', 'encrypted'].reduce((s, k) => s + (usage.used[k] ?? 0), 0);
    expect(await row('total')).toMatch(new RegExp('^' + formatSize(total, 'uk-UA').replace('.', '\\.')));
    expect(await row('notes')).toMatch(new RegExp('^' + formatSize(usage.used.notes, 'uk-UA').replace('.', '\\.')));
    expect(await row('count')).toMatch(new RegExp('^' + usage.used.count));
    expect(usage.database).toBeTruthy();
    await block.getByText('Уся база сервера').waitFor();
    await pa.keyboard.press('Escape');
  });

  it('the administrator closes sign-in to the list, admits an address and removes it; its device is refused at once', async () => {
    const dialog = await openSettings(pa, 'Адміністрування');
    const open = dialog.getByRole('switch', { name: 'Вільний вхід' });
    await open.waitFor({ timeout: 20_000 });
    expect(await open.getAttribute('aria-checked')).toBe('true');
    await dialog.getByText('Дозволені адреси (зараз вхід вільний, список не діє)').waitFor();
    await open.click();
    await expect.poll(() => open.getAttribute('aria-checked')).toBe('false');
    expect((await call(pa, '/admin/state')).body.open).toBe(false);

    const field = dialog.locator('input[name="allow-email"]');
    await field.fill(' ' + FRIEND + ' ');
    await field.press('Enter');
    await dialog.locator(`[data-allowed="${FRIEND}"]`).waitFor();
    expect(await field.inputValue()).toBe('');
    await pa.keyboard.press('Escape');

    // the admitted address signs in on its own device, where there is no Administration
    await signIn(pb, server, FRIEND);
    const friendKey = (await connectionOf(pb)).token;
    expect((await call(friendKey, '/me')).status).toBe(200);
    await openSettings(pb, 'Синхронізація');
    await pb.locator('.sv-usage').waitFor({ timeout: 20_000 });
    expect(await pb.getByRole('dialog', { name: 'Налаштування' }).getByRole('button', { name: 'Адміністрування', exact: true }).count()).toBe(0);
    await pb.keyboard.press('Escape');

    const again = await openSettings(pa, 'Адміністрування');
    await again.getByRole('button', { name: `Прибрати ${FRIEND}` }).click();
    const ask = pa.getByRole('dialog').filter({ hasText: `Прибрати ${FRIEND}?` });
    await ask.getByRole('button', { name: 'Прибрати', exact: true }).click();
    await again.locator(`[data-allowed="${FRIEND}"]`).waitFor({ state: 'detached' });
    expect((await call(friendKey, '/me')).status).toBe(401);
    await pa.keyboard.press('Escape');
    await again.waitFor({ state: 'detached' });
  });

  it('a 1 MB limit for pictures set here refuses the next upload with the quota answer, and the device backs off', async () => {
    const dialog = await openSettings(pa, 'Адміністрування');
    const images = dialog.locator('input[name="limit-images"]');
    await images.waitFor({ timeout: 20_000 });
    await images.fill('1');
    await dialog.locator('button[name="limits-save"]').click();
    await pa.getByText('Ліміти збережено').waitFor();
    expect(((await call(pa, '/admin/limits')).body.limits as { images: number }).images).toBe(1);
    await pa.keyboard.press('Escape');

    // two pictures not yet on the server, each under 1 MiB of bytes but over it together
    await pa.evaluate(async () => {
      const reg = JSON.parse(localStorage.getItem('tavlet.profiles') ?? '{}');
      const name = reg.dbs?.[reg.active] ?? 'tavlet';
      const db = await new Promise<IDBDatabase>((ok, fail) => {
        const r = indexedDB.open(name);
        r.onsuccess = () => ok(r.result);
        r.onerror = () => fail(r.error);
      });
      const tx = db.transaction('files', 'readwrite');
      for (const id of ['bigpic01', 'bigpic02']) {
        const bytes = new Uint8Array(700_000);
        for (let i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
        const blob = new Blob([bytes], { type: 'image/png' });
        tx.objectStore('files').put({ id, name: id + '.png', type: 'image/png', size: blob.size, noteId: null, created: Date.now(), blob });
      }
      await new Promise<void>((ok, fail) => {
        tx.oncomplete = () => ok();
        tx.onerror = () => fail(tx.error);
      });
      db.close();
    });
    const puts: number[] = [];
    pa.on('response', (r) => {
      if (r.url().endsWith('/files/put')) puts.push(r.status());
    });
    await pa.reload();
    await pa.getByText('Закінчилося місце для картинок. Файл лишається на цьому пристрої та надішлеться, коли місце з’явиться').waitFor({ timeout: 30_000 });
    // more runs within the back-off send no picture at all
    for (let i = 0; i < 3; i++) {
      await pa.evaluate(() => window.dispatchEvent(new Event('focus')));
      await pa.waitForTimeout(1500);
    }
    expect(puts).toEqual([200, 413]);
  });
});
