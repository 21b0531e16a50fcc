import { defineSetup } from '../base/builtin-modules';
import { points, type ModuleApi } from '../base/modules';
import { t } from '../base/i18n';
import { notify } from '../base/notices';
import { state } from '../base/state';
import { flushSaves, metaMerge, textMerge, textStateRefreshers, trashPurgeGuards } from '../notes/database';
import { beforeTextChange, runTrashCheck, settingChanged } from '../notes/store';
import { configuredConnection, refreshConnectionState, syncDialogOpen } from './connection';
import { afterSuccessfulRun, appSyncParts, createSyncEngine, diaryMergePoint, installSyncEngine, POLL_HIDDEN_MS, POLL_VISIBLE_MS } from './engine';
import type { Diary } from './lib/diary';
import { appSettingsSyncParts, createSettingsSync, installSettingsSync } from './settingsSync';
import { textStates } from './textStates';
import { SyncDialog } from './views/SyncDialog';
import { AccountBlock, accountMenuItems } from './views/AccountBlock';
import { adoptGooglePhoto, claimPairLinkAtStart, refreshUser, showNoticeFromReload } from './account';
import { NoteSyncSection } from './views/NoteSyncSection';
import { PhoneSyncPill, syncBarItem } from './views/SyncBadge';
import { SyncSettingsBlock } from './views/SyncSettingsBlock';

// The `sync` core module: wires the engine to the store's events, the page's
// focus, visibility and network, and a poll loop; contributes the two
// commands, the sync dialog and the note's sync switch.

refreshConnectionState();

// The page's engine is made here, at start-up, from the running store, the
// server api and the clock.
const engine = createSyncEngine(appSyncParts());
installSyncEngine(engine);
const runSync = engine.runSync;
// Settings sync likewise; it starts exchanging once the app is ready.
const settings = createSettingsSync(appSettingsSyncParts());
installSettingsSync(settings);

function setupSync(api: ModuleApi): () => void {
  const stops: (() => void)[] = [];
  refreshConnectionState();

  // The store's merge hooks. A core module starts when the root is created,
  // so these are in place before the start-up load: the load may purge old
  // trash (which must wait for sync to catch up), and every save rewrites the
  // note's text state.
  api.contribute(textStateRefreshers, (note) => textStates.refresh(note));
  // Two pages typed in one note: our text joins the other page's state, as a
  // sync answer's does.
  api.contribute(textMerge, (ours, theirs) => (theirs.ystate ? textStates.merge(ours, theirs.ystate) : null));
  // Two pages changing one day page's events keep both pages' events, as two devices do.
  api.contribute(metaMerge, {
    key: 'diary',
    merge: (ours, theirs, oursNewer) => (isPlain(ours) && isPlain(theirs) ? diaryMergePoint.peek()(ours, theirs, !oursNewer) : oursNewer ? ours : theirs),
  });
  api.contribute(beforeTextChange, (note) => textStates.prepare(note));
  api.contribute(trashPurgeGuards, engine.trashPurgeAllowed);
  api.contribute(settingChanged, (name) => settings.recordChange('settings.' + name));
  api.addSettingsBlock('sync', SyncSettingsBlock);
  api.addSettingsBlock('profile', AccountBlock);
  api.contribute(points.appMenu, { group: 'account', items: accountMenuItems });

  api.addCommand({ id: 'sync-settings', label: t('Синхронізація: налаштування'), icon: 'sync', run: () => (syncDialogOpen.value = true) });
  // Without a server there is nothing to run: the dialog that connects one is what the person needs.
  api.addCommand({
    id: 'sync-now',
    label: t('Синхронізувати зараз'),
    icon: 'sync',
    run: () => (configuredConnection() ? runSync() : void (syncDialogOpen.value = true)),
  });
  api.addOverlay({ id: 'sync-dialog', view: SyncDialog });
  api.addOverlay({ id: 'sync-pill', view: PhoneSyncPill });
  api.addDetailsSection({ id: 'sync-note', view: NoteSyncSection });
  api.addStatusItem({ id: 'sync-status', text: () => syncBarItem().label });

  stops.push(engine.watchChanges());

  let stopSettings: (() => void) | null = null;
  const onReady = () => {
    if (!stopSettings) stopSettings = settings.start();
    showNoticeFromReload();
    void refreshUser().then(adoptGooglePhoto);
    void runSync();
    void claimPairLinkAtStart();
  };
  if (state.ready.peek()) onReady();
  else api.on('app:ready', onReady);
  stops.push(() => stopSettings?.());

  // Settings follow each successful run; the first run also lets the trash
  // purge that waited for sync go ahead.
  api.contribute(afterSuccessfulRun, () => {
    void settings.exchange(false);
    if (engine.successfulRuns.peek() === 1) void runTrashCheck();
  });

  if (typeof window !== 'undefined') {
    const onFocus = () => void runSync();
    const onVisibility = () => {
      if (document.visibilityState === 'visible') void runSync();
      else void runSync({ urgent: true });
    };
    const onUnload = () => void runSync({ urgent: true });
    const onOnline = () => void runSync();
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && (e.key === 's' || e.key === 'S' || e.code === 'KeyS')) {
        e.preventDefault();
        void flushSaves().then(() => {
          notify(t('Збережено'));
          return runSync();
        });
      }
    };
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('pagehide', onUnload);
    window.addEventListener('online', onOnline);
    window.addEventListener('keydown', onKey);
    // A pairing link opened in a page that is already running.
    const onHash = () => void claimPairLinkAtStart();
    window.addEventListener('hashchange', onHash);
    stops.push(() => window.removeEventListener('hashchange', onHash));
    stops.push(() => {
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('pagehide', onUnload);
      window.removeEventListener('online', onOnline);
      window.removeEventListener('keydown', onKey);
    });

    // The poll loop: one wait after each run, shorter while the page is seen.
    let pollTimer: ReturnType<typeof setTimeout> | null = null;
    let alive = true;
    const next = () => {
      if (!alive) return;
      pollTimer = setTimeout(
        () => {
          void runSync().finally(next);
        },
        document.visibilityState === 'hidden' ? POLL_HIDDEN_MS : POLL_VISIBLE_MS,
      );
    };
    next();
    stops.push(() => {
      alive = false;
      if (pollTimer !== null) clearTimeout(pollTimer);
    });

    // A device sign-in link opens the sync dialog at once.
    if (/^#(.*&)?link=/.test(location.hash)) syncDialogOpen.value = true;
  }

  return () => {
    for (const stop of stops.reverse()) stop();
  };
}

const isPlain = (v: unknown): v is Diary => typeof v === 'object' && v !== null && !Array.isArray(v);

defineSetup('sync', setupSync);

/** Before an update is installed: one run, waited for at most 8 s. */
export function syncBeforeUpdate(): Promise<void> {
  return Promise.race([runSync(), new Promise<void>((r) => setTimeout(r, 8000))]);
}
