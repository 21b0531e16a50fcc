import { t } from '../../base/i18n';
import { points } from '../../base/modules';
import { state, type MenuItem } from '../../base/state';
import { openMenu } from '../../notes/views/Menu';
import { syncDot } from '../../sync/views/SyncBadge';

/** The application menu: what the frame offers today; other features add their items. */
export function appMenuItems(): MenuItem[] {
  const name = state.profile.peek().name || t('Мій профіль');
  const items: MenuItem[] = [
    { label: name, head: true },
    { label: t('Налаштування'), icon: 'settings', action: () => (state.settingsOpen.value = 'view') },
    { label: t('Модулі'), icon: 'puzzle', hint: 'Ctrl+,', action: () => (state.modulesOpen.value = true) },
    { label: '', separator: true },
    { label: t('Профіль…'), icon: 'user', action: () => (state.settingsOpen.value = 'profile') },
    ...(state.phone.peek() ? [] : [{ label: t('Гарячі клавіші'), action: () => (state.keysOpen.value = true) }]),
    { label: t('Про застосунок'), icon: 'info', action: () => (state.aboutOpen.value = true) },
  ];
  // Features' entries, one group after another, each group after a separator.
  const entries = [...points.appMenu.peek()];
  for (const group of ['account', 'data', 'help'] as const) {
    const added = entries
      .filter((e) => e.group === group)
      .sort((a, b) => (a.order ?? 0) - (b.order ?? 0))
      .flatMap((e) => e.items());
    if (added.length) items.push({ label: '', separator: true }, ...added);
  }
  return items;
}

export function ProfileButton() {
  const { name, photo } = state.profile.value;
  const shown = name || t('Мій профіль');
  const initial = shown.trim().charAt(0).toUpperCase();
  const dot = syncDot();
  return (
    <button
      type="button"
      class="profile-btn"
      aria-label={t('Меню профілю')}
      aria-haspopup="menu"
      onClick={(e) => {
        const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
        const items = appMenuItems();
        // Upwards from the button; the menu layer keeps it inside the window.
        openMenu(r.left, Math.max(4, r.top - 8 - items.length * 32), items);
      }}
    >
      <span class="avatar" aria-hidden="true">
        {photo ? <img src={photo} alt="" /> : initial}
      </span>
      <span class="profile-name">{shown}</span>
      <span class={`sync-dot sync-${dot.kind}`} data-tip={dot.label} />
    </button>
  );
}
