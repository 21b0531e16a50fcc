import { alert } from '../../base/dialogs';
import { t } from '../../base/i18n';
import { inShell } from '../../base/shell';
import { settingsStatus } from '../lib/status';
import { desktop, web } from '../module';

/** Reloads into the newest build, unless that would drop a change held only in memory. */
export async function reloadWithNotice(): Promise<void> {
  if (!(await web.reloadForUpdate()))
    await alert(t('Не всі зміни вдалося записати на пристрій, тому сторінку не оновлено. Спробуйте ще раз згодом.'));
}

/** The update status line and its one button (Settings › About, the About dialog). */
export function UpdateStatus() {
  const s = settingsStatus(inShell, desktop.state.value, t);
  const act = () => {
    if (s.button === 'reload') void reloadWithNotice();
    else if (s.button === 'install') void desktop.installUpdate();
    else void desktop.checkForUpdate(true);
  };
  return (
    <div class="upd-status">
      <p class={`upd-status-line ${s.error ? 'upd-error' : ''}`} role={s.error ? 'alert' : 'status'} data-update-status={desktop.state.value.status}>
        {s.line}
      </p>
      <button type="button" class={`btn ${s.button === 'install' ? 'btn-primary' : ''}`} name="update-action" disabled={s.disabled} onClick={act}>
        {s.label}
      </button>
    </div>
  );
}
