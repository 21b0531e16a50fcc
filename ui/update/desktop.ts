import { signal, type ReadonlySignal } from '@preact/signals';
import { countProgress, DESKTOP_IDLE, friendlyUpdateError, type DesktopUpdateState, type ProgressEvent, type Translate } from './lib/status';

// The desktop road: the shell's signed updater does the checking,
// downloading and installing; this side decides when, keeps the observable
// state, and makes sure the notes are on the device (and, where possible, on
// the server) before the process is replaced.

export const FIRST_CHECK_MS = 5_000;
export const CHECK_EVERY_MS = 4 * 60 * 60 * 1000;
/** Lets the last writes settle before the sync run. */
export const SETTLE_MS = 400;
/** The longest a sync run may hold an update back; the notes are saved locally by then. */
export const SYNC_LIMIT_MS = 8_000;

export interface FoundUpdate {
  version: string;
  body?: string;
  date?: string | null;
}

export interface DesktopParts {
  inShell: boolean;
  check(): Promise<FoundUpdate | null>;
  download(): Promise<unknown>;
  install(): Promise<unknown>;
  restart(): Promise<unknown>;
  onProgress(handler: (e: ProgressEvent) => void): () => void;
  /** Writes every pending note save. */
  flush(): Promise<void>;
  /** After the flush: whether every change is on the device (written or journaled). */
  savesSafe(): boolean;
  /** One finished sync attempt (a run already going included). */
  sync(): Promise<unknown>;
  now(): number;
  t: Translate;
}

const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function createDesktopUpdater(parts: DesktopParts) {
  const state = signal<DesktopUpdateState>(DESKTOP_IDLE);
  let found: FoundUpdate | null = null;
  const patch = (p: Partial<DesktopUpdateState>) => (state.value = { ...state.peek(), ...p });

  async function checkForUpdate(manual = false): Promise<void> {
    if (!parts.inShell || state.peek().status === 'downloading') return;
    patch({ status: 'checking', error: '' });
    try {
      const answer = await parts.check();
      if (answer && typeof answer.version === 'string' && answer.version) {
        found = answer;
        patch({ status: 'available', version: answer.version, notes: typeof answer.body === 'string' ? answer.body : '', lastChecked: parts.now() });
      } else {
        found = null;
        patch({ status: 'none', lastChecked: parts.now() });
      }
    } catch (err) {
      console.error('update check failed', err);
      if (manual) patch({ status: 'error', error: friendlyUpdateError(err, parts.t) });
      else patch({ status: 'idle' });
    }
  }

  /**
   * Download, then make the notes safe, then install and restart. Until the
   * installer has succeeded nothing of the running app changes: any failure
   * leaves it as it was, with the reason shown and the update still known.
   */
  async function installUpdate(): Promise<void> {
    if (!parts.inShell || !found || state.peek().status === 'downloading') return;
    patch({ status: 'downloading', progress: 0, installing: false, error: '' });
    let count = { total: 0, received: 0, progress: 0 };
    const off = parts.onProgress((e) => {
      count = countProgress(count, e);
      const now = state.peek();
      if (!now.installing && now.progress !== count.progress) patch({ progress: count.progress });
    });
    try {
      await parts.download();
      patch({ progress: 1, installing: true });
      await parts.flush();
      // A restart now would drop what only this page's memory holds.
      if (!parts.savesSafe()) throw new Error(parts.t('Не всі зміни вдалося записати на пристрій, тому оновлення ще не встановлено. Спробуйте ще раз згодом.'));
      await wait(SETTLE_MS);
      let timer: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([
        Promise.resolve()
          .then(parts.sync)
          .catch((err) => console.error('sync before the update failed', err)),
        new Promise<void>((r) => (timer = setTimeout(r, SYNC_LIMIT_MS))),
      ]);
      clearTimeout(timer);
      await parts.install();
    } catch (err) {
      console.error('update failed', err);
      patch({ status: 'error', installing: false, error: friendlyUpdateError(err, parts.t) });
      return;
    } finally {
      off();
    }
    try {
      await parts.restart();
    } catch (err) {
      // The new version is installed; it starts with the next launch.
      console.error('restart after the update failed', err);
      patch({ status: 'error', installing: false, error: friendlyUpdateError(err, parts.t) });
    }
  }

  /** "Later": the banner stays away for this run, or until another version turns up. */
  function postponeUpdate(): void {
    patch({ dismissed: state.peek().version });
  }

  /** Background checks: soon after start, then every four hours. Returns the stop. */
  function startUpdateChecks(): () => void {
    if (!parts.inShell) return () => {};
    let timer: ReturnType<typeof setTimeout> | null = null;
    let alive = true;
    const run = (ms: number) => {
      timer = setTimeout(() => {
        void checkForUpdate(false).finally(() => alive && run(CHECK_EVERY_MS));
      }, ms);
    };
    run(FIRST_CHECK_MS);
    return () => {
      alive = false;
      if (timer !== null) clearTimeout(timer);
    };
  }

  return { state: state as ReadonlySignal<DesktopUpdateState>, checkForUpdate, installUpdate, postponeUpdate, startUpdateChecks };
}

export type DesktopUpdater = ReturnType<typeof createDesktopUpdater>;

/**
 * A sync attempt that has really finished: a run already going (which may
 * have started before the last saves) is waited for, then one run carries
 * everything that is saved now.
 */
export async function finishedSyncAttempt(runSync: () => Promise<unknown>, running: ReadonlySignal<boolean>): Promise<void> {
  const idle = () =>
    new Promise<void>((resolve) => {
      if (!running.peek()) return resolve();
      const off = running.subscribe((busy) => {
        if (busy) return;
        queueMicrotask(() => off());
        resolve();
      });
    });
  await idle();
  await runSync();
  await idle();
}
