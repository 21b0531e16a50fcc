import { t } from '../i18n';
import { state } from '../state';

// The sync status dot comes with the sync engine; until then the device is
// simply local and the dot says so.
export const syncStatus = { kind: 'local' as 'local' | 'ok' | 'busy' | 'error', label: 'Лише на цьому пристрої' };

export function ProfileButton({ onOpen }: { onOpen?: () => void }) {
  const { name, photo } = state.profile.value;
  const shown = name || t('Мій профіль');
  const initial = shown.trim().charAt(0).toUpperCase();
  return (
    <button
      type="button"
      class="profile-btn"
      aria-label={t('Меню профілю')}
      onClick={() => (onOpen ? onOpen() : (state.settingsOpen.value = 'profile'))}
    >
      <span class="avatar" aria-hidden="true">
        {photo ? <img src={photo} alt="" /> : initial}
      </span>
      <span class="profile-name">{shown}</span>
      <span class={`sync-dot sync-${syncStatus.kind}`} data-tip={t(syncStatus.label)} />
    </button>
  );
}
