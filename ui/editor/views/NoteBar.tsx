import { alert } from '../../base/dialogs';
import { t } from '../../base/i18n';
import { modules, points, type Contribution, type TitleButtonItem } from '../../base/modules';
import { state, type MenuItem } from '../../base/state';
import { Icon } from '../../base/views/Icon';
import type { Note } from '../../base/lib/records';
import { closeNote } from '../../notes/store';
import { openMenuAt } from '../../notes/views/Menu';
import { noteMenuFor } from '../../notes/views/NoteList';

// The open note's title bar: the buttons that features put there (pin, star,
// reminder, lock, ...) and the note menu, which must stay reachable when
// nothing else on screen offers it: in distraction-free mode, with the list
// hidden, and on the phone. On the phone it also carries the way back.

/** How many module buttons the desktop editing bar has room for; the rest go in the note menu. */
export const MODULE_BUTTONS_IN_BAR = 2;

function titleButtonsFor(note: Note): TitleButtonItem[] {
  return points.titleButtons.value
    .filter((b) => {
      try {
        return !b.when || b.when(note);
      } catch (err) {
        console.error('title button failed', err);
        return false;
      }
    })
    .sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
}

function isPressed(b: TitleButtonItem, note: Note): boolean {
  try {
    return !!b.pressed?.(note);
  } catch {
    return false;
  }
}

/**
 * The module toolbar buttons the editing bar has no room for: it shows the
 * first `shown` of them (two; none where it is not drawn: phone, read-only).
 * `shown` is null where there is no text to work on (a locked note).
 */
export function overflowToolbarItems(note: Note, shown: number | null): MenuItem[] {
  if (note.deletedAt != null || shown === null) return [];
  const all = modules.toolbar.peek() as Contribution[];
  return all.slice(shown).map((c) => ({
    label: t(String(c.label ?? '')),
    icon: typeof c.icon === 'string' ? c.icon : undefined,
    tag: t('Модуль'),
    action: () => (typeof c.run === 'function' ? (c.run as () => unknown)() : undefined),
  }));
}

/** Where "Back" on the phone returns to: the tool the note came from, else the folder shown. */
function backLabel(): string {
  const tool = state.backTool.value;
  if (tool) {
    const item = modules.tools.value.find((x) => x.id === tool);
    if (item) return t(item.label);
  }
  const view = state.view.value;
  if (view.kind === 'folder' || view.kind === 'smart') {
    const name = state.collections.value.find((c) => c.id === view.id)?.name;
    if (name) return name;
  }
  return t('Назад');
}

async function runButton(b: TitleButtonItem, note: Note, anchor: HTMLElement): Promise<void> {
  try {
    await b.run(note, anchor);
  } catch (err) {
    console.error('title button failed', err);
    await alert(err instanceof Error && err.message ? err.message : t('Помилка'));
  }
}

/** Says what the button does even where its text names only the place it returns to. */
function backName(place: string): string {
  return place === t('Назад') ? place : t('Назад: {place}', { place });
}

export function NoteBar({ note, toolbarShown }: { note: Note; toolbarShown: number | null }) {
  const phone = state.phone.value;
  const back = phone ? backLabel() : '';
  // read so that the bar follows pinning, favourites and contributions
  const buttons = titleButtonsFor(note);
  const openNoteMenu = (e: MouseEvent) => {
    const extra = overflowToolbarItems(note, toolbarShown);
    const items = [...extra, ...(extra.length ? [{ label: '', separator: true }] : []), ...noteMenuFor(note.id)];
    openMenuAt(e.currentTarget as HTMLElement, items, { align: 'right' });
  };
  return (
    <div class={`note-bar ${phone ? 'is-phone' : ''}`} role="toolbar" aria-label={t('Панель нотатки')}>
      {phone && (
        <button type="button" class="note-bar-back" aria-label={backName(back)} onClick={() => closeNote()}>
          <Icon name="back" />
          <span>{back}</span>
        </button>
      )}
      <span class="note-bar-space" />
      {buttons.map((b) => {
        const pressed = b.pressed ? isPressed(b, note) : undefined;
        return (
          <button
            key={`${b.module ?? ''}:${b.id}`}
            type="button"
            class={`icon-btn note-bar-btn ${pressed ? 'is-on' : ''}`}
            data-button={b.id}
            aria-label={t(b.label)}
            aria-pressed={pressed}
            onClick={(e) => void runButton(b, note, e.currentTarget as HTMLElement)}
          >
            <Icon name={b.icon} />
          </button>
        );
      })}
      <button type="button" class="icon-btn note-bar-btn note-bar-menu" aria-label={t('Меню нотатки')} aria-haspopup="menu" onClick={openNoteMenu}>
        <Icon name="more" />
      </button>
      {phone && (
        <button type="button" class="btn btn-small note-bar-done" onClick={() => closeNote()}>
          {t('Готово')}
        </button>
      )}
    </div>
  );
}
