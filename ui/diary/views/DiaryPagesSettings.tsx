import { t } from '../../base/i18n';
import { Switch } from '../../base/views/Switch';
import { autoPages, setAutoPages } from '../daily';

// Settings › Modules: the diary's pages on this device.
export function DiaryPagesSettings() {
  const label = t('Щоденник: створювати сторінки днів наперед');
  return (
    <div class="set-row" data-setting="diary-autopages">
      <div>
        <div class="set-label">{label}</div>
        <p class="set-hint">{t('Сторінки до кінця року з’являються самі; вимкніть, щоб створювалися лише ті дні, які ви відкриваєте чи заповнюєте')}</p>
      </div>
      <Switch label={label} on={autoPages.value} onChange={setAutoPages} />
    </div>
  );
}
