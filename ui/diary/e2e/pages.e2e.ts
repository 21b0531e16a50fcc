// Day pages in Chromium with Playwright's clock and the device's time zone:
// the pages made at the turn of the year, reminders of events, and one day
// page made offline on two devices meeting through the real sync server.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appReady, browserSuite, seedNotes, storedNotes } from '../../tests/browser';
import { nudge, startSyncServer, type SyncServer } from '../../tests/sync-server';

const suite = browserSuite(300_000);

type Rec = Record<string, unknown> & { id: string };
type Ev = { id: string; title: string; fired?: string[] };

function stored(p: Page, store: 'notes' | 'collections'): Promise<Rec[]> {
  return p.evaluate(
    (store) =>
      new Promise<Rec[]>((ok, fail) => {
        const r = indexedDB.open('tavlet');
        r.onerror = () => fail(r.error);
        r.onsuccess = () => {
          const q = r.result.transaction(store).objectStore(store).getAll();
          q.onsuccess = () => {
            r.result.close();
            ok(q.result as Rec[]);
          };
          q.onerror = () => fail(q.error);
        };
      }),
    store,
  );
}

const dayPageIds = async (p: Page) => (await stored(p, 'notes')).map((n) => n.id).filter((id) => id.startsWith('diary-')).sort();
const eventsOf = (n: StoredLike | undefined): Ev[] => ((n?.meta as { diary?: { events?: Ev[] } } | undefined)?.diary?.events ?? []);
type StoredLike = Record<string, unknown>;

async function device(opts: { timezoneId: string; time?: number; init?: string }): Promise<Page> {
  const b = await suite.launch({ timezoneId: opts.timezoneId });
  await b.context.grantPermissions(['notifications'], { origin: new URL(suite.web.url).origin });
  if (opts.init) await b.context.addInitScript(opts.init);
  const page = b.context.pages()[0] ?? (await b.context.newPage());
  if (opts.time !== undefined) await page.clock.install({ time: opts.time });
  await page.goto(suite.web.url);
  await appReady(page);
  return page;
}

/** The page coming back into view: the diary looks for missing days again. */
const comeBack = (p: Page) => p.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));

describe('pages made ahead at the turn of the year', () => {
  it.each([
    // 22:00 on 31 December in Kyiv, then 01:00 on 1 January
    ['Europe/Kyiv', Date.UTC(2026, 11, 31, 20), Date.UTC(2026, 11, 31, 23)],
    // 23:30 on 31 December in New York (already 1 January in Kyiv), then 00:30
    ['America/New_York', Date.UTC(2027, 0, 1, 4, 30), Date.UTC(2027, 0, 1, 5, 30)],
  ])('in %s: one page on 31 December, the new year’s folder and pages on 1 January, nothing on a second run', { timeout: 120_000 }, async (timezoneId, eve, newYear) => {
    const p = await device({ timezoneId, time: eve });
    await expect.poll(() => dayPageIds(p), { timeout: 30_000 }).toEqual(['diary-2026-12-31']);
    const first = (await stored(p, 'notes')).find((n) => n.id === 'diary-2026-12-31')!;
    expect(first).toMatchObject({ title: '2026-12-31, четвер', text: '', collectionId: 'diary-m2026-12' });
    const folders = Object.fromEntries((await stored(p, 'collections')).map((c) => [c.id, c.parentId]));
    expect(folders).toMatchObject({ 'diary-root': null, 'diary-y2026': 'diary-root', 'diary-m2026-12': 'diary-y2026' });
    expect(folders['diary-y2027']).toBeUndefined();

    await p.clock.setSystemTime(newYear);
    await comeBack(p);
    await expect.poll(async () => (await dayPageIds(p)).length, { timeout: 30_000 }).toBe(366);
    const cols = await stored(p, 'collections');
    expect(cols.find((c) => c.id === 'diary-y2027')).toMatchObject({ name: '2027', parentId: 'diary-root' });
    expect(cols.filter((c) => c.parentId === 'diary-y2027')).toHaveLength(12);
    const notes = await stored(p, 'notes');
    expect(notes.find((n) => n.id === 'diary-2027-01-01')).toMatchObject({ title: '2027-01-01, пʼятниця', collectionId: 'diary-m2027-01' });
    expect(notes.find((n) => n.id === 'diary-2027-12-31')).toMatchObject({ collectionId: 'diary-m2027-12' });

    // a second run the same day, and a start of the app, make and change nothing
    const before = JSON.stringify([notes.map((n) => [n.id, n.updated]).sort(), cols.length]);
    await comeBack(p);
    await p.waitForTimeout(1500);
    await p.reload();
    await appReady(p);
    await p.waitForTimeout(6000);
    const notesAfter = await stored(p, 'notes');
    expect(JSON.stringify([notesAfter.map((n) => [n.id, n.updated]).sort(), (await stored(p, 'collections')).length])).toBe(before);
  });
});

// Every notification the page asks the system for.
const RECORDER = `(() => {
  window.__shown = [];
  const show = ServiceWorkerRegistration.prototype.showNotification;
  ServiceWorkerRegistration.prototype.showNotification = function (title, opts) {
    window.__shown.push((opts && opts.body) || '');
    return show.call(this, title, opts);
  };
  const Native = window.Notification;
  if (Native) window.Notification = class extends Native {
    constructor(title, opts) { super(title, opts); window.__shown.push((opts && opts.body) || ''); }
  };
  localStorage.setItem('tavlet.diary.autopages', '0');
})();`;
const shown = (p: Page) => p.evaluate(() => (window as unknown as { __shown: string[] }).__shown);

describe('event reminders', () => {
  it('an all-day event reminds at 09:00 once; one 11 hours late is shown, one 13 hours late is dropped', { timeout: 120_000 }, async () => {
    // 08:59:30 on 10 March in Kyiv (UTC+2)
    const p = await device({ timezoneId: 'Europe/Kyiv', time: Date.UTC(2026, 2, 10, 6, 59, 30), init: RECORDER });
    const page = (key: string, events: object[]) => ({ id: `diary-${key}`, title: key, collectionId: 'diary-root', meta: { diary: { events, attached: [] } } });
    await p.evaluate(() => {
      const r = indexedDB.open('tavlet');
      r.onsuccess = () => {
        r.result.transaction('collections', 'readwrite').objectStore('collections').put({ id: 'diary-root', name: 'Щоденник', parentId: null, created: 1, updated: 1 });
        r.result.close();
      };
    });
    await seedNotes(p, [
      page('2026-03-10', [{ id: 'day', title: 'Зарядка', remind: 0, fired: [] }]),
      page('2026-03-09', [
        { id: 'late11', title: 'Пізно, але ще', start: '22:30', remind: 0, fired: [] },
        { id: 'late13', title: 'Занадто пізно', start: '19:00', remind: 0, fired: [] },
      ]),
    ]);
    await p.reload();
    await appReady(p);
    await expect.poll(() => shown(p), { timeout: 20_000 }).toEqual([expect.stringContaining('Пізно, але ще')]);

    await p.clock.runFor(60_000);
    await expect.poll(() => shown(p), { timeout: 20_000 }).toHaveLength(2);
    expect((await shown(p))[1]).toContain('Зарядка');
    await p.clock.runFor(120_000);
    await p.waitForTimeout(1000);
    expect(await shown(p)).toHaveLength(2);

    const notes = await storedNotes(p);
    expect(eventsOf(notes.find((n) => n.id === 'diary-2026-03-10') as unknown as StoredLike).map((e) => e.fired)).toEqual([['2026-03-10']]);
    expect(eventsOf(notes.find((n) => n.id === 'diary-2026-03-09') as unknown as StoredLike).map((e) => e.fired)).toEqual([['2026-03-09'], []]);
  });
});

describe('a day page’s notes and tasks', () => {
  it('attaches a note from its menu, carries tasks over from earlier days but leaves a locked page alone, detaches', { timeout: 120_000 }, async () => {
    const p = await device({ timezoneId: 'Europe/Kyiv', time: Date.UTC(2026, 2, 10, 8), init: `localStorage.setItem('tavlet.diary.autopages', '0');` });
    await p.evaluate(() => {
      const r = indexedDB.open('tavlet');
      r.onsuccess = () => {
        r.result.transaction('collections', 'readwrite').objectStore('collections').put({ id: 'diary-root', name: 'Щоденник', parentId: null, created: 1, updated: 1 });
        r.result.close();
      };
    });
    const locked = 'tvlock1:AAAA';
    const page = (key: string, text: string) => ({ id: `diary-${key}`, title: key, text, collectionId: 'diary-root', meta: { diary: { events: [], attached: [] } } });
    await seedNotes(p, [
      { id: 'menu', title: 'Меню на свято', text: 'салат' },
      page('2026-03-09', 'День\n- [ ] Купити хліб\n- [x] Прибрати'),
      page('2026-03-08', locked),
    ]);
    await p.reload();
    await appReady(p);
    const note = async (id: string) => (await stored(p, 'notes')).find((n) => n.id === id) as StoredLike | undefined;
    const attached = async () => ((await note('diary-2026-03-10'))?.meta as { diary?: { attached?: string[] } } | undefined)?.diary?.attached;

    await p.locator('.note-list .nl-row', { hasText: 'Меню на свято' }).first().click({ button: 'right' });
    await p.locator('.pop-menu .menu-item', { hasText: 'Прикріпити до дня…' }).first().click();
    const win = p.getByRole('dialog', { name: 'Прикріпити до дня' });
    await expect.poll(() => win.textContent()).toContain('«Меню на свято»');
    const field = win.locator('input[name="attach-day"]');
    expect(await field.inputValue()).toBe('10.03.2026');
    // an impossible date goes back to the last good one; the arrows step a day
    await field.fill('31.02.2026');
    await field.press('Tab');
    expect(await field.inputValue()).toBe('10.03.2026');
    await win.getByRole('button', { name: 'Наступний день' }).click();
    await expect.poll(() => field.inputValue()).toBe('11.03.2026');
    // digits alone get their dots while typing
    await field.fill('');
    await field.pressSequentially('10032026');
    expect(await field.inputValue()).toBe('10.03.2026');
    await field.press('Enter');
    await win.getByRole('button', { name: 'Прикріпити', exact: true }).click();
    await expect.poll(() => p.getByText('Прикріплено до 10.03.2026').count()).toBe(1);
    await expect.poll(attached).toEqual(['menu']);

    await p.keyboard.press('Alt+d');
    const carry = p.locator('.dy-carry');
    await expect.poll(() => carry.getAttribute('data-carry')).toBe('1');
    await carry.getByRole('button', { name: 'Перенести всі на цей день' }).click();
    await expect.poll(async () => (await note('diary-2026-03-10'))?.text).toBe('\n## Перенесено\n\n- [ ] Купити хліб\n');
    expect((await note('diary-2026-03-09'))?.text).toBe('День\n- [x] Прибрати');
    expect((await note('diary-2026-03-08'))?.text).toBe(locked);
    await expect.poll(() => carry.count()).toBe(0);

    await p.locator('.dy-row', { hasText: 'Меню на свято' }).getByRole('button', { name: 'Відкріпити' }).click();
    await expect.poll(attached).toEqual([]);
  });
});

describe('one day page made offline on two devices', () => {
  let server: SyncServer;
  beforeAll(async () => {
    server = await startSyncServer();
  }, 300_000);
  afterAll(async () => {
    await server?.stop();
  });

  async function connect(p: Page): Promise<void> {
    await p.evaluate(([url, token]) => localStorage.setItem('tavlet.sync', JSON.stringify({ url, token, pulled: 0, pushed: 0 })), [server.url, server.key] as const);
    await p.reload();
    await appReady(p);
  }

  let a: Page;
  let b: Page;

  it('becomes one page, the one with text, holding the events of both', { timeout: 180_000 }, async () => {
    a = await device({ timezoneId: 'Europe/Kyiv' });
    b = await device({ timezoneId: 'America/New_York' });
    const now = Date.now();
    const diary = (events: object[]) => ({ diary: { events, attached: [] } });
    const ev = (id: string, title: string, changed: number) => ({ id, kind: 'event', title, fired: [], changed });
    // B made the day's page and added an event; A, separately, had made the
    // same day's page earlier, and later wrote in it and added an event. A third day is
    // only an empty page on A and written on B.
    await seedNotes(a, [
      { id: 'diary-2026-03-01', title: '2026-03-01, неділя', text: 'Ранкова пробіжка', created: now - 90_000, updated: now - 40_000, collectionId: 'diary-root', meta: diary([ev('ea', 'Кава з Олею', now - 40_000)]) },
      { id: 'diary-2026-03-02', title: '2026-03-02, понеділок', created: now - 90_000, updated: now - 90_000, collectionId: 'diary-root', meta: diary([]) },
    ]);
    await seedNotes(b, [
      { id: 'diary-2026-03-01', title: '2026-03-01, Sunday', created: now - 60_000, updated: now - 50_000, collectionId: 'diary-root', meta: diary([ev('eb', 'Dentist', now - 50_000)]) },
      { id: 'diary-2026-03-02', title: '2026-03-02, Monday', text: 'Written on B', created: now - 60_000, updated: now - 60_000, collectionId: 'diary-root', meta: diary([]) },
    ]);
    await connect(a);
    await connect(b);

    const view = async (p: Page) => {
      const notes = await storedNotes(p);
      const one = notes.find((n) => n.id === 'diary-2026-03-01') as unknown as StoredLike;
      const two = notes.find((n) => n.id === 'diary-2026-03-02') as unknown as StoredLike;
      return {
        copies: notes.filter((n) => n.id.startsWith('diary-2026-03-0')).length,
        text: one?.text,
        events: eventsOf(one).map((e) => e.title).sort(),
        second: two?.text,
      };
    };
    const want = { copies: 2, text: 'Ранкова пробіжка', events: ['Dentist', 'Кава з Олею'], second: 'Written on B' };
    await expect
      .poll(
        async () => {
          for (const p of [a, b, a]) await nudge(p);
          return [await view(a), await view(b)];
        },
        { timeout: 90_000, interval: 2000 },
      )
      .toEqual([want, want]);
  });

  it('an event deleted on one device does not come back from the other, which changed the page meanwhile', { timeout: 180_000 }, async () => {
    const key = await a.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    const titlesOn = async (p: Page) => eventsOf((await storedNotes(p)).find((n) => n.id === `diary-${key}`) as unknown as StoredLike).map((e) => e.title).sort();
    const showDay = async (p: Page) => {
      await p.keyboard.press('Alt+d');
      await p.locator('.dy').waitFor();
      await p.locator(`.dy-mini-day[data-day="${key}"]`).click();
    };
    const quickAdd = async (p: Page, text: string) => {
      const field = p.locator('input[name="diary-quick"]');
      await field.fill(text);
      await field.press('Enter');
      await expect.poll(() => field.inputValue()).toBe('');
    };
    await showDay(a);
    await quickAdd(a, '13:00 Обід');
    await expect
      .poll(
        async () => {
          for (const p of [a, b]) await nudge(p);
          return [await titlesOn(a), await titlesOn(b)];
        },
        { timeout: 60_000, interval: 2000 },
      )
      .toEqual([['Обід'], ['Обід']]);

    // B, offline, adds an event to the same page; A deletes the lunch
    await b.context().setOffline(true);
    await showDay(b);
    await quickAdd(b, '19:00 Вечеря');
    await a.locator('.dy-row', { hasText: 'Обід' }).click();
    await a.locator('.dy-win').getByRole('button', { name: 'Видалити' }).click();
    await a.locator('.dlg').getByRole('button', { name: 'Видалити' }).click();
    await expect.poll(() => titlesOn(a)).toEqual([]);
    await b.context().setOffline(false);

    await expect
      .poll(
        async () => {
          for (const p of [b, a, b]) await nudge(p);
          return [await titlesOn(a), await titlesOn(b)];
        },
        { timeout: 90_000, interval: 2000 },
      )
      .toEqual([['Вечеря'], ['Вечеря']]);
  });
});
