import { defineSetup } from '../base/builtin-modules';
import { t } from '../base/i18n';
import { points, type ModuleApi } from '../base/modules';
import { inShell, invoke, listen } from '../base/shell';
import { state } from '../base/state';
import { flushSaves, saveHealth } from '../notes/database';
import { syncRunning } from '../sync/connection';
import { syncEngine } from '../sync/engine';
import { createDesktopUpdater, finishedSyncAttempt } from './desktop';
import { WEB_BUILD } from './identity';
import { createWebUpdater } from './web';
import { AboutDialog } from './views/AboutDialog';
import { AboutSettings } from './views/AboutSettings';
import { UpdateBanner } from './views/UpdateBanner';

// The `updates` core module: both update roads, their banner, the About
// dialog with the changelogs, and Settings › About.

// A journaled change comes back at the next start; one held only in memory does not.
const savesSafe = () => saveHealth.peek() !== 'memory';

export const desktop = createDesktopUpdater({
  inShell,
  check: () => invoke('updater.check'),
  download: () => invoke('updater.download'),
  install: () => invoke('updater.install'),
  restart: () => invoke('process.restart'),
  onProgress: (handler) => listen('updater:progress', handler),
  flush: flushSaves,
  savesSafe,
  sync: () => {
    const engine = syncEngine();
    return finishedSyncAttempt(() => engine.runSync(), syncRunning);
  },
  now: () => Date.now(),
  t,
});

export const web = createWebUpdater({
  inShell,
  build: WEB_BUILD,
  fetchVersion: async () => {
    const res = await fetch(`version.json?t=${Date.now()}`, { cache: 'no-store' });
    if (!res.ok) throw new Error(`version.json: ${res.status}`);
    return res.json();
  },
  flush: flushSaves,
  savesSafe,
  clearWorkers: async () => {
    if ('serviceWorker' in navigator) {
      const regs = await navigator.serviceWorker.getRegistrations().catch(() => []);
      await Promise.all(regs.map((r) => r.unregister().catch(() => false)));
    }
    if (typeof caches !== 'undefined') {
      const names = await caches.keys().catch(() => [] as string[]);
      await Promise.all(names.map((n) => caches.delete(n).catch(() => false)));
    }
  },
  reload: () => location.reload(),
  onReturn: (fn) => {
    const onVisible = () => document.visibilityState === 'visible' && fn();
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener('focus', fn);
    return () => {
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener('focus', fn);
    };
  },
});

export function openAbout(): void {
  state.aboutOpen.value = true;
}

function setupUpdates(api: ModuleApi): () => void {
  const stops = [desktop.startUpdateChecks(), web.startWebVersionChecks()];
  api.addOverlay({ id: 'update-banner', view: UpdateBanner });
  api.addOverlay({ id: 'about', view: AboutDialog });
  api.addSettingsBlock('about', AboutSettings);
  api.contribute(points.appMenu, {
    group: 'help',
    items: () => [
      { label: t('Про застосунок'), icon: 'info', action: openAbout },
      ...(inShell ? [{ label: t('Перевірити оновлення'), action: () => desktop.checkForUpdate(true) }] : []),
    ],
  });
  return () => {
    for (const stop of stops) stop();
    state.aboutOpen.value = false;
  };
}

defineSetup('updates', setupUpdates);
