import { locale, t } from '../../base/i18n';
import { inShell, shellVersion } from '../../base/shell';
import { state } from '../../base/state';
import { WEB_BUILD, WEB_VERSION } from '../identity';
import { UpdateStatus } from './UpdateStatus';
import '../update.css';

/** Settings › About: the versions, the build date, the update status and the changelog. */
export function AboutSettings() {
  const built = new Date(WEB_BUILD);
  return (
    <div class="upd-about-settings">
      <img class="upd-logo" src="./favicon.svg" alt="" width={48} height={48} />
      <p class="upd-version">
        {t('Версія {webVersion}', { webVersion: WEB_VERSION })}
        {inShell && ` · Windows ${shellVersion.value || '…'}`}
      </p>
      {!Number.isNaN(built.getTime()) && <p class="set-hint">{t('Збірка від {date}', { date: built.toLocaleDateString(locale) })}</p>}
      <UpdateStatus />
      <button
        type="button"
        class="link-btn"
        onClick={() => {
          state.settingsOpen.value = null;
          state.aboutOpen.value = true;
        }}
      >
        {t('Журнал змін')}
      </button>
    </div>
  );
}
