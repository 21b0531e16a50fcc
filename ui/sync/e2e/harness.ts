import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import { appReady } from '../../tests/browser';
import { nudge, storedNotes, type SyncServer } from '../../tests/sync-server';

export { nudge, startSyncServer, storedNotes, type StoredNote, type SyncServer } from '../../tests/sync-server';

// What the sync browser tests do with a page against the real server:
// connect it, make it sync, skew its clock.

export const storedNote = async (p: Page, id: string) => (await storedNotes(p)).find((n) => n.id === id);

/** Loads the app into a given tab and waits until it has started. */
export async function loadApp(p: Page, url: string): Promise<void> {
  await p.goto(url);
  await appReady(p);
}

/** Connects through the stored connection record and a reload, as the dialog would leave it. */
export async function connect(p: Page, web: string, server: SyncServer): Promise<void> {
  await p.evaluate(([url, token]) => localStorage.setItem('tavlet.sync', JSON.stringify({ url, token, pulled: 0, pushed: 0 })), [server.url, server.key] as const);
  await loadApp(p, web);
}

/** Nudges every page until `probe` gives `want`. */
export async function syncUntil<T>(pages: Page[], probe: () => Promise<T>, want: T, timeout = 60_000): Promise<void> {
  await expect
    .poll(
      async () => {
        for (const p of pages) await nudge(p);
        return probe();
      },
      { timeout, interval: 1500 },
    )
    .toEqual(want);
}

/** Makes every `Date` of the page run `offsetMs` away from the machine's clock. */
export function skewScript(offsetMs: number): string {
  return `(() => {
    const off = ${offsetMs};
    const RealDate = Date;
    const realNow = RealDate.now.bind(RealDate);
    class SkewedDate extends RealDate {
      constructor(...a) { if (a.length === 0) super(realNow() + off); else super(...a); }
      static now() { return realNow() + off; }
    }
    globalThis.Date = SkewedDate;
  })();`;
}
