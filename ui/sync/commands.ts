// Sync commands that ask before they act; the engine itself never opens a dialog.
import { confirm } from '../base/dialogs';
import { t } from '../base/i18n';
import { syncEngine } from './engine';

/** "Download and send everything again", after the user agrees. */
export async function resendEverythingAsked(): Promise<void> {
  const ok = await confirm(t('Завантажити все з сервера й надіслати все локальне заново? Дані не пропадуть: новіша версія кожної нотатки перемагає.'), {
    ok: t('Завантажити'),
  });
  if (ok) await syncEngine().resendEverything();
}
