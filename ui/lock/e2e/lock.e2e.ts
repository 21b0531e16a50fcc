// A note protected with a password, through the real page: locked from the
// note menu, reloaded, opened with the password. What the database holds is
// read straight from IndexedDB and opened by Python's `cryptography`, apart
// from the app's own code.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appReady, launchBrowser, openApp, seedNotes, serveDist, storedNotes, type LaunchedBrowser, type Served } from '../../tests/browser';
import { openInPython } from './python';

let served: Served;
let browser: LaunchedBrowser;
let page: Page;

const ID = 'n-secret';
const TEXT = 'перший рядок\n\nдругий рядок';
const PASSWORD = 'ключ-1234';

const stored = async () => (await storedNotes(page)).find((n) => n.id === ID)!;
const row = () => page.locator('.note-list .nl-row', { hasText: 'Секрет' }).first();
const editorText = () => page.locator('.ed .pm').innerText();
const unlockForm = () => page.locator('form.lock-form');
const lockDialog = () => page.getByRole('dialog', { name: 'Захистити паролем' });

async function noteMenu(entry: string): Promise<void> {
  await row().click({ button: 'right' });
  await page.locator('.pop-menu .menu-item', { hasText: entry }).first().click();
}

async function menuEntries(): Promise<string[]> {
  await row().click({ button: 'right' });
  const items = await page.locator('.pop-menu .menu-item').allInnerTexts();
  await page.keyboard.press('Escape');
  return items.map((s) => s.trim());
}

const openedCache = new Map<string, string | null>();

/** The readable text in a stored envelope, opened by Python with the password (once per envelope: each opening costs a key derivation). */
function opened(envelope: string): string | null {
  if (!openedCache.has(envelope)) openedCache.set(envelope, openInPython(envelope, PASSWORD));
  return openedCache.get(envelope)!;
}

const saltOf = (envelope: string) => envelope.split(':')[1];
const ivOf = (envelope: string) => envelope.split(':')[2];

beforeAll(async () => {
  served = await serveDist();
  browser = await launchBrowser({ locale: 'uk-UA', viewport: { width: 1280, height: 800 } });
  page = await openApp(browser.context, served.url);
  await seedNotes(page, [{ id: ID, title: 'Секрет', text: TEXT }]);
  await page.reload();
  await appReady(page);
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

describe('a password-locked note', () => {
  it('refuses short and mismatched passwords inside the dialog and changes nothing', async () => {
    await row().click();
    await expect.poll(editorText).toBe(TEXT);
    await noteMenu('Захистити паролем…');
    const dialog = lockDialog();
    await dialog.waitFor();
    const protect = dialog.getByRole('button', { name: 'Захистити', exact: true });
    expect(await protect.isDisabled()).toBe(true);
    const before = await stored();
    const cases = [
      ['123', '123', 'Пароль має бути не коротшим за 4 символи'],
      ['1234', '1235', 'Паролі не збігаються'],
    ];
    for (const [pw, again, message] of cases) {
      await dialog.locator('input[name="lock-password"]').fill(pw);
      await dialog.locator('input[name="lock-again"]').fill(again);
      await protect.click();
      await expect.poll(() => dialog.getByRole('alert').innerText()).toBe(message);
    }
    expect(await stored()).toEqual(before);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await stored()).toEqual(before);
  });

  it('stores a verified envelope that Python opens, and the note stays readable here', async () => {
    await noteMenu('Захистити паролем…');
    const dialog = lockDialog();
    await dialog.locator('input[name="lock-password"]').fill(PASSWORD);
    await dialog.locator('input[name="lock-again"]').fill(PASSWORD);
    await dialog.getByRole('button', { name: 'Захистити', exact: true }).click();
    await dialog.waitFor({ state: 'detached', timeout: 20_000 });
    await expect.poll(() => page.locator('.status-line.notice').innerText()).toBe('Нотатку захищено паролем. Пароль не відновлюється');
    await expect.poll(async () => (await stored()).text.startsWith('tvlock1:'), { timeout: 10_000 }).toBe(true);
    const note = await stored();
    expect(note.text).toMatch(/^tvlock1:[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$/);
    expect(opened(note.text)).toBe(TEXT);
    expect(openInPython(note.text, 'ключ-1235')).toBeNull();
    // The text state travels to the server too: it holds the envelope, not the words.
    expect(Buffer.from(note.ystate ?? '', 'base64').toString('utf8')).not.toContain('рядок');
    expect(await editorText()).toBe(TEXT);
    // The list shows the fixed locked line, never the text.
    expect(await row().innerText()).toContain('🔒 Нотатка заблокована паролем');
    expect(await row().innerText()).not.toContain('рядок');
    expect(await menuEntries()).toEqual(expect.arrayContaining(['Заблокувати знову', 'Зняти пароль']));
  });

  it('re-encrypts typing by itself shortly after the last key, same salt and a new IV, never storing the words', async () => {
    const first = (await stored()).text;
    await page.locator('.ed .pm').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' і третій');
    const seen = new Set<string>();
    await expect
      .poll(
        async () => {
          const text = (await stored()).text;
          seen.add(text);
          return opened(text);
        },
        { timeout: 15_000, interval: 50 },
      )
      .toBe(TEXT + ' і третій');
    for (const text of seen) {
      expect(text.startsWith('tvlock1:')).toBe(true);
      expect(text).not.toContain('третій');
    }
    const now = (await stored()).text;
    expect(saltOf(now)).toBe(saltOf(first));
    expect(ivOf(now)).not.toBe(ivOf(first));
  });

  it('a flush (Ctrl+S, as before hiding or closing) encrypts and stores typing at once', async () => {
    await page.keyboard.type(',');
    await page.keyboard.press('Control+s');
    await expect.poll(() => page.locator('.status-line.notice').innerText()).toBe('Збережено');
    // read once: the flush has finished, so the envelope must already be on disk
    expect(opened((await stored()).text)).toBe(TEXT + ' і третій,');
  });

  it('after a reload shows the unlock form; a wrong password says so and changes nothing', async () => {
    await page.reload();
    await appReady(page);
    await row().click();
    await unlockForm().waitFor();
    expect(await unlockForm().innerText()).toContain('Нотатка захищена паролем');
    expect(await page.locator('.ed .pm').count()).toBe(0);
    const before = await stored();
    const field = unlockForm().locator('input[name="unlock-password"]');
    await field.fill('не той');
    await unlockForm().getByRole('button', { name: 'Розблокувати' }).click();
    await expect.poll(() => unlockForm().getByRole('alert').innerText(), { timeout: 20_000 }).toBe('Неправильний пароль');
    expect(await field.inputValue()).toBe('не той');
    expect(await page.locator('.ed .pm').count()).toBe(0);
    expect(await stored()).toEqual(before);
    expect(await menuEntries()).toContain('Розблокувати…');
  });

  it('opens with the right password, and "Lock again" brings the form back', async () => {
    const field = unlockForm().locator('input[name="unlock-password"]');
    await field.fill(PASSWORD);
    await unlockForm().getByRole('button', { name: 'Розблокувати' }).click();
    await expect.poll(editorText, { timeout: 20_000 }).toBe(TEXT + ' і третій,');
    // copied as what it reads, not as its envelope
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: served.url });
    await noteMenu('Копіювати як…');
    await page.locator('.pop-menu .menu-item', { hasText: 'Markdown' }).first().click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(TEXT + ' і третій,');
    await noteMenu('Заблокувати знову');
    await unlockForm().waitFor();
    expect(await unlockForm().locator('input[name="unlock-password"]').inputValue()).toBe('');
  });

  it('"Remove password" stores exactly the last readable text', async () => {
    await unlockForm().locator('input[name="unlock-password"]').fill(PASSWORD);
    await unlockForm().getByRole('button', { name: 'Розблокувати' }).click();
    await expect.poll(editorText, { timeout: 20_000 }).toBe(TEXT + ' і третій,');
    await page.locator('.ed .pm').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('!');
    await noteMenu('Зняти пароль');
    await page.getByRole('dialog').getByRole('button', { name: 'Зняти пароль' }).click();
    await expect.poll(async () => (await stored()).text, { timeout: 10_000 }).toBe(TEXT + ' і третій,!');
    expect(await editorText()).toBe(TEXT + ' і третій,!');
    expect(await menuEntries()).toContain('Захистити паролем…');
  });
});
