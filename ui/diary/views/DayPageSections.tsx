import { useState } from 'preact/hooks';
import { language, t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { openNote } from '../../notes/store';
import { carryOverTasks, pendingTasks } from '../daily';
import { dayKey, diaryTitleForDisplay, type Day } from '../lib/days';
import { dayPageMap } from '../pages';

// The day view's part about the day's page: unfinished tasks of the days
// before it, to carry over, and the same date in earlier years.

const SHOWN_TASKS = 6;

export function DayPageSections({ day }: { day: Day }) {
  const key = dayKey(day);
  // reading the pages keeps both lists in step with every page change
  const pages = dayPageMap.value;
  const tasks = pendingTasks(key);
  const [busy, setBusy] = useState(false);
  const past = [...pages.entries()]
    .filter(([k]) => k.slice(5) === key.slice(5) && k < key)
    .sort(([a], [b]) => (a < b ? 1 : -1));

  const carry = async () => {
    setBusy(true);
    try {
      const length = await carryOverTasks(key);
      notify(t('Перенесено справ: {length}', { length }));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      {tasks.length > 0 && (
        <section class="dy-carry" data-carry={tasks.length}>
          <h4 class="dy-sub">{t('Невиконане з попередніх днів · {length}', { length: tasks.length })}</h4>
          <ul class="dy-list">
            {tasks.slice(0, SHOWN_TASKS).map((task, i) => (
              <li key={i} class="dy-row">
                ☐ {task}
              </li>
            ))}
          </ul>
          <button type="button" class="btn" name="diary-carry" disabled={busy} onClick={() => void carry()}>
            {t('Перенести всі на цей день')}
          </button>
        </section>
      )}
      {past.length > 0 && (
        <section class="dy-past">
          <h4 class="dy-sub">{t('Цей день у минулому')}</h4>
          <ul class="dy-list">
            {past.map(([k, note]) => (
              <li key={k} class="dy-row">
                <button type="button" class="dy-link" onClick={() => openNote(note.id)}>
                  {diaryTitleForDisplay(note.title || k, language)}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </>
  );
}
