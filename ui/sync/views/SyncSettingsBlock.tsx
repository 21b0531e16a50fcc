import { t } from '../../base/i18n';
import { state } from '../../base/state';
import { Switch } from '../../base/views/Switch';
import { profileId, syncDialogOpen, syncRunning, syncStatus } from '../connection';
import { SYNC_GROUPS, groupOn, type SyncGroup } from '../lib/journal';
import { settingsStatusLine } from '../lib/status';
import { settingsSync } from '../settingsSync';
import { hhmm } from './SyncBadge';
import { useState } from 'preact/hooks';

// The sync section of the settings: where sync stands, the way into the sync
// dialog, and (for a signed-in profile) which setting groups travel with it.

const GROUP_TEXT: Record<SyncGroup, [string, string]> = {
  profile: ['Ім’я й фото профілю', 'Як вас видно в застосунку'],
  appearance: ['Вигляд', 'Тема й шрифт інтерфейсу'],
  lists: ['Списки', 'Сортування, групування підтек, закріплені теги'],
  notes: ['Нотатки', 'Режим друкарської машинки, чип нагадування, очищення кошика'],
  modules: ['Модулі', 'Які модулі ввімкнено'],
  diary: ['Щоденник', 'Заголовок днів, календарі, трекери й огляд тижня'],
};

function Groups() {
  const [groups, setGroups] = useState(() => settingsSync().groups());
  return (
    <>
      <h3 class="nav-heading">{t('Що синхронізувати з профілем на цьому пристрої')}</h3>
      <ul class="mod-list">
        {SYNC_GROUPS.map((g) => (
          <li key={g} class="mod-row">
            <div class="mod-text">
              <div class="mod-name">{t(GROUP_TEXT[g][0])}</div>
              <p class="mod-desc">{t(GROUP_TEXT[g][1])}</p>
            </div>
            <Switch
              label={t(GROUP_TEXT[g][0])}
              on={groupOn(groups, g)}
              onChange={(on) => {
                settingsSync().setGroup(g, on);
                setGroups(settingsSync().groups());
              }}
            />
          </li>
        ))}
      </ul>
      <p class="set-hint">{t('Нотатки синхронізуються завжди. Вимкнена група не надсилається на сервер і не змінюється зі сторони інших пристроїв.')}</p>
    </>
  );
}

export function SyncSettingsBlock() {
  const s = syncStatus.value;
  return (
    <div class="sync-settings">
      <p class={`sync-line sync-${s.status}`} data-sync-status={s.status}>
        {settingsStatusLine(s, syncRunning.value, t, hhmm)}
      </p>
      <button
        type="button"
        class="btn"
        name="open-sync-dialog"
        onClick={() => {
          state.settingsOpen.value = null;
          syncDialogOpen.value = true;
        }}
      >
        {t('Синхронізація: налаштування')}
      </button>
      {profileId && <Groups />}
    </div>
  );
}
