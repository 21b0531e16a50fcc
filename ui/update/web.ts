import { signal, type ReadonlySignal } from '@preact/signals';
import { newerBuild, WEB_NONE, type WebUpdateState } from './lib/status';

// The browser road: the page learns of a new build from version.json and
// reloads itself once the person agrees, with the service worker and its
// caches gone so that the reload really fetches the new build.

export const WEB_FIRST_CHECK_MS = 3_000;
export const WEB_CHECK_EVERY_MS = 10 * 60 * 1000;
const SETTLE_MS = 400;

export interface WebParts {
  inShell: boolean;
  /** The build this page runs. */
  build: string;
  /** GET version.json past every cache; the parsed answer, or a throw. */
  fetchVersion(): Promise<unknown>;
  flush(): Promise<void>;
  savesSafe(): boolean;
  clearWorkers(): Promise<void>;
  reload(): void;
  /** Calls `fn` whenever the page is seen again (visible, focused); returns the undo. */
  onReturn(fn: () => void): () => void;
}

export function createWebUpdater(parts: WebParts) {
  const state = signal<WebUpdateState>(WEB_NONE);
  let inFlight = false;

  async function checkWebVersion(): Promise<void> {
    if (parts.inShell || inFlight || state.peek().available) return;
    inFlight = true;
    try {
      const found = newerBuild(await parts.fetchVersion(), parts.build);
      if (found) state.value = { ...state.peek(), available: true, version: found.version };
    } catch {
      // offline, or the host has no version.json: nothing to say
    } finally {
      inFlight = false;
    }
  }

  /** Returns false (and reloads nothing) while some change is only in memory. */
  async function reloadForUpdate(): Promise<boolean> {
    await parts.flush();
    if (!parts.savesSafe()) return false;
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    await parts.clearWorkers().catch(() => {});
    parts.reload();
    return true;
  }

  function dismiss(): void {
    state.value = { ...state.peek(), dismissed: true };
  }

  function startWebVersionChecks(): () => void {
    if (parts.inShell) return () => {};
    const first = setTimeout(() => void checkWebVersion(), WEB_FIRST_CHECK_MS);
    const every = setInterval(() => void checkWebVersion(), WEB_CHECK_EVERY_MS);
    const off = parts.onReturn(() => void checkWebVersion());
    return () => {
      clearTimeout(first);
      clearInterval(every);
      off();
    };
  }

  return { state: state as ReadonlySignal<WebUpdateState>, checkWebVersion, reloadForUpdate, dismiss, startWebVersionChecks };
}

export type WebUpdater = ReturnType<typeof createWebUpdater>;
