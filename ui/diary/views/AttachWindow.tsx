import { useEscape } from '../../base/views/useEscape';
import { signal } from '@preact/signals';
import { useEffect, useState } from 'preact/hooks';
import { locale, t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { state } from '../../base/state';
import { displayTitle } from '../../editor/titles';
import { addDays, dayKey, localDay, parseDayKey } from '../lib/days';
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
  const [typed, setTyped] = useState(day);

  useEffect(() => {
    if (!id) return;
    const today = dayKey(localDay(new Date()));
    setDay(today);
    setTyped(today);
  }, [id]);
  useEscape(close, !!id);

  if (!id) return null;
  if (!note) {
    close();
    return null;
  }
  const shift = (n: number) => {
    const next = dayKey(addDays(parseDayKey(day)!, n));
    setDay(next);
    setTyped(next);
  };
  // an impossible date goes back to the last good one
  const commit = (v: string) => {
    if (parseDayKey(v)) {
      setDay(v);
      setTyped(v);
    } else setTyped(day);
  };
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
          <button type="button" class="btn" aria-label={t('Попередній день')} onClick={() => shift(-1)}>
            ‹
          </button>
          <input
            class="input"
            type="date"
            name="attach-day"
            value={typed}
            onInput={(e) => setTyped((e.currentTarget as HTMLInputElement).value)}
            onBlur={(e) => commit((e.currentTarget as HTMLInputElement).value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                commit((e.currentTarget as HTMLInputElement).value);
              }
            }}
          />
          <button type="button" class="btn" aria-label={t('Наступний день')} onClick={() => shift(1)}>
            ›
          </button>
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
