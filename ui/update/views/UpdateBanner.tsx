import { t } from '../../base/i18n';
import { bannerFor } from '../lib/status';
import { desktop, web } from '../module';
import { reloadWithNotice } from './UpdateStatus';
import '../update.css';

/** At most one update banner at the bottom of the frame; the web one wins. */
export function UpdateBanner() {
  const b = bannerFor(web.state.value, desktop.state.value, t);
  if (!b) return null;
  return (
    <div class={`upd-banner upd-${b.kind}`} role="status" aria-live="polite">
      <div class="upd-banner-text">
        <strong class="upd-banner-title">{b.title}</strong>
        <span>{b.text}</span>
        {b.kind === 'downloading' && (
          <progress class="upd-progress" max={100} value={b.percent ?? undefined} aria-label={b.title} />
        )}
      </div>
      {b.kind !== 'downloading' && (
        <div class="upd-banner-actions">
          <button type="button" class="btn btn-small" onClick={() => (b.kind === 'web' ? web.dismiss() : desktop.postponeUpdate())}>
            {t('Пізніше')}
          </button>
          <button
            type="button"
            class="btn btn-small btn-primary"
            onClick={() => (b.kind === 'web' ? void reloadWithNotice() : void desktop.installUpdate())}
          >
            {t('Оновити')}
          </button>
        </div>
      )}
    </div>
  );
}
