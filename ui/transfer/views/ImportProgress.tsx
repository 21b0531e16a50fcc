import { t } from '../../base/i18n';
import { importProgress } from '../import';

/** The counter of a running import: files looked at of all. */
export function ImportProgress() {
  const p = importProgress.value;
  if (!p) return null;
  return (
    <div class="export-progress" role="status" aria-live="polite">
      {t('Імпорт: {done} з {total}', { done: p.done.toLocaleString(), total: p.total.toLocaleString() })}
    </div>
  );
}
