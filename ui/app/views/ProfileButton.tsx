import { t } from '../../base/i18n';
import { points, type AppMenuEntry } from '../../base/modules';
import { state, type MenuItem } from '../../base/state';
import { readProfileRegistry } from '../../notes/database';
import { openMenuAt } from '../../notes/views/Menu';
import { syncDialogOpen } from '../../sync/connection';
import { syncDot } from '../../sync/views/SyncBadge';
import { runAction } from '../commands';

const SEP: MenuItem = { label: '', separator: true };

/**
 * The menu's heading: a signed-in profile is known by its e-mail; the guest
 * by the name it gave itself.
 */
export function appMenuHeading(): string {
  let reg;
  try {
    reg = readProfileRegistry();
  } catch {
    reg = null;
  }
  if (reg?.active) {
    const user = reg.info[reg.active];
    const email = user && typeof user === 'object' ? (user as { email?: unknown }).email : undefined;
    return typeof email === 'string' && email.trim() ? email.trim() : t('Профіль');
  }
  return state.profile.peek().name.trim() || t('Мій профіль');
}

/** What features put into one group of the menu, by their order; a failing contributor leaves its entries out. */
function groupItems(all: readonly AppMenuEntry[], group: AppMenuEntry['group']): MenuItem[] {
  return all
    .filter((e) => e.group === group)
    .sort((a, b) => (a.order ?? 0) - (b.order ?? 0))
    .flatMap((e) => {
      try {
        return e.items();
      } catch (err) {
        console.error('application menu entries failed', err);
        return [];
      }
    });
}

/** Import and export, from what the file features contribute; nothing while they offer nothing. */
function dataItems(): MenuItem[] {
  const files = points.fileActions.peek();
  const items: MenuItem[] = [];
  const wrap = (fn: () => unknown) => () => runAction(fn);
  if (files.importFiles) items.push({ label: t('Імпорт…'), action: wrap(files.importFiles) });
  if (files.importFolder) items.push({ label: t('Імпорт папки (Obsidian)…'), action: wrap(files.importFolder) });
  const exports: MenuItem[] = [];
  const exportAll = files.exportAll;
  if (exportAll)
    for (const [fmt, label] of [
      ['md', 'Markdown (.md)'],
      ['docx', 'Word (.docx)'],
      ['txt', t('Текст (.txt)')],
    ] as const)
      exports.push({ label: t('Усі нотатки: {label}', { label }), action: wrap(() => exportAll(fmt)) });
  if (files.backup) {
    if (exports.length) exports.push(SEP);
    exports.push({ label: t('Резервна копія (JSON)'), action: wrap(files.backup) });
  }
  if (exports.length) items.push({ label: t('Експорт'), submenu: exports });
  return items;
}

/**
 * The application menu: the frame's entries and the groups that features
 * contribute. A feature that brings an entry of the same name as one of the
 * frame's (its own "Export" submenu, its "About" dialog) replaces the frame's.
 */
export function appMenuItems(): MenuItem[] {
  const contributed = points.appMenu.peek();
  const data = groupItems(contributed, 'data');
  const account = groupItems(contributed, 'account');
  const help = groupItems(contributed, 'help');
  const taken = new Set([...data, ...account, ...help].filter((i) => !i.separator && !i.head).map((i) => i.label));
  const frame = (items: MenuItem[]) => items.filter((i) => !taken.has(i.label));

  const items: MenuItem[] = [
    { label: appMenuHeading(), head: true },
    ...frame([
      { label: t('Налаштування'), icon: 'settings', action: () => (state.settingsOpen.value = 'view') },
      { label: t('Синхронізація'), icon: 'sync', tag: syncDot().label, action: () => (syncDialogOpen.value = true) },
      { label: t('Модулі'), icon: 'puzzle', hint: 'Ctrl+,', action: () => (state.modulesOpen.value = true) },
    ]),
  ];
  const files = [...frame(dataItems()), ...data];
  if (files.length) items.push(SEP, ...files);
  items.push(SEP, ...frame([{ label: t('Профіль…'), icon: 'user', action: () => (state.settingsOpen.value = 'profile') }]), ...account);
  if (!state.phone.peek()) items.push(...frame([{ label: t('Гарячі клавіші'), action: () => (state.keysOpen.value = true) }]));
  items.push(...frame([{ label: t('Про застосунок'), icon: 'info', action: () => (state.aboutOpen.value = true) }]), ...help);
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
        const el = e.currentTarget as HTMLElement;
        // Upwards from the foot of the sidebar; the phone's folder pane has the button at the top.
        openMenuAt(el, appMenuItems(), { up: el.getBoundingClientRect().top > window.innerHeight / 2 });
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
