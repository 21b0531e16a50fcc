import { signal } from '@preact/signals';
import { useEffect, useState } from 'preact/hooks';
import { locale, t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { state } from '../../base/state';
import { Icon } from '../../base/views/Icon';
import { fieldsFor, HOUR_MS, quickChoices, reminderOf, shortDateTime, timeFromFields, windowStatus } from '../lib/schedule';
import { requestNotifications } from '../notifications';
import { setNoteReminder } from '../reminders';
import './remind.css';

// The reminder window of one note: quick choices, a custom date and time, and
// removal. It closes with Escape, Close, a save or a removal.

export const reminderFor = signal<string | null>(null);

export function openReminderWindow(noteId: string): void {
  reminderFor.value = noteId;
}

const close = () => (reminderFor.value = null);

/** Saves a chosen time: it must lie ahead; permission is asked for on the way. */
export async function saveReminderTime(noteId: string, at: number | null): Promise<boolean> {
  if (at === null || at <= Date.now()) {
    notify(t('Виберіть час у майбутньому'));
    return false;
  }
  const granted = await requestNotifications();
  setNoteReminder(noteId, at);
  const dateTime = shortDateTime(at, Date.now(), locale, t);
  notify(
    granted
      ? t('Нагадаю {dateTime}', { dateTime })
      : t("Нагадування збережено на {dateTime}. Системні сповіщення вимкнені, тож воно з'явиться лише у застосунку", { dateTime }),
  );
  return true;
}

export function ReminderWindow() {
  const id = reminderFor.value;
  // reading the list keeps the status line in step with the note
  const note = id ? state.notes.value.find((n) => n.id === id) : undefined;
  const r = note ? reminderOf(note) : null;
  const [now, setNow] = useState(Date.now());
  const start = fieldsFor(r && !r.fired ? r.at : now + HOUR_MS);
  const [date, setDate] = useState(start.date);
  const [time, setTime] = useState(start.time);

  useEffect(() => {
    if (!id) return;
    const n = Date.now();
    setNow(n);
    const cur = note ? reminderOf(note) : null;
    const f = fieldsFor(cur && !cur.fired ? cur.at : n + HOUR_MS);
    setDate(f.date);
    setTime(f.time);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented) {
        e.preventDefault();
        close();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [id]);

  if (!id) return null;
  if (!note) {
    close();
    return null;
  }
  const choose = async (at: number | null) => {
    if (await saveReminderTime(note.id, at)) close();
  };
  const title = note.title.trim();

  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div class="app-window rm-win" role="dialog" aria-modal="true" aria-labelledby="rm-title">
        <header class="rm-head">
          <h2 id="rm-title">{t('Нагадування')}</h2>
          <button type="button" class="icon-btn" aria-label={t('Закрити')} onClick={close}>
            <Icon name="close" />
          </button>
        </header>
        <p class="rm-status" data-remind-status>
          {windowStatus(r, title, now, locale, t)}
        </p>
        <div class="rm-quick">
          {quickChoices(now).map((c) => (
            <button key={c.label} type="button" class="btn" onClick={() => void choose(c.at)}>
              {t(c.label)}
            </button>
          ))}
        </div>
        <div class="set-label">{t('Свій час')}</div>
        <div class="rm-custom">
          <label>
            {t('Дата нагадування')}
            <input class="input" type="date" name="remind-date" value={date} onInput={(e) => setDate((e.currentTarget as HTMLInputElement).value)} />
          </label>
          <label>
            {t('Час нагадування')}
            <input class="input" type="time" name="remind-time" value={time} onInput={(e) => setTime((e.currentTarget as HTMLInputElement).value)} />
          </label>
          <button type="button" class="btn btn-primary" onClick={() => void choose(timeFromFields(date, time))}>
            {t('Зберегти')}
          </button>
        </div>
        <footer class="rm-foot">
          {r ? (
            <button
              type="button"
              class="btn btn-ghost"
              onClick={() => {
                setNoteReminder(note.id, null);
                close();
              }}
            >
              {t('Прибрати нагадування')}
            </button>
          ) : (
            <span />
          )}
          <button type="button" class="btn" onClick={close}>
            {t('Закрити')}
          </button>
        </footer>
      </div>
    </div>
  );
}
