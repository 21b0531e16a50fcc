// The diary's note picker in Chromium: attaching a found note and a newly
// made one to the shown day (and both still there after a reload), what the
// list leaves out, the highlight under the keys, and linking a note to an
// event and unlinking it again, with Escape closing only the picker.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appReady, browserSuite, seedNotes, storedNotes } from '../../tests/browser';

const suite = browserSuite();

const DAY = '2026-12-15';
const diaryData = { events: [], attached: [] };

async function open(): Promise<Page> {
  // no pages made ahead of time: the list is the seeded notes alone
  const b = await suite.launch({ timezoneId: 'Europe/Kyiv', pagesAhead: false });
  const page = b.context.pages()[0] ?? (await b.context.newPage());
  await page.clock.install({ time: new Date(`${DAY}T10:00:00+02:00`) });
  await page.goto(suite.web.url);
  await appReady(page);
  const now = Date.now();
  await seedNotes(page, [
    { id: 'groc', title: 'Покупки на тиждень', text: 'молоко', updated: now - 1000 },
    { id: 'trip', title: 'Поїздка до Львова', updated: now - 2000 },
    { id: 'gone', title: 'Покупки старі', deletedAt: now - 500 },
    { id: 'arch', title: 'Покупки в архіві', archived: true },
    { id: 'diary-2026-12-10', title: '2026-12-10, четвер', text: 'покупки', meta: { diary: diaryData } },
  ]);
  await page.reload();
  await appReady(page);
  await openDiary(page);
  return page;
}

async function openDiary(page: Page): Promise<void> {
  await page.keyboard.press('Alt+d');
  await page.locator('.dy').waitFor();
  await expect.poll(() => page.locator('.dy-day-title').textContent()).toBe('вівторок, 15 грудня');
}

interface Picker {
  win: Locator;
  search: Locator;
  /** Row texts, the highlighted one marked with "> ". */
  rows(): Promise<string[]>;
}

function picker(page: Page): Picker {
  const win = page.locator('.dy-picker');
  return {
    win,
    search: win.locator('input[name="note-picker-search"]'),
    rows: () =>
      win.locator('[role="option"]').evaluateAll((els) =>
        els.map((e) => (e.getAttribute('aria-selected') === 'true' ? '> ' : '') + (e.querySelector('.dy-pick-title')?.textContent ?? e.textContent)),
      ),
  };
}

type Diary = { attached?: string[]; events?: { title: string; noteId?: string }[] };
async function dayOf(page: Page): Promise<Diary> {
  const n = (await storedNotes(page)).find((x) => x.id === `diary-${DAY}`) as { meta?: { diary?: Diary } } | undefined;
  return n?.meta?.diary ?? {};
}

describe('the note picker', () => {
  it('attaches a found note and a new one to the day, and leaves out day pages and removed notes', { timeout: 180_000 }, async () => {
    const page = await open();
    const p = picker(page);
    const attachedList = () => page.locator('.dy-panel .dy-link', { hasText: '📎' }).allTextContents();

    await page.getByRole('button', { name: 'Прикріпити нотатку…' }).click();
    await p.win.waitFor();
    expect(await p.win.locator('h2').textContent()).toBe('Прикріпити нотатку');
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('name'))).toBe('note-picker-search');
    // blank search: every live note, newest change first
    expect(await p.rows()).toEqual(['> Покупки на тиждень', 'Поїздка до Львова']);

    // the day page mentions the word and the trashed and archived notes have it in the title
    await p.search.pressSequentially('покуп');
    await expect.poll(() => p.rows()).toEqual(['> Покупки на тиждень', 'Створити нотатку «покуп»']);
    await p.search.press('ArrowUp');
    expect(await p.rows()).toEqual(['> Покупки на тиждень', 'Створити нотатку «покуп»']);
    await p.search.press('ArrowDown');
    await p.search.press('ArrowDown');
    expect(await p.rows()).toEqual(['Покупки на тиждень', '> Створити нотатку «покуп»']);
    // a changed text puts the highlight back on the first row
    await p.search.press('Backspace');
    await expect.poll(() => p.rows()).toEqual(['> Покупки на тиждень', 'Створити нотатку «поку»']);
    await p.search.press('Enter');
    await p.win.waitFor({ state: 'detached' });
    await page.getByText('Нотатку прикріплено до дня').waitFor();
    await expect.poll(() => attachedList()).toEqual(['📎 Покупки на тиждень']);
    await expect.poll(async () => (await dayOf(page)).attached).toEqual(['groc']);

    // a listed title, in another case and with blanks around it, offers no new note
    await page.getByRole('button', { name: 'Прикріпити нотатку…' }).click();
    await p.search.fill('  поїздка до львова ');
    await expect.poll(() => p.rows()).toEqual(['> Поїздка до Львова']);
    // a new title: the last row makes that note, in the folder a new note gets, and attaches it
    await p.search.fill('Новий план');
    await expect.poll(() => p.rows()).toEqual(['> Створити нотатку «Новий план»']);
    await p.search.press('Enter');
    await expect.poll(() => attachedList()).toEqual(['📎 Покупки на тиждень', '📎 Новий план']);
    const made = (await storedNotes(page)).filter((n) => n.title === 'Новий план') as ({ collectionId?: string } & { id: string })[];
    expect(made.map((n) => n.collectionId)).toEqual(['inbox']);
    await expect.poll(async () => (await dayOf(page)).attached).toEqual(['groc', made[0]!.id]);

    // a key that comes before the typed text is drawn still acts on that text, not on the older list
    await page.getByRole('button', { name: 'Прикріпити нотатку…' }).click();
    await p.win.waitFor();
    await p.search.evaluate((el: HTMLInputElement) => {
      el.value = 'поїздка';
      el.dispatchEvent(new InputEvent('input', { bubbles: true }));
      el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    });
    await p.win.waitFor({ state: 'detached' });
    await expect.poll(async () => (await dayOf(page)).attached).toEqual(['groc', made[0]!.id, 'trip']);

    // Escape closes the picker and nothing is attached
    await page.getByRole('button', { name: 'Прикріпити нотатку…' }).click();
    await p.win.waitFor();
    await page.keyboard.press('Escape');
    await p.win.waitFor({ state: 'detached' });

    await page.reload();
    await appReady(page);
    await openDiary(page);
    await expect.poll(() => attachedList()).toEqual(['📎 Покупки на тиждень', '📎 Новий план', '📎 Поїздка до Львова']);
  });

  it('links a note to an event and unlinks it; Escape leaves the event editor open', { timeout: 180_000 }, async () => {
    const page = await open();
    const p = picker(page);
    const quick = page.locator('input[name="diary-quick"]');
    await quick.fill('12:00 Зустріч');
    await quick.press('Enter');
    await page.locator('.dy-row', { hasText: 'Зустріч' }).click();
    const win = page.locator('.dy-win');
    await win.getByRole('button', { name: 'Редагувати' }).click();
    const title = win.locator('input[name="event-title"]');
    await title.waitFor();

    await win.getByRole('button', { name: 'Обрати нотатку…' }).click();
    await p.win.waitFor();
    expect(await p.win.locator('h2').textContent()).toBe('Пов’язати нотатку з подією');
    await page.keyboard.press('Escape');
    await p.win.waitFor({ state: 'detached' });
    // still editing: the picker took that Escape alone
    expect(await title.isVisible()).toBe(true);

    await win.getByRole('button', { name: 'Обрати нотатку…' }).click();
    await p.search.fill('львов');
    await expect.poll(() => p.rows()).toEqual(['> Поїздка до Львова', 'Створити нотатку «львов»']);
    await p.win.locator('.dy-pick-row', { hasText: 'Поїздка до Львова' }).click();
    await p.win.waitFor({ state: 'detached' });
    await expect.poll(() => win.locator('.dy-linked').textContent()).toContain('Поїздка до Львова');
    await win.getByRole('button', { name: 'Зберегти' }).click();
    await win.getByRole('button', { name: 'Відкрити нотатку «Поїздка до Львова»' }).waitFor();
    await expect.poll(async () => (await dayOf(page)).events).toMatchObject([{ title: 'Зустріч', noteId: 'trip' }]);

    await win.getByRole('button', { name: 'Редагувати' }).click();
    await win.getByRole('button', { name: 'Відв’язати' }).click();
    await win.getByRole('button', { name: 'Обрати нотатку…' }).waitFor();
    await win.getByRole('button', { name: 'Зберегти' }).click();
    await win.getByRole('button', { name: 'Редагувати' }).waitFor();
    await expect.poll(async () => (await dayOf(page)).events?.[0]?.noteId ?? null).toBeNull();
    expect(await win.getByRole('button', { name: /Відкрити нотатку/ }).count()).toBe(0);
  });
});
