import type { Page } from 'playwright-core';
import * as Y from 'yjs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, serveDist, type LaunchedBrowser, type Served } from '../../tests/browser';
import { connect, nudge, loadApp, skewScript, startSyncServer, storedNote, storedNotes, syncUntil, type SyncServer } from './harness';
import { rng } from '../../tests/rng';

// Losses that sync must never cause, each with devices (browser profiles)
// against the real server: text a device never typed, an offline title, and
// deletions on a device whose clock is wrong.

let server: SyncServer;
let web: Served;
const browsers: LaunchedBrowser[] = [];

async function device(opts: { phone?: boolean; skewMs?: number } = {}): Promise<Page> {
  // The note a test makes is found as the one new note: no day pages made ahead beside it.
  const b = await launchBrowser({ pagesAhead: false, ...(opts.phone ? { viewport: { width: 390, height: 800 } } : {}) });
  browsers.push(b);
  if (opts.skewMs) await b.context.addInitScript(skewScript(opts.skewMs));
  const p = b.context.pages()[0] ?? (await b.context.newPage());
  await loadApp(p, web.url);
  await connect(p, web.url, server);
  return p;
}
const offline = (p: Page, on: boolean) => p.context().setOffline(on);

beforeAll(async () => {
  server = await startSyncServer();
  web = await serveDist();
}, 120_000);

afterAll(async () => {
  for (const b of browsers) await b.close();
  await web?.stop();
  await server?.stop();
});

/** Clients that inserted at least one item of a stored text state. */
function authors(ystate: string | undefined): number[] {
  if (!ystate) return [];
  const bytes = Uint8Array.from(Buffer.from(ystate, 'base64'));
  return [...Y.decodeStateVector(Y.encodeStateVectorFromUpdate(bytes)).keys()];
}

/**
 * Text as words: Markdown's backslash escapes read as the character (the
 * writer escapes "s." at a line start), white space of any kind, paragraphs
 * included, is one space.
 */
const words = (s: string | undefined) =>
  (s ?? '')
    .replace(/&#32;/g, ' ')
    .replace(/\\([!-/:-@[-`{-~])/g, '$1')
    .replace(/\s+/g, ' ')
    .trim();

async function newNoteWith(p: Page, text: string): Promise<string> {
  const before = new Set((await storedNotes(p)).map((n) => n.id));
  await p.locator('.new-note-btn').first().click();
  await p.waitForSelector('.ed .pm');
  await p.locator('.ed .pm').click();
  await p.keyboard.type(text);
  let id = '';
  await expect
    .poll(async () => {
      const n = (await storedNotes(p)).find((x) => !before.has(x.id));
      id = n?.id ?? '';
      return words(n?.text);
    })
    .toBe(words(text));
  return id;
}

describe('sync never invents, loses or resurrects', () => {
  it('a device that only shows a note never writes text into it (typing in bursts, pauses, offline spells)', async () => {
    const seed = Number(process.env.SYNC_E2E_SEED ?? 20261214);
    const random = rng(seed);
    const label = `seed ${seed} (SYNC_E2E_SEED=${seed} repeats this run)`;
    const A = await device();
    const B = await device({ phone: true });
    // B's uploads are recorded and held back: whatever B authored stays on B,
    // where its own state shows it.
    const fromB: { id: string; ystate?: string }[] = [];
    await B.context().route(server.url + '/sync', async (route) => {
      const body = JSON.parse(route.request().postData() ?? '{}');
      fromB.push(...(body.notes ?? []));
      await route.continue({ postData: JSON.stringify({ ...body, notes: [] }) });
    });

    // The note is new and being typed into while A's first uploads go out:
    // a run started mid-word must not hand B a text its state lacks.
    const opening = 'Start words.X omega alpha beta. gamma s. d';
    const typed: string[] = opening.split(' ');
    const before = new Set((await storedNotes(A)).map((n) => n.id));
    await A.locator('.new-note-btn').first().click();
    await A.waitForSelector('.ed .pm');
    await A.locator('.ed .pm').click();
    let done = false;
    const first = A.keyboard.type(opening, { delay: 25 }).then(() => (done = true));
    // B pulls all the while, so whatever A's runs leave on the server reaches it.
    while (!done) {
      await nudge(A);
      await nudge(B);
      await new Promise((r) => setTimeout(r, 40 + Math.floor(random() * 60)));
    }
    await first;
    let id = '';
    await expect.poll(async () => (id = (await storedNotes(A)).find((x) => !before.has(x.id))?.id ?? '')).not.toBe('');
    await syncUntil([A, B], async () => !!(await storedNote(B, id)), true);
    // The phone layout opens on the folders; the note is under all notes.
    await B.getByText('Усі нотатки', { exact: true }).first().click();
    await B.locator(`[role="listitem"][data-id="${id}"]`).first().click();
    await B.waitForSelector('.ed .pm');

    const vocab = ['words.X', 'omega', 'alpha', 'beta.', 'gamma', 's.', 'd', 'ніч', 'день,', 'X'];
    for (let burst = 0; burst < 14; burst++) {
      const roll = random();
      if (roll < 0.15) await offline(A, true);
      else if (roll < 0.25) await offline(B, true);
      else if (roll < 0.45) {
        await offline(A, false);
        await offline(B, false);
      }
      const n = 1 + Math.floor(random() * 4);
      const chunk: string[] = [];
      for (let i = 0; i < n; i++) chunk.push(vocab[Math.floor(random() * vocab.length)]);
      // Words go in with their leading space and a new paragraph now and then;
      // a sync is started mid-burst, as focus and the poll would.
      const text = chunk.map((w) => (random() < 0.15 ? '\n' : ' ') + w).join('');
      await A.locator('.ed .pm').press('End');
      await A.keyboard.press('Control+End');
      const typing = A.keyboard.type(text, { delay: 25 });
      await new Promise((r) => setTimeout(r, Math.floor(random() * 200)));
      await nudge(A);
      await typing;
      typed.push(...chunk);
      if (random() < 0.5) await nudge(B);
      await A.waitForTimeout(Math.floor(random() * 2500));
    }
    await offline(A, false);
    await offline(B, false);

    const want = typed.join(' ');
    await syncUntil([A, B], async () => [words((await storedNote(A, id))?.text), words((await storedNote(B, id))?.text)], [want, want], 90_000);
    // Both editors show it too.
    await expect.poll(async () => words(await A.locator('.ed .pm').innerText()), { message: label }).toBe(want);
    await expect.poll(async () => words(await B.locator('.ed .pm').innerText()), { message: label }).toBe(want);

    const a = await storedNote(A, id);
    const b = await storedNote(B, id);
    const fromA = new Set(authors(a?.ystate));
    const strays = authors(b?.ystate).filter((c) => !fromA.has(c));
    expect(strays, `${label}: B's own clients own items`).toEqual([]);
    for (const sent of fromB.filter((n) => n.id === id)) {
      expect(authors(sent.ystate).filter((c) => !fromA.has(c)), `${label}: B sent a text state of its own`).toEqual([]);
    }
  }, 300_000);

  it('a title changed offline survives a later text edit on another device', async () => {
    const A = await device();
    const B = await device();
    const id = await newNoteWith(A, 'shared text');
    await syncUntil([A, B], async () => words((await storedNote(B, id))?.text), 'shared text');

    await offline(B, true);
    await B.locator(`[role="listitem"][data-id="${id}"]`).first().click();
    await B.locator('textarea.note-title').fill('Назва з B');
    await expect.poll(async () => (await storedNote(B, id))?.title).toBe('Назва з B');

    // Later, A edits the text and syncs while B is still away.
    await A.waitForTimeout(1100);
    await A.locator('.ed .pm').click();
    await A.keyboard.press('Control+End');
    await A.keyboard.type(' more');
    await expect.poll(async () => words((await storedNote(A, id))?.text)).toBe('shared text more');
    await nudge(A);
    await A.waitForTimeout(2500);

    await offline(B, false);
    await syncUntil(
      [A, B],
      async () => [(await storedNote(A, id))?.title, (await storedNote(B, id))?.title, words((await storedNote(B, id))?.text)],
      ['Назва з B', 'Назва з B', 'shared text more'],
    );
  }, 180_000);

  it.each([
    ['an hour slow: its delete-for-ever still reaches the others', -3_600_000],
    ['thirty seconds slow: its delete-for-ever still reaches the others', -30_000],
  ])('a device %s', async (_name, skewMs) => {
    const A = await device();
    const B = await device({ skewMs });
    const id = await newNoteWith(A, 'to be deleted ' + skewMs);
    await syncUntil([A, B], async () => words((await storedNote(B, id))?.text), 'to be deleted ' + skewMs);
    // Let B's first runs measure the clock and settle.
    await B.waitForTimeout(3000);
    await deleteForever(B, id);
    await syncUntil([A, B], async () => [!!(await storedNote(A, id)), !!(await storedNote(B, id))], [false, false]);
  }, 180_000);

  it('a device an hour fast does not erase an edit made after its deletion', async () => {
    const A = await device();
    const B = await device({ skewMs: 3_600_000 });
    const id = await newNoteWith(A, 'kept');
    await syncUntil([A, B], async () => words((await storedNote(B, id))?.text), 'kept');
    await B.waitForTimeout(3000);
    await offline(A, true);
    await deleteForever(B, id);
    await nudge(B);
    await B.waitForTimeout(2500);
    // A, not yet aware of the deletion, edits the note afterwards.
    await A.waitForTimeout(1100);
    await A.locator(`[role="listitem"][data-id="${id}"]`).first().click();
    await A.locator('.ed .pm').click();
    await A.keyboard.press('Control+End');
    await A.keyboard.type(' and edited later');
    await expect.poll(async () => words((await storedNote(A, id))?.text)).toBe('kept and edited later');
    await offline(A, false);
    await syncUntil([A, B], async () => [words((await storedNote(A, id))?.text), words((await storedNote(B, id))?.text)], ['kept and edited later', 'kept and edited later']);
  }, 180_000);
});

async function deleteForever(p: Page, id: string): Promise<void> {
  const row = () => p.locator(`[role="listitem"][data-id="${id}"]`).first();
  await row().click({ button: 'right' });
  await p.locator('[role="menu"] [role="menuitem"]').filter({ hasText: 'У кошик' }).first().click();
  await p.getByText('Кошик', { exact: true }).first().click();
  await row().click({ button: 'right' });
  await p.locator('[role="menu"] [role="menuitem"]').filter({ hasText: 'Видалити назавжди' }).first().click();
  await p.locator('.dlg').getByRole('button', { name: 'Видалити' }).click();
  await expect.poll(async () => !!(await storedNote(p, id))).toBe(false);
}
