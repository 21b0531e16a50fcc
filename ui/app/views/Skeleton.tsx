import { t } from '../../base/i18n';

/** Shown until the start-up load has finished; it has the frame's shape so nothing jumps. */
export function Skeleton() {
  return (
    <div class="skeleton" role="status" aria-label={t('Завантаження')} aria-busy="true">
      <div class="skeleton-side" />
      <div class="skeleton-main">
        <div class="skeleton-title" />
        <div class="skeleton-card" />
        <div class="skeleton-card" />
      </div>
    </div>
  );
}
