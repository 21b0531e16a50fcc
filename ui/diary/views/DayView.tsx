import { useEffect, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { language, t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { state } from '../../base/state';
import { displayTitle } from '../../format';
import { openNote, selectNote } from '../../notes/store';
import { WEEKDAYS_SHORT, dayDots, formatDay, monthGrid, sameDay, sameMonth, timeRange } from '../lib/calendar';
import { addDays, dayKey, parseDayKey, type Day } from '../lib/days';
import { parseQuickEvent } from '../lib/quick';
import { attachToDay, detachFromDay } from '../pages';
import { EventSymbol, dragProps, dropProps } from './Chip';
import { DayPageSections } from './DayPageSections';
import { openNotePicker } from './NotePicker';
import { dayPages, eventColour, linkedNote, occurrencesIn, today } from './data';
import { addEvent, ensureDayPage, toggleDone } from './ops';
import { openEventView, openNewEvent, position, selectDay, soonDays } from './viewState';

function SmallCalendar() {
  const p = position.value;
  const now = today();
  const grid = monthGrid(p.month);
  const occ = occurrencesIn(grid[0]!, grid[41]!);
  return (
    <div class="dy-mini" role="grid" aria-label={formatDay(p.month, language, { month: 'long', year: 'numeric' })}>
      {WEEKDAYS_SHORT.map((w) => (
        <div key={w} class="dy-wd" role="columnheader">
          {t(w)}
        </div>
      ))}
      {grid.map((d) => {
        const key = dayKey(d);
        const dots = dayDots((occ.get(key) ?? []).map((o) => o.event), eventColour);
        const cls = ['dy-mini-day', sameMonth(d, p.month) ? '' : 'is-outside', sameDay(d, now) ? 'is-today' : '', sameDay(d, p.day) ? 'is-selected' : ''].join(' ');
        return (
          <button key={key} type="button" role="gridcell" class={cls} data-day={key} aria-selected={sameDay(d, p.day)} onClick={() => selectDay(d)} {...dropProps(d)}>
            <span>{d.d}</span>
            <span class="dy-dots">
              {dots.map((x, i) => (
                <i key={i} class={x.allDay ? 'is-allday' : ''} style={{ background: x.color }} />
              ))}
            </span>
          </button>
        );
      })}
    </div>
  );
}

function soonSpan(n: number): string {
  if (n === 1) return t('сьогодні');
  if (n === 2) return t('сьогодні й завтра');
  return t('{soonDays} днів', { soonDays: n });
}

/** The small calendar and the selected day's panel, with its page open beside. */
export function DayView() {
  const p = position.value;
  const day = p.day;
  const key = dayKey(day);
  const now = today();
  const page = dayPages.value.get(key);
  const phone = state.phone.value;
  const list = occurrencesIn(day, day).get(key) ?? [];
  const [quick, setQuick] = useState('');

  // On a computer the shown day's page sits in the editor beside the tool.
  const pageId = page?.note.id ?? null;
  useEffect(() => {
    if (state.phone.peek()) return;
    if (pageId) {
      if (state.selectedId.peek() !== pageId) selectNote(pageId);
    } else if (state.selectedId.peek() !== null) state.selectedId.value = null;
  }, [pageId, key]);

  const addQuick = () => {
    const parsed = parseQuickEvent(quick);
    if (!parsed) return;
    addEvent(day, parsed);
    setQuick('');
  };

  // Upcoming: from today over the span, done tasks left out, not the selected day.
  const span = soonDays();
  const soon = [...occurrencesIn(now, addDays(now, span - 1)).values()]
    .flat()
    .filter((o) => !(o.event.kind === 'task' && o.event.done))
    .slice(0, 30)
    .filter((o) => o.iso !== key)
    .slice(0, 8);

  const notes = state.notes.value;
  const attached = (page?.diary.attached ?? []).map((id) => notes.find((n) => n.id === id && n.deletedAt == null)).filter((n) => !!n);

  return (
    <div class="dy-dayview">
      <SmallCalendar />
      <section class="dy-panel" aria-label={formatDay(day, language, { weekday: 'long', day: 'numeric', month: 'long' })} {...dropProps(day)}>
        <div class="dy-panel-head">
          <h3 class="dy-day-title">{formatDay(day, language, { weekday: 'long', day: 'numeric', month: 'long' })}</h3>
          {!sameDay(day, now) && (
            <button type="button" class="btn btn-small btn-ghost" onClick={() => selectDay(now)}>
              {t('↩ Сьогодні')}
            </button>
          )}
        </div>
        <form
          class="dy-quick"
          onSubmit={(e) => {
            e.preventDefault();
            addQuick();
          }}
        >
          <input
            class="input"
            name="diary-quick"
            placeholder={t('14:00 обід у ресторані')}
            aria-label={t('14:00 обід у ресторані')}
            value={quick}
            onInput={(e) => setQuick((e.currentTarget as HTMLInputElement).value)}
          />
          <button type="button" class="btn btn-small" title={t('Подія з параметрами')} onClick={() => openNewEvent(day, parseQuickEvent(quick) ?? {})}>
            {t('З параметрами')}
          </button>
        </form>
        <p class="dy-legend">
          {t('Розклад ·')} <span class="dy-leg-timed">{t('на час')}</span> <span class="dy-leg-allday">{t('на весь день · колір = група')}</span>
        </p>
        {list.length ? (
          <ul class="dy-list">
            {list.map((o) => {
              const e = o.event;
              const note = linkedNote(e);
              return (
                <li
                  key={e.id}
                  class={`dy-row ${e.done ? 'is-done' : ''}`}
                  style={{ '--ec': eventColour(e) } as JSX.CSSProperties}
                  data-event={e.id}
                  {...dragProps(o)}
                  onClick={() => openEventView(e.id)}
                >
                  {e.kind === 'task' ? (
                    <input
                      type="checkbox"
                      aria-label={t('Виконано')}
                      checked={!!e.done}
                      onClick={(ev) => ev.stopPropagation()}
                      onChange={() => {
                        const d = parseDayKey(o.sourceIso);
                        if (d) toggleDone(d, e);
                      }}
                    />
                  ) : (
                    <EventSymbol event={e} />
                  )}
                  <div class="dy-row-main">
                    <div class="dy-row-title">
                      {e.title}
                      {e.repeat && ' ↻'}
                      {e.remind !== undefined && ' 🔔'}
                    </div>
                    <div class="dy-row-sub">
                      {e.start ? timeRange(e) : t('весь день')}
                      {e.place ? ` · ${e.place}` : ''}
                    </div>
                  </div>
                  {note && note.id !== o.pageId && (
                    <button
                      type="button"
                      class="btn btn-small"
                      onClick={(ev) => {
                        ev.stopPropagation();
                        openNote(note.id);
                      }}
                    >
                      {t('Відкрити «{noteTitle}»', { noteTitle: displayTitle(note, { translate: t }) })}
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
        ) : (
          <p class="dy-empty">{t('На цей день подій немає.')}</p>
        )}

        <DayPageSections day={day} />

        <h4 class="dy-sub">
          {t('Прикріплені нотатки')}
          {attached.length ? ` · ${attached.length}` : ''}
        </h4>
        <ul class="dy-list">
          {attached.map((n) => (
            <li key={n!.id} class="dy-row">
              <button type="button" class="dy-link" onClick={() => openNote(n!.id)}>
                📎 {displayTitle(n!, { translate: t })}
              </button>
              {page && (
                <button type="button" class="btn btn-ghost" name="diary-detach" onClick={() => void detachFromDay(page.note.id, n!.id)}>
                  {t('Відкріпити')}
                </button>
              )}
            </li>
          ))}
        </ul>
        <button
          type="button"
          class="btn btn-small"
          name="diary-attach-note"
          onClick={() =>
            openNotePicker(t('Прикріпити нотатку'), (noteId) =>
              // the page is made on the way when the day has none yet
              void attachToDay(key, noteId).then(() => notify(t('Нотатку прикріплено до дня'))),
            )
          }
        >
          {t('Прикріпити нотатку…')}
        </button>

        <h4 class="dy-sub">
          {t('Найближчі події')} · {soonSpan(span)}
        </h4>
        {soon.length ? (
          <ul class="dy-list">
            {soon.map((o) => {
              const d = parseDayKey(o.iso)!;
              return (
                <li key={o.iso + o.event.id} class="dy-row dy-soon" onClick={() => selectDay(d)}>
                  <span class="dy-soon-date">{formatDay(d, language, { weekday: 'short', day: 'numeric', month: 'short' })}</span>
                  <EventSymbol event={o.event} />
                  <span>{o.event.title}</span>
                  {o.event.start && <span class="dy-soon-time">{o.event.start}</span>}
                </li>
              );
            })}
          </ul>
        ) : (
          <p class="dy-empty">{t('Інших подій на цей час немає.')}</p>
        )}

        <div class="dy-page-btn">
          {page ? (
            <button type="button" class="btn" onClick={() => (phone ? openNote(page.note.id) : selectNote(page.note.id))}>
              {phone ? t('Відкрити сторінку на весь екран') : t('Запис дня відкрито поруч')}
            </button>
          ) : (
            <button
              type="button"
              class="btn"
              onClick={() =>
                void ensureDayPage(day).then((id) => {
                  if (phone) openNote(id);
                  else selectNote(id);
                })
              }
            >
              {t('Створити запис дня')}
            </button>
          )}
        </div>
      </section>
    </div>
  );
}
