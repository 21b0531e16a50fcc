import { t } from '../../base/i18n';
import { clockText } from '../lib/rules';
import { discardRecording, recorderState, saveRecording } from '../recorder';

/** The recorder's bar: a live indicator, the time against the limit, discard and save. */
export function RecorderBar() {
  const rec = recorderState.value;
  if (!rec) return null;
  return (
    <div class="rec-bar" role="region" aria-label={t('Аудіозапис')} data-phase={rec.phase}>
      <span class="rec-dot" aria-hidden="true" />
      <span class="rec-time" data-elapsed={rec.elapsed}>
        {clockText(rec.elapsed)} / 5:00
      </span>
      <button type="button" class="btn" onClick={discardRecording}>
        {t('Скасувати запис')}
      </button>
      <button type="button" class="btn primary" disabled={rec.phase !== 'recording'} onClick={saveRecording}>
        {t('Зберегти запис')}
      </button>
    </div>
  );
}
