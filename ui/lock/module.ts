import { effect, untracked } from '@preact/signals';
import { confirm } from '../base/dialogs';
import { t } from '../base/i18n';
import { points, type NoteActionItem } from '../base/modules';
import { notify } from '../base/notices';
import { contribute } from '../base/points';
import { state, type MenuItem } from '../base/state';
import type { Note } from '../base/lib/records';
import { beforeFlush } from '../notes/database';
import { noteLock } from '../notes/locked';
import { openNote } from '../notes/store';
import { openMenu } from '../notes/views/Menu';
import { flushLocked, isLocked, isUnlocked, lockedTyped, refreshAll, relockNote, removeLock, saveLockedText, unlockedText } from './unlocked';
import { LockDialog, openLockDialog } from './views/LockDialog';
import { UnlockForm } from './views/UnlockForm';

// The password lock of single notes. It belongs to the notes core rather than
// to a module that can be switched off: a locked note must always be
// readable with its password. It plugs into the pane (the unlock form and the
// readable text), the store's flushes (pending encryptions are written
// before every flush, page hide and close included), the note menu and the
// title bar, for the whole life of the page.

async function removeLockAsked(id: string): Promise<void> {
  const ok = await confirm(t('Зняти пароль? Текст знову зберігатиметься без шифрування.'), { ok: t('Зняти пароль'), danger: true });
  if (ok && (await removeLock(id))) notify(t('Пароль знято'));
}

function unlockForm(id: string): void {
  openNote(id);
  // the form takes the caret once the pane shows it
  setTimeout(() => document.querySelector<HTMLInputElement>('.lock-form input[type="password"]')?.focus(), 0);
}

const ACTIONS: NoteActionItem[] = [
  { id: 'lock', label: 'Захистити паролем…', when: (n) => !isLocked(n), run: (n) => openLockDialog(n.id) },
  { id: 'unlock', label: 'Розблокувати…', when: (n) => isLocked(n) && !isUnlocked(n.id), run: (n) => unlockForm(n.id) },
  { id: 'relock', label: 'Заблокувати знову', when: (n) => isLocked(n) && isUnlocked(n.id), run: (n) => relockNote(n.id) },
  { id: 'remove-lock', label: 'Зняти пароль', when: (n) => isLocked(n) && isUnlocked(n.id), run: (n) => removeLockAsked(n.id) },
];

/** The lock's entries for a locked note, as a menu of their own (the title bar's button). */
function lockMenu(note: Note): MenuItem[] {
  return ACTIONS.filter((a) => a.id !== 'lock' && (!a.when || a.when(note))).map((a) => ({ label: t(a.label), action: () => a.run(note) }));
}

function trashed(n: Note): boolean {
  return n.deletedAt != null;
}

export function startNoteLock(): () => void {
  const stops = [
    contribute(noteLock, { plainText: unlockedText, save: saveLockedText, typed: lockedTyped, form: UnlockForm }),
    contribute(beforeFlush, flushLocked),
    contribute(points.overlays, { id: 'lock-dialog', module: 'lock', view: LockDialog }),
    ...ACTIONS.map((a) => contribute(points.noteActions, { ...a, module: 'lock', when: (n: Note) => !trashed(n) && (!a.when || a.when(n)) })),
    contribute(points.titleButtons, {
      id: 'lock',
      module: 'lock',
      label: 'Пароль нотатки',
      icon: 'lock',
      order: 40,
      when: (n: Note) => !trashed(n),
      pressed: (n: Note) => isLocked(n),
      run: (n: Note, anchor: HTMLElement) => {
        if (!isLocked(n)) {
          openLockDialog(n.id);
          return;
        }
        const r = anchor.getBoundingClientRect();
        openMenu(r.left, r.bottom + 4, lockMenu(n));
      },
    }),
    // A newer envelope from elsewhere is opened with the key in hand, or locks the note here.
    effect(() => {
      void state.notes.value;
      untracked(refreshAll);
    }),
  ];
  return () => {
    for (const stop of stops) stop();
  };
}

startNoteLock();
