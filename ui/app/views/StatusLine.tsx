import { saveEverything } from '../../notes/database';
import { t } from '../i18n';
import { state } from '../state';

// Above everything: a start-up read failure (the page writes nothing until a
// reload), else the save-error banner with Retry, else the short notice.
export function StatusLine() {
  if (state.loadFailed.value) {
    return (
      <div class="status-line banner banner-error" role="alert">
        <span>{t('Не вдалося прочитати нотатки з пристрою. Зміни не зберігатимуться, доки сторінку не перезавантажено.')}</span>
        <button type="button" class="btn btn-small" onClick={() => location.reload()}>
          {t('Перезавантажити')}
        </button>
      </div>
    );
  }
  if (state.error.value) {
    return (
      <div class="status-line banner banner-error" role="alert">
        <span>{t('Не вдалося зберегти. Нотатка лишилась на пристрої.')}</span>
        <button
          type="button"
          class="btn btn-small"
          onClick={() => {
            saveEverything().catch((err) => console.error('retry failed', err));
          }}
        >
          {t('Повторити')}
        </button>
      </div>
    );
  }
  if (state.notice.value) {
    return (
      <div class="status-line notice" role="status" aria-live="polite">
        {state.notice.value}
      </div>
    );
  }
  return null;
}
