import { signal } from '@preact/signals';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CHECK_EVERY_MS, createDesktopUpdater, finishedSyncAttempt, FIRST_CHECK_MS, SETTLE_MS, SYNC_LIMIT_MS, type DesktopParts, type FoundUpdate } from './desktop';
import type { ProgressEvent } from './lib/status';

// The desktop road against a scripted shell: what it is asked, in which
// order, and what the state says after each outcome.

const t = (s: string, p?: Record<string, string | number>) => s.replace(/\{(\w+)\}/g, (w, k: string) => (p && k in p ? String(p[k]) : w));

function shell(over: Partial<DesktopParts> = {}) {
  const log: string[] = [];
  let progress: ((e: ProgressEvent) => void) | null = null;
  const found: FoundUpdate = { version: '0.25.0', body: 'Нове', date: null };
  const parts: DesktopParts = {
    inShell: true,
    check: vi.fn(async () => (log.push('check'), found)),
    download: vi.fn(async () => {
      log.push('download');
      for (const e of [{ event: 'Started', contentLength: 100 }, { event: 'Progress', chunkLength: 40 }, { event: 'Progress', chunkLength: 60 }, { event: 'Finished' }] as ProgressEvent[])
        progress?.(e);
      return null;
    }),
    install: vi.fn(async () => (log.push('install'), null)),
    restart: vi.fn(async () => (log.push('restart'), null)),
    onProgress: (h) => {
      progress = h;
      return () => (progress = null);
    },
    flush: vi.fn(async () => void log.push('flush')),
    savesSafe: () => true,
    sync: vi.fn(async () => void log.push('sync')),
    now: () => 1234,
    t,
    ...over,
  };
  return { parts, log, updater: createDesktopUpdater(parts) };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('checking', () => {
  it('finds an update and remembers it', async () => {
    const { updater } = shell();
    await updater.checkForUpdate(true);
    expect(updater.state.value).toMatchObject({ status: 'available', version: '0.25.0', notes: 'Нове', lastChecked: 1234, error: '' });
  });

  it('says "none" when the shell finds nothing', async () => {
    const { updater } = shell({ check: async () => null });
    await updater.checkForUpdate(true);
    expect(updater.state.value.status).toBe('none');
  });

  it.each([
    ['a manual check shows the failure', true, 'error', "Немає зв'язку із сервером оновлень"],
    ['an automatic one returns quietly to idle', false, 'idle', ''],
  ])('%s', async (_w, manual, status, error) => {
    const { updater } = shell({ check: async () => Promise.reject(new Error('error sending request')) });
    await updater.checkForUpdate(manual);
    expect([updater.state.value.status, updater.state.value.error]).toEqual([status, error]);
  });

  it('does nothing in a browser', async () => {
    const { updater, parts } = shell({ inShell: false });
    await updater.checkForUpdate(true);
    await updater.installUpdate();
    expect(parts.check).not.toHaveBeenCalled();
    expect(updater.state.value.status).toBe('idle');
  });

  it('runs 5 s after start and then every four hours', async () => {
    const { updater, parts } = shell();
    const stop = updater.startUpdateChecks();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1);
    expect(parts.check).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(parts.check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(parts.check).toHaveBeenCalledTimes(2);
    stop();
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2);
    expect(parts.check).toHaveBeenCalledTimes(2);
  });

  it('"Later" puts off this version only', async () => {
    const { updater } = shell();
    await updater.checkForUpdate(true);
    updater.postponeUpdate();
    expect(updater.state.value.dismissed).toBe('0.25.0');
  });
});

describe('installing', () => {
  it('downloads, saves, syncs, installs and restarts, in that order', async () => {
    const { updater, log } = shell();
    await updater.checkForUpdate(true);
    const done = updater.installUpdate();
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    await done;
    expect(log).toEqual(['check', 'download', 'flush', 'sync', 'install', 'restart']);
    expect(updater.state.value).toMatchObject({ status: 'downloading', installing: true, progress: 1 });
  });

  it('does nothing before a check found an update', async () => {
    const { updater, parts } = shell();
    await updater.installUpdate();
    expect(parts.download).not.toHaveBeenCalled();
  });

  it('follows the download in the state', async () => {
    const seen: number[] = [];
    const { updater } = shell();
    await updater.checkForUpdate(true);
    const off = updater.state.subscribe((s) => s.status === 'downloading' && !s.installing && seen.push(s.progress));
    const done = updater.installUpdate();
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    await done;
    off();
    expect(seen).toEqual([0, 0.4, 1]);
  });

  it('installs only after the sync attempt has finished', async () => {
    let finishSync!: () => void;
    const { updater, log } = shell({ sync: () => new Promise<void>((r) => (finishSync = () => (log.push('sync done'), r()))) });
    await updater.checkForUpdate(true);
    const done = updater.installUpdate();
    await vi.advanceTimersByTimeAsync(SETTLE_MS + 3_000);
    expect(log).not.toContain('install');
    finishSync();
    await done;
    expect(log.slice(-3)).toEqual(['sync done', 'install', 'restart']);
  });

  it('waits for a slow sync run 8 s at most', async () => {
    const { updater, log } = shell({ sync: () => new Promise(() => {}) });
    await updater.checkForUpdate(true);
    const done = updater.installUpdate();
    await vi.advanceTimersByTimeAsync(SETTLE_MS + SYNC_LIMIT_MS - 1);
    expect(log).not.toContain('install');
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(log.slice(-2)).toEqual(['install', 'restart']);
  });

  it('goes ahead when the sync run fails: the notes are saved on the device', async () => {
    const { updater, log } = shell({ sync: async () => Promise.reject(new Error('offline')) });
    await updater.checkForUpdate(true);
    const done = updater.installUpdate();
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    await done;
    expect(log.slice(-2)).toEqual(['install', 'restart']);
  });

  it.each([
    ['a download that fails', { download: async () => Promise.reject(new Error('the update signature does not match the downloaded file')) }, 'the update signature does not match the downloaded file'],
    ['an installer that fails', { install: async () => Promise.reject(new Error('installer exited with 1')) }, 'installer exited with 1'],
    ['saves that could not be written', { savesSafe: () => false }, 'Не всі зміни вдалося записати на пристрій, тому оновлення ще не встановлено. Спробуйте ще раз згодом.'],
    ['a lost connection', { download: async () => Promise.reject(new Error('network is unreachable')) }, "Немає зв'язку із сервером оновлень"],
  ] as [string, Partial<DesktopParts>, string][])('%s leaves the app running as it was', async (_w, over, error) => {
    const { updater, log } = shell(over);
    await updater.checkForUpdate(true);
    const done = updater.installUpdate();
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    await done;
    expect(log).not.toContain('restart');
    expect(updater.state.value).toMatchObject({ status: 'error', installing: false, error, version: '0.25.0' });
    // the update stays known: the next check offers it again
    await updater.checkForUpdate(true);
    expect(updater.state.value.status).toBe('available');
  });

  it('refuses a check while downloading, and a second install', async () => {
    let finish!: () => void;
    const { updater, parts } = shell({ download: () => new Promise((r) => (finish = () => r(null))) });
    await updater.checkForUpdate(true);
    const done = updater.installUpdate();
    await updater.checkForUpdate(true);
    await updater.installUpdate();
    expect(parts.check).toHaveBeenCalledTimes(1);
    finish();
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    await done;
    expect(parts.install).toHaveBeenCalledTimes(1);
  });
});

describe('a finished sync attempt', () => {
  it('waits for a run already going before it starts its own', async () => {
    const running = signal(true);
    const runs: string[] = [];
    const runSync = vi.fn(async () => void runs.push(running.peek() ? 'while busy' : 'after'));
    let settled = false;
    const attempt = finishedSyncAttempt(runSync, running).then(() => (settled = true));
    await Promise.resolve();
    expect(runSync).not.toHaveBeenCalled();
    running.value = false;
    await attempt;
    expect(runs).toEqual(['after']);
    expect(settled).toBe(true);
  });

  it('runs at once when nothing is running', async () => {
    const runSync = vi.fn(async () => {});
    await finishedSyncAttempt(runSync, signal(false));
    expect(runSync).toHaveBeenCalledTimes(1);
  });
});
