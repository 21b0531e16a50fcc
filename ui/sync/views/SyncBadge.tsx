import { useLayoutEffect, useRef } from 'preact/hooks';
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

/**
 * Keeps a floating element above every bar fixed to the bottom of the screen
 * (marked `data-bottom-bar`: the dock, the list's tag strip), whose heights
 * vary with safe areas, wrapping and content.
 */
function useAboveBottomBars(ref: { current: HTMLElement | null }): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const place = () => {
      let top = window.innerHeight;
      for (const bar of document.querySelectorAll<HTMLElement>('[data-bottom-bar]')) {
        const r = bar.getBoundingClientRect();
        if (r.height > 0 && r.top < top) top = r.top;
      }
      el.style.bottom = `${Math.max(0, window.innerHeight - top) + 8}px`;
    };
    place();
    const bars = new ResizeObserver(place);
    // A bar that the same update mounts may arrive after this component.
    const frame = requestAnimationFrame(() => {
      place();
      for (const bar of document.querySelectorAll<HTMLElement>('[data-bottom-bar]')) bars.observe(bar);
    });
    window.addEventListener('resize', place);
    return () => {
      cancelAnimationFrame(frame);
      bars.disconnect();
      window.removeEventListener('resize', place);
    };
  });
}

/** On the phone the badge floats as a small pill above the bottom bars. */
export function PhoneSyncPill() {
  const ref = useRef<HTMLDivElement>(null);
  // The bars below differ by pane and view: place the pill again when they change.
  const hidden = !state.phone.value || state.pane.value === 'editor';
  void state.view.value;
  void state.tool.value;
  useAboveBottomBars(ref);
  if (hidden) return null;
  return (
    <div class="sync-pill" ref={ref}>
      <SyncBadge />
    </div>
  );
}
