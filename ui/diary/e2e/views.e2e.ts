// The diary tool in Chromium with Playwright's clock and time zones: Alt+D
// opens today's day view, quick entry makes an event, the time field refuses
// what is not a time, a busy day in the month grid shows three chips and the
// rest as "+N", and an event dragged to another day stays there after a
// reload. In New York late in the evening "today" is still the local date.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appReady, browserSuite, seedNotes, storedNotes } from '../../tests/browser';

const suite = browserSuite();

async function open(timezoneId: string, at: string, viewport?: { width: number; height: number }): Promise<Page> {
  const b = await suite.launch({ timezoneId, viewport });
  const page = b.context.pages()[0] ?? (await b.context.newPage());
  await page.clock.install({ time: new Date(at) });
  await page.goto(suite.web.url);
  await appReady(page);
  return page;
}

interface StoredEvent {
  id: string;
  title: string;
  noteId?: string;
  src?: string;
  start?: string;
  end?: string;
  emoji?: string;
}
async function eventsOf(page: Page, day: string): Promise<StoredEvent[]> {
  const n = (await storedNotes(page)).find((x) => x.id === `diary-${day}`) as { meta?: { diary?: { events?: StoredEvent[] } } } | undefined;
  return n?.meta?.diary?.events ?? [];
}

const quickAdd = async (page: Page, text: string) => {
  const field = page.locator('input[name="diary-quick"]');
  await field.fill(text);
  await field.press('Enter');
  await expect.poll(() => field.inputValue()).toBe('');
};

describe('the diary tool in Kyiv', () => {
  it('quick entry, the time field, five events in a month cell, and a drag that survives a reload', { timeout: 180_000 }, async () => {
    const page = await open('Europe/Kyiv', '2026-12-15T10:00:00+02:00');
    await page.keyboard.press('Alt+d');
    const tool = page.locator('.dy');
    await tool.waitFor();
    await expect.poll(() => tool.getAttribute('data-diary-view')).toBe('day');
    await expect.poll(() => page.locator('.dy-day-title').textContent()).toBe('вівторок, 15 грудня');

    // quick entry: time range, emoji and title
    await quickAdd(page, '9.30-10:45 🎉 Party');
    const row = page.locator('.dy-row', { hasText: 'Party' });
    await row.waitFor();
    expect(await row.locator('.dy-row-sub').textContent()).toBe('09:30–10:45');
    await expect.poll(() => eventsOf(page, '2026-12-15')).toMatchObject([{ title: 'Party', start: '09:30', end: '10:45', emoji: '🎉' }]);

    // the time field: 930 is refused with a reason, 0930 is 09:30, 9 is 09:00
    await row.click();
    await page.locator('.dy-win').getByRole('button', { name: 'Редагувати' }).click();
    const start = page.locator('input[name="event-start"]');
    await start.fill('930');
    await start.press('Tab');
    expect(await start.inputValue()).toBe('09:30');
    await expect.poll(() => page.locator('.dy-field-error').textContent()).toContain('0930');
    await start.fill('1');
    await start.press('Enter');
    expect(await start.inputValue()).toBe('01:00');
    await start.fill('0845');
    await start.press('Tab');
    expect(await start.inputValue()).toBe('08:45');
    expect(await page.locator('.dy-field-error').count()).toBe(0);
    await page.locator('.dy-win').getByRole('button', { name: 'Зберегти' }).click();
    await expect.poll(async () => (await eventsOf(page, '2026-12-15'))[0]?.start).toBe('08:45');
    await page.locator('.dy-win').getByRole('button', { name: 'Закрити', exact: true }).click();

    // five events on the 17th
    await page.locator('.dy-mini-day[data-day="2026-12-17"]').click();
    for (const [i, title] of ['Один', 'Два', 'Три', 'Чотири', 'Пʼять'].entries()) await quickAdd(page, `1${i}:00 ${title}`);
    await expect.poll(async () => (await eventsOf(page, '2026-12-17')).length).toBe(5);

    await page.getByRole('button', { name: 'Місяць', exact: true }).click();
    const cell = page.locator('.dy-cell[data-day="2026-12-17"]');
    await expect.poll(() => cell.locator('.dy-chip').count()).toBe(3);
    expect(await cell.locator('.dy-more').textContent()).toBe('+2 ще');
    expect(await cell.locator('.dy-chip-title').allTextContents()).toEqual(['Один', 'Два', 'Три']);

    // dragging "Два" to the 22nd moves it there, and it stays after a reload
    await cell.locator('.dy-chip', { hasText: 'Два' }).dragTo(page.locator('.dy-cell[data-day="2026-12-22"]'));
    const moved = page.locator('.dy-cell[data-day="2026-12-22"] .dy-chip', { hasText: 'Два' });
    await moved.waitFor();
    await expect.poll(() => cell.locator('.dy-more').textContent()).toBe('+1 ще');
    await expect.poll(async () => (await eventsOf(page, '2026-12-22')).map((e) => e.title)).toEqual(['Два']);
    expect((await eventsOf(page, '2026-12-17')).map((e) => e.title)).not.toContain('Два');

    await page.reload();
    await appReady(page);
    await page.keyboard.press('Alt+d');
    await expect.poll(() => page.locator('.dy').getAttribute('data-diary-view')).toBe('month');
    await page.locator('.dy-cell[data-day="2026-12-22"] .dy-chip', { hasText: 'Два' }).waitFor();
    expect(await page.locator('.dy-cell[data-day="2026-12-22"] .dy-chip-time').textContent()).toBe('11:00');
  });
});

describe('the diary tool in New York', () => {
  it('late in the evening today is still the local date, and events land on it', { timeout: 120_000 }, async () => {
    // 22:30 on 15 December in New York is already the 16th in Kyiv and in UTC
    const page = await open('America/New_York', '2026-12-16T03:30:00Z');
    await page.keyboard.press('Alt+d');
    await page.locator('.dy').waitFor();
    await expect.poll(() => page.locator('.dy-day-title').textContent()).toBe('вівторок, 15 грудня');
    expect(await page.locator('.dy-mini-day.is-today').getAttribute('data-day')).toBe('2026-12-15');
    await quickAdd(page, '23:00 Пізній дзвінок');
    await expect.poll(() => eventsOf(page, '2026-12-15')).toMatchObject([{ title: 'Пізній дзвінок', start: '23:00' }]);
    expect(await eventsOf(page, '2026-12-16')).toEqual([]);
  });
});

describe('an event made from note text', () => {
  it('takes the selected lines, links the note, and marks those lines in it', { timeout: 150_000 }, async () => {
    const page = await open('Europe/Kyiv', '2026-12-15T10:00:00+02:00');
    await seedNotes(page, [{ id: 'bank', title: 'Справи', text: '- [ ] 14:00 Call the bank\n- details\n\nІнший абзац' }]);
    await page.reload();
    await appReady(page);
    await page.locator('.nl-row', { hasText: 'Справи' }).first().click();
    const text = page.locator('.pm').first();
    await text.locator('li', { hasText: 'details' }).waitFor();

    // select the two list lines and make an event of them through the text's menu
    await text.locator('li', { hasText: 'details' }).click();
    await page.evaluate(() => {
      const items = [...document.querySelectorAll('.pm li')];
      const first = items.find((li) => li.textContent!.includes('Call the bank'))!;
      const second = items.find((li) => li.textContent!.includes('details'))!;
      const walk = (el: Element, last: boolean) => {
        const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        let n: Node | null = null;
        let keep: Node | null = null;
        while ((n = w.nextNode())) if (n.textContent!.trim()) keep = keep && !last ? keep : n;
        return keep!;
      };
      const a = walk(first, false);
      const b = walk(second, true);
      const r = document.createRange();
      r.setStart(a, 0);
      r.setEnd(b, b.textContent!.length);
      const sel = window.getSelection()!;
      sel.removeAllRanges();
      sel.addRange(r);
    });
    await expect.poll(() => page.evaluate(() => window.getSelection()!.toString().replace(/\n+/g, '|'))).toBe('14:00 Call the bank|details');
    await text.locator('li', { hasText: 'Call the bank' }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Зробити подією…' }).click();

    const win = page.locator('.dy-win');
    await expect.poll(() => win.locator('input[name="event-title"]').inputValue()).toBe('Call the bank');
    expect(await win.locator('input[name="event-start"]').inputValue()).toBe('14:00');
    expect(await win.locator('textarea[name="event-desc"]').inputValue()).toBe('14:00 Call the bank\ndetails');
    await win.getByRole('button', { name: 'Зберегти' }).click();
    await expect.poll(() => eventsOf(page, '2026-12-15')).toMatchObject([{ title: 'Call the bank', start: '14:00', noteId: 'bank', src: '14:00 Call the bank\ndetails' }]);

    // the source lines are marked in the note, with the event's words as tooltip
    const mark = text.locator('.ev-hl', { hasText: 'Call the bank' });
    await mark.waitFor();
    expect(await mark.getAttribute('data-tip')).toBe('Подія: Call the bank, 2026-12-15 14:00');
    expect(await text.locator('.ev-hl', { hasText: 'Інший абзац' }).count()).toBe(0);

    // a click on the marked text opens the event it stands for (after hovering it, as a mouse does)
    await mark.hover();
    await page.waitForTimeout(600);
    await mark.click();
    await expect.poll(() => win.textContent(), { timeout: 10_000 }).toContain('Call the bank');
    expect(await win.getByRole('button', { name: 'Редагувати' }).count()).toBe(1);
  });
});
