import { t } from '../../base/i18n';
import { encState, signedIn } from '../keys';
import { openEncryptDialog } from './EncryptDialog';

// The encryption row of the account settings: where encryption stands on
// this device and the one way forward from there.

const ROWS = {
  on: ['Наскрізне шифрування ввімкнено: сервер не бачить ваших нотаток.', 'Ключ відновлення…', 'manage'],
  locked: ['Профіль зашифровано, але на цьому пристрої немає ключа.', 'Ввести фразу…', 'unlock'],
  off: ['Вимкнено: нотатки на сервері лежать у відкритому вигляді.', 'Увімкнути шифрування…', 'setup'],
} as const;

export function EncryptSettings() {
  if (!signedIn()) return null;
  const s = encState.value;
  const [text, button, face] = ROWS[s];
  return (
    <div class="enc-settings" data-enc-state={s}>
      <h3 class="nav-heading">
        <span class={`enc-dot enc-dot-${s}`} aria-hidden="true" />
        {t('Шифрування')}
      </h3>
      <p class="set-hint">{t(text)}</p>
      <button type="button" class="btn" data-role="encryption" onClick={() => openEncryptDialog(face)}>
        {t(button)}
      </button>
    </div>
  );
}
