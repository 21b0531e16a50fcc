import { signal } from '@preact/signals';

// The desktop shell's bridge. Whether the page runs inside the shell is decided
// once, at start, and never changes for the life of the page.

interface Bridge {
  invoke(op: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    quelvoShell?: Bridge;
  }
}

const bridge: Bridge | null = typeof window !== 'undefined' && window.quelvoShell ? window.quelvoShell : null;

export const inShell: boolean = bridge !== null;

/** The operations the page uses and their results. */
export interface ShellOps {
  'app.version': [undefined, string];
  'window.isMaximized': [undefined, boolean];
  'window.minimize': [undefined, null];
  'window.toggleMaximize': [undefined, null];
  'window.startDragging': [undefined, null];
  'window.close': [undefined, null];
  'window.closeReady': [undefined, null];
  'dialog.save': [{ defaultPath: string; filters: { name: string; extensions: string[] }[] }, string | null];
  'fs.writeFile': [{ path: string; data: string }, null];
  'opener.openUrl': [{ url: string }, null];
  'notification.isPermissionGranted': [undefined, boolean];
  'notification.requestPermission': [undefined, string];
  'notification.send': [{ title: string; body: string }, null];
  'process.restart': [undefined, never];
  'updater.check': [undefined, { version: string; body: string; date: string } | null];
  'updater.download': [undefined, null];
  'updater.install': [undefined, null];
}

export interface ShellEvents {
  'quick-note': undefined;
  'window:resized': undefined;
  'updater:progress': { event: 'Started'; contentLength?: number } | { event: 'Progress'; chunkLength: number } | { event: 'Finished' };
  'close-requested': undefined;
}

export function invoke<K extends keyof ShellOps>(op: K, ...args: ShellOps[K][0] extends undefined ? [] : [ShellOps[K][0]]): Promise<ShellOps[K][1]> {
  if (!bridge) return Promise.reject(new Error('no desktop shell'));
  try {
    return bridge.invoke(op, args[0] as object | undefined) as Promise<ShellOps[K][1]>;
  } catch (err) {
    return Promise.reject(err);
  }
}

/** Subscribes to a shell event; outside the shell nothing ever arrives. */
export function listen<K extends keyof ShellEvents>(event: K, handler: (payload: ShellEvents[K]) => void): () => void {
  if (!bridge) return () => {};
  try {
    return bridge.listen(event, handler as (p: unknown) => void);
  } catch (err) {
    console.error(`cannot listen to ${event}`, err);
    return () => {};
  }
}

/** The shell's version, once it has reported it. */
export const shellVersion = signal('');
export const maximized = signal(false);

function readMaximized(): void {
  invoke('window.isMaximized').then(
    (m) => (maximized.value = m === true),
    () => {},
  );
}

/**
 * Window furniture: the version, the maximised state (at start and after each
 * resize), dragging by `data-drag-region` and the close protocol. Returns the
 * undo for the root's unmount.
 */
export function startShellWindow(flush: () => Promise<unknown>): () => void {
  if (!inShell) return () => {};
  invoke('app.version').then(
    (v) => (shellVersion.value = typeof v === 'string' ? v : ''),
    () => {},
  );
  readMaximized();
  const offResize = listen('window:resized', readMaximized);

  const onDown = (e: MouseEvent) => {
    if (e.button !== 0 || e.detail > 1) return;
    const el = e.target instanceof Element ? e.target : null;
    // Only the marked element itself drags, never a button inside the strip.
    if (!el || !el.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    invoke('window.startDragging').catch(() => {});
  };
  const onDbl = (e: MouseEvent) => {
    const el = e.target instanceof Element ? e.target : null;
    if (!el || !el.hasAttribute('data-drag-region')) return;
    invoke('window.toggleMaximize').catch(() => {});
  };
  document.addEventListener('mousedown', onDown);
  document.addEventListener('dblclick', onDbl);

  // Pending saves must reach the database before the process ends; the shell
  // waits for closeReady (or gives up after a few seconds).
  let closing = false;
  const offClose = listen('close-requested', () => {
    if (closing) return;
    closing = true;
    Promise.resolve()
      .then(flush)
      .catch((err) => console.error('flush before close failed', err))
      .finally(() => {
        closing = false;
        invoke('window.closeReady').catch(() => {});
      });
  });

  return () => {
    offResize();
    offClose();
    document.removeEventListener('mousedown', onDown);
    document.removeEventListener('dblclick', onDbl);
  };
}

/** Opens an outside address: through the shell's opener, else a new tab. */
export function openExternal(url: string): void {
  if (!/^(https?:|mailto:|tel:)/i.test(url)) return;
  if (inShell) {
    invoke('opener.openUrl', { url }).catch((err) => console.error('cannot open address', err));
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
