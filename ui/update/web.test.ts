import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createWebUpdater, WEB_CHECK_EVERY_MS, WEB_FIRST_CHECK_MS, type WebParts } from './web';

const BUILD = '2026-11-27T17:07:16.755Z';

function page(over: Partial<WebParts> = {}) {
  const log: string[] = [];
  let back: (() => void) | null = null;
  const parts: WebParts = {
    inShell: false,
    build: BUILD,
    fetchVersion: vi.fn(async () => ({ version: '0.48.0', build: '2026-12-01T00:00:00.000Z' })),
    flush: vi.fn(async () => void log.push('flush')),
    savesSafe: () => true,
    clearWorkers: vi.fn(async () => void log.push('clear')),
    reload: vi.fn(() => void log.push('reload')),
    onReturn: (fn) => {
      back = fn;
      return () => (back = null);
    },
    ...over,
  };
  return { parts, log, web: createWebUpdater(parts), comeBack: () => back?.() };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('checking version.json', () => {
  it.each([
    ['another build', { version: '0.48.0', build: 'other' }, true, '0.48.0'],
    ['the same build with another version', { version: '0.48.0', build: BUILD }, false, ''],
  ])('%s', async (_w, answer, available, version) => {
    const { web } = page({ fetchVersion: async () => answer });
    await web.checkWebVersion();
    expect(web.state.value).toEqual({ available, version, dismissed: false });
  });

  it.each([
    ['a failed request', async () => Promise.reject(new TypeError('Failed to fetch'))],
    ['a page that is not JSON', async () => Promise.reject(new SyntaxError('Unexpected token <'))],
  ])('ignores %s', async (_w, fetchVersion) => {
    const { web } = page({ fetchVersion });
    await web.checkWebVersion();
    expect(web.state.value.available).toBe(false);
  });

  it('asks 3 s after start, every 10 minutes and when the page is seen again, one at a time', async () => {
    let answer!: (v: unknown) => void;
    const fetchVersion = vi.fn(() => new Promise((r) => (answer = r)));
    const { web, comeBack } = page({ fetchVersion });
    const stop = web.startWebVersionChecks();
    await vi.advanceTimersByTimeAsync(WEB_FIRST_CHECK_MS);
    expect(fetchVersion).toHaveBeenCalledTimes(1);
    comeBack();
    expect(fetchVersion).toHaveBeenCalledTimes(1);
    answer({ build: BUILD });
    await vi.advanceTimersByTimeAsync(0);
    comeBack();
    expect(fetchVersion).toHaveBeenCalledTimes(2);
    answer({ build: BUILD });
    await vi.advanceTimersByTimeAsync(WEB_CHECK_EVERY_MS);
    expect(fetchVersion).toHaveBeenCalledTimes(3);
    answer({ build: 'new' });
    await vi.advanceTimersByTimeAsync(0);
    // once an update is known there is nothing more to ask
    comeBack();
    await vi.advanceTimersByTimeAsync(WEB_CHECK_EVERY_MS);
    expect(fetchVersion).toHaveBeenCalledTimes(3);
    stop();
  });

  it('does nothing inside the shell', async () => {
    const { web, parts } = page({ inShell: true });
    web.startWebVersionChecks();
    await vi.advanceTimersByTimeAsync(WEB_FIRST_CHECK_MS);
    await web.checkWebVersion();
    expect(parts.fetchVersion).not.toHaveBeenCalled();
  });
});

describe('reloading for the update', () => {
  it('saves, then removes the worker and caches, then reloads', async () => {
    const { web, log } = page();
    const done = web.reloadForUpdate();
    await vi.advanceTimersByTimeAsync(400);
    expect(await done).toBe(true);
    expect(log).toEqual(['flush', 'clear', 'reload']);
  });

  it('keeps the page when a change could not be written', async () => {
    const { web, log } = page({ savesSafe: () => false });
    expect(await web.reloadForUpdate()).toBe(false);
    expect(log).toEqual(['flush']);
  });

  it('"Later" hides the banner for the life of the page', async () => {
    const { web } = page();
    await web.checkWebVersion();
    web.dismiss();
    expect(web.state.value).toMatchObject({ available: true, dismissed: true });
  });
});
