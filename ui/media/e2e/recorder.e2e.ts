import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appReady, launchBrowser, seedNotes, serveDist, storedNotes, toolbarButton, type LaunchedBrowser, type Served } from '../../tests/browser';
import { cleanUpFiles, notices, probe, storedFiles, watchNotices } from './files';

// What depends on time: the recorder's five-minute limit, with Chromium's
// fake microphone, and the lookups of a file that never arrives. The page's
// clock is Playwright's, so minutes pass in an instant.

let web: Served;
let B: LaunchedBrowser;
let page: Page;

const RECORDING = 'rec-note-0000-4000-8000-000000000001';
const MISSING = 'missing-note-0000-4000-8000-00000000002';

async function openNote(id: string): Promise<void> {
  await page.locator(`[role="listitem"][data-id="${id}"]`).first().click();
  await page.waitForSelector('.ed .pm');
}

beforeAll(async () => {
  web = await serveDist();
  B = await launchBrowser({ args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });
  page = B.context.pages()[0] ?? (await B.context.newPage());
  await page.goto(web.url);
  await appReady(page);
  await seedNotes(page, [
    { id: RECORDING, title: 'Voice memo', text: 'Before the recording' },
    { id: MISSING, title: 'Lost picture', text: 'A picture that exists nowhere:\n\n![gone](tv:nowhere-0000-4000-8000-000000000000)\n\n![📎 lost](tv:nowhere-0000-4000-8000-000000000001)\n' },
  ]);
  await page.clock.install();
  await page.reload();
  await appReady(page);
  await watchNotices(page);
}, 120_000);

afterAll(async () => {
  await B?.close();
  await web?.stop();
  cleanUpFiles();
});

describe('media over time', () => {
  it('a recording stops by itself at 5:00, is saved with its marker, and ffprobe reads what was stored', async () => {
    await openNote(RECORDING);
    // the recording lands at the caret: after the text
    await page.locator('.ed .pm').click();
    await page.keyboard.press('Control+End');
    await (await toolbarButton(page, 'voice')).click();
    const bar = page.getByRole('region', { name: 'Аудіозапис' });
    await expect.poll(() => bar.getAttribute('data-phase'), { timeout: 20_000 }).toBe('recording');
    await expect.poll(() => bar.getByRole('button', { name: 'Зберегти запис' }).isEnabled()).toBe(true);
    // a few seconds of real sound from the fake microphone, then five minutes pass
    await page.waitForTimeout(2500);
    await page.clock.runFor(300_000);
    await expect.poll(() => notices(page), { timeout: 20_000 }).toContain('Досягнуто ліміт запису. Запис додано в нотатку');
    await expect.poll(() => bar.count()).toBe(0);

    const files = await storedFiles(page);
    expect(files).toHaveLength(1);
    const rec = files[0];
    expect(['audio/webm', 'audio/ogg', 'audio/mp4']).toContain(rec.type);
    expect(rec).toMatchObject({ name: '', noteId: RECORDING, blobType: rec.type });
    expect(rec.size).toBeGreaterThan(0);
    expect(rec.size).toBeLessThanOrEqual(1_000_000);
    const read = probe(rec.data);
    expect(read.codec).toMatch(/opus|vorbis|aac/);
    expect(read.format).toMatch(/matroska|webm|ogg|mp4|mov/);
    await expect.poll(async () => (await storedNotes(page)).find((n) => n.id === RECORDING)?.text.trim()).toBe(`Before the recording\n\n![🎙 5:00](tv:${rec.id})`);
    // the editor shows it as its label and a player
    await expect.poll(() => page.locator('.ed .media-voice audio').count()).toBe(1);
    expect(await page.locator('.ed .media-voice audio').getAttribute('preload')).toBe('metadata');
  });

  it('a picture whose file is nowhere is looked up for about 32 seconds, then shown as an empty frame; the text keeps it', async () => {
    await openNote(MISSING);
    const view = page.locator('.ed .media-picture');
    await expect.poll(() => view.getAttribute('data-media')).toBe('loading');
    // each lookup is a database read (and a server question) before the next
    // pause starts, so the clock moves one pause at a time
    const pause = async () => {
      await page.clock.runFor(4_000);
      await page.waitForTimeout(200);
    };
    for (let i = 0; i < 7; i++) await pause();
    expect(await view.getAttribute('data-media')).toBe('loading');
    for (let i = 0; i < 20 && (await view.getAttribute('data-media')) === 'loading'; i++) await pause();
    expect(await view.getAttribute('data-media')).toBe('missing');
    const box = (await view.locator('img').boundingBox())!;
    expect(box.width).toBeGreaterThanOrEqual(120);
    expect(box.height).toBeGreaterThanOrEqual(60);
    expect(await view.locator('img').getAttribute('alt')).toBe('gone');
    expect((await storedNotes(page)).find((n) => n.id === MISSING)?.text).toContain('![gone](tv:nowhere-0000-4000-8000-000000000000)');
  });

  it('an attached file that is nowhere says it needs sync when opened, and saves nothing', async () => {
    let downloads = 0;
    page.on('download', () => downloads++);
    const chip = page.locator('.ed .media-chip');
    expect(await chip.innerText()).toMatch(/^📎 lost\s*$/);
    await chip.click();
    await expect.poll(() => notices(page)).toContain('Файл ще не доїхав на цей пристрій: потрібна синхронізація');
    await page.waitForTimeout(500);
    expect(downloads).toBe(0);
    expect(await storedFiles(page)).toHaveLength(1);
  });
});
