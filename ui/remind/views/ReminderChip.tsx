import { signal } from '@preact/signals';
import { useEffect } from 'preact/hooks';
import { locale, t } from '../../base/i18n';
import { state } from '../../base/state';
import { Icon } from '../../base/views/Icon';
import type { Note } from '../../base/lib/records';
import { chipText, reminderOf } from '../lib/schedule';
import { openReminderWindow } from './ReminderWindow';

// The open note's reminder chip. Its clock moves every 20 s while it shows.

const CLOCK_MS = 20_000;
const clock = signal(Date.now());

export function ReminderChip({ note }: { note: Note }) {
  const r = reminderOf(note);
  const shown = state.remindChip.value && r !== null;
  useEffect(() => {
    if (!shown) return;
    clock.value = Date.now();
    const timer = setInterval(() => (clock.value = Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, [shown]);
  if (!shown || !r) return null;
  const trashed = note.deletedAt != null;
  return (
    <button
      type="button"
      class={`np-chip np-remind ${r.fired ? 'is-fired' : ''}`}
      title={t('Змінити нагадування')}
      aria-label={t('Змінити нагадування')}
      disabled={trashed}
      onClick={() => openReminderWindow(note.id)}
    >
      <Icon name="bell" size={12} />
      <span data-remind-chip>{chipText(r, clock.value, state.remindCountdown.value, locale, t)}</span>
    </button>
  );
}
