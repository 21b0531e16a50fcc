import { t } from '../../base/i18n';
import { state } from '../../base/state';
import { Switch } from '../../base/views/Switch';
import type { Note } from '../../base/lib/records';
import { readConnection, syncRunning, syncStatus } from '../connection';
import { setNoteSynced } from '../engine';
import { noteSyncState } from '../lib/status';

// The note details block: where the note stands with the server, and the
// switch that keeps it on this device only.

export function noteSyncLabel(note: Note) {
  const c = readConnection();
  return noteSyncState(note, syncStatus.value, c?.pushed ?? 0, syncRunning.value, t, c?.refused?.[note.id]);
}

export function NoteSyncSection({ note }: { note?: Note }) {
  const n = note ?? state.notes.value.find((x) => x.id === state.selectedId.value);
  if (!n) return null;
  const s = noteSyncLabel(n);
  const localOnly = n.meta?.localOnly === true;
  return (
    <section class="details-sync" data-sync-state={s.kind}>
      <div class="details-row">
        <span class={`sync-dot sync-${s.kind}`} aria-hidden="true" />
        <span>{s.label}</span>
      </div>
      <Switch label={t('Синхронізувати з сервером')} on={!localOnly} disabled={n.deletedAt !== null} onChange={(on: boolean) => void setNoteSynced(n.id, on)} />
      {localOnly && (
        <p class="set-hint">
          {t('Нотатка не надсилається на сервер і не оновлюється з нього. Копія, яка вже була на сервері й на інших пристроях, там лишається, але більше не змінюється.')}
        </p>
      )}
    </section>
  );
}
