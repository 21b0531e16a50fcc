import { t } from '../../base/i18n';
import { exportProgress } from '../export';

/** The counter of a running archive export. */
export function ExportProgress() {
  const p = exportProgress.value;
  if (!p) return null;
  return (
    <div class="export-progress" role="status" aria-live="polite">
      {t('Експорт: {done} з {total}', { done: p.done.toLocaleString(), total: p.total.toLocaleString() })}
    </div>
  );
}
