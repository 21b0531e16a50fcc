import { saveEverything, saveHealth } from '../../notes/database';
import { t } from '../../base/i18n';
import { state } from '../../base/state';

// Above everything: a start-up read failure (the page writes nothing until a
// reload), else the save-error banner with Retry, else the short notice.
// While saves keep failing the banner stays and says where the changes are
// now: in the journal on the device, or only in this page's memory.
export function StatusLine() {
  const health = saveHealth.value;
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
  if (health !== 'ok' || state.error.value) {
    const text =
      health === 'journaled'
        ? t('Не вдалося записати зміни в базу. Їх збережено в резервному журналі на пристрої; запис повториться сам.')
        : health === 'memory'
          ? t('Не вдалося зберегти: зміни є лише в пам’яті цієї сторінки. Не закривайте її; запис повториться сам.')
          : t('Не вдалося зберегти зміни.');
    return (
      <div class="status-line banner banner-error" role="alert">
        <span>{text}</span>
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
