import { locale, t } from '../../base/i18n';
import { isModuleEnabled } from '../../base/modules';
import { state } from '../../base/state';
import { syncDialogOpen, syncRunning, syncStatus } from '../connection';
import { badge, statusBarItem } from '../lib/status';

// The sync state as the frame shows it: a status-bar text and a compact badge
// that opens the sync dialog.

export const hhmm = (ms: number) => new Date(ms).toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
export const dateTime = (ms: number) => new Date(ms).toLocaleString(locale, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });

export function syncBarItem() {
  return statusBarItem(syncStatus.value, isModuleEnabled('sync'), syncRunning.value, t, hhmm);
}

export function SyncBadge() {
  const b = badge(syncStatus.value, syncRunning.value, t, hhmm);
  return (
    <button
      type="button"
      class={`sync-badge sync-${b.kind}`}
      data-tip={b.title}
      aria-label={b.label}
      data-sync-kind={b.kind}
      onClick={() => (syncDialogOpen.value = true)}
    >
      {b.short}
    </button>
  );
}

/** The profile button's dot, in the frame's kinds: local (no server), ok, busy, error. */
export function syncDot(): { kind: 'local' | 'ok' | 'busy' | 'error'; label: string } {
  const s = syncStatus.value;
  if (!s.configured) return { kind: 'local', label: t('Лише на цьому пристрої') };
  if (s.status === 'error') return { kind: 'error', label: s.error || t('Помилка синхронізації') };
  if (syncRunning.value || s.status === 'syncing') return { kind: 'busy', label: t('Синхронізація…') };
  return { kind: 'ok', label: syncBarItem().label };
}

/** On the phone the badge floats as a small pill above the bottom dock. */
export function PhoneSyncPill() {
  if (!state.phone.value || state.pane.value === 'editor') return null;
  return (
    <div class="sync-pill">
      <SyncBadge />
    </div>
  );
}
