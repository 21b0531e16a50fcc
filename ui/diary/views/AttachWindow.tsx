import { useEscape } from '../../base/views/useEscape';
import { DateField } from './DateField';
import { signal } from '@preact/signals';
import { useEffect, useState } from 'preact/hooks';
import { locale, t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { state } from '../../base/state';
import { displayTitle } from '../../editor/titles';
import { dayKey, localDay, parseDayKey } from '../lib/days';
import { attachToDay } from '../pages';
import './pages.css';

// "Attach to a day": a note joins a day's page, listed there under the
// attached notes. Opened from the note's menu.

export const attachFor = signal<string | null>(null);

export function openAttachWindow(noteId: string): void {
  attachFor.value = noteId;
}

const close = () => (attachFor.value = null);

export function AttachWindow() {
  const id = attachFor.value;
  const note = id ? state.notes.value.find((n) => n.id === id) : undefined;
  const [day, setDay] = useState(dayKey(localDay(new Date())));

  useEffect(() => {
    if (!id) return;
    const today = dayKey(localDay(new Date()));
    setDay(today);
  }, [id]);
  useEscape(close, !!id);

  if (!id) return null;
  if (!note) {
    close();
    return null;
  }
  const attach = async () => {
    const d = parseDayKey(day)!;
    await attachToDay(day, note.id);
    close();
    notify(t('Прикріплено до {toLocaleDateString}', { toLocaleDateString: new Date(d.y, d.m - 1, d.d).toLocaleDateString(locale) }));
  };

  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div class="app-window dy-attach" role="dialog" aria-modal="true" aria-labelledby="dy-attach-title">
        <h2 id="dy-attach-title">{t('Прикріпити до дня')}</h2>
        <p>«{displayTitle(note)}»</p>
        <div class="dy-attach-day">
          <DateField name="attach-day" value={day} onChange={setDay} steppers label={t('День')} />
        </div>
        <footer class="dy-attach-foot">
          <button type="button" class="btn" onClick={close}>
            {t('Скасувати')}
          </button>
          <button type="button" class="btn btn-primary" name="attach-ok" onClick={() => void attach()}>
            {t('Прикріпити')}
          </button>
        </footer>
      </div>
    </div>
  );
}
