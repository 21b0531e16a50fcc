import { useEffect } from 'preact/hooks';
import type { JSX } from 'preact';
import { language, t } from '../../base/i18n';
import { alert, choice } from '../../base/dialogs';
import { points } from '../../base/modules';
import { state } from '../../base/state';
import { exportMonthBook, type BookFormat } from '../daily';
import { Icon } from '../../base/views/Icon';
import { displayTitle } from '../../format';
import { openNote } from '../../notes/store';
import { WEEKDAYS_SHORT, atToday, fitChips, formatDay, monthGrid, periodTitle, sameDay, sameMonth, step, timeRange, viewRange, weekOf, type CalendarView } from '../lib/calendar';
import { dayKey, type Day } from '../lib/days';
import type { Occurrence } from '../lib/occurrences';
import { Chip, dragProps, dropProps, EventSymbol, tooltipOf } from './Chip';
import { dayPages, eventColour, linkedNote, occurrencesIn, today } from './data';
import { DayView } from './DayView';
import { openEventView, openNewEvent, position, selectDay, setView, syncWide } from './viewState';
import '../diary.css';

const VIEWS: readonly { view: CalendarView; label: string }[] = [
  { view: 'day', label: 'День' },
  { view: 'week', label: 'Тиждень' },
  { view: 'month', label: 'Місяць' },
];

/** The month book of a day's month, in the format the user picks. */
async function monthBookOf(day: Day): Promise<void> {
  const name = formatDay(day, language, { month: 'long', year: 'numeric' });
  const format = await choice<BookFormat>(t('Книга місяця: {name}', { name }), [
    { value: 'md', label: 'Markdown (.md)' },
    { value: 'docx', label: 'Word (.docx)' },
    { value: 'txt', label: t('Текст (.txt)') },
  ]);
  if (!format) return;
  try {
    await exportMonthBook(day.y, day.m, format);
  } catch (err) {
    await alert(err instanceof Error ? err.message : String(err));
  }
}

/** The diary tool: the header and the chosen view. */
export function DiaryTool() {
  const p = position.value;
  const now = today();
  useEffect(() => {
    syncWide();
    return () => {
      if (state.tool.peek() !== 'diary') state.toolWide.value = false;
    };
  }, [p.view]);

  return (
    <div class={`dy is-${p.view}`} data-diary-view={p.view}>
      <header class="dy-head">
        <div class="dy-tabs" role="group" aria-label={t('Вигляд')}>
          {VIEWS.map((v) => (
            <button key={v.view} type="button" class="btn btn-small" aria-pressed={p.view === v.view} onClick={() => setView(v.view)}>
              {t(v.label)}
            </button>
          ))}
        </div>
        <div class="dy-nav">
          <button type="button" class="icon-btn" aria-label={t('Назад')} title={t('Назад')} onClick={() => (position.value = step(p, -1))}>
            ‹
          </button>
          <h2 class="dy-period" aria-live="polite">
            {periodTitle(p, language)}
          </h2>
          <button type="button" class="icon-btn" aria-label={t('Вперед')} title={t('Вперед')} onClick={() => (position.value = step(p, 1))}>
            ›
          </button>
        </div>
        <button type="button" class="btn btn-small" disabled={atToday(p, now)} onClick={() => selectDay(now)}>
          {t('Сьогодні')}
        </button>
        {p.view === 'month' && points.fileActions.value.exportNote && (
          <button type="button" class="btn btn-small" title={t('Книга місяця: усі дні в одному файлі')} onClick={() => void monthBookOf(p.day)}>
            {t('Експорт')}
          </button>
        )}
        <button type="button" class="btn btn-small btn-primary dy-new" onClick={() => openNewEvent(p.day)}>
          <Icon name="plus" size={14} />
          {t('Подія')}
        </button>
      </header>
      {p.view === 'month' ? <MonthView /> : p.view === 'week' ? <WeekView /> : <DayView />}
    </div>
  );
}

function MonthView() {
  const p = position.value;
  const now = today();
  const range = viewRange(p);
  const occ = occurrencesIn(range.from, range.to);
  const pages = dayPages.value;
  const open = (d: Day) => {
    selectDay(d);
    setView('day');
  };
  return (
    <div class="dy-month" role="grid" aria-label={periodTitle(p, language)}>
      {WEEKDAYS_SHORT.map((w) => (
        <div key={w} class="dy-wd" role="columnheader">
          {t(w)}
        </div>
      ))}
      {monthGrid(p.day).map((d) => {
        const key = dayKey(d);
        const list = occ.get(key) ?? [];
        const { shown, more } = fitChips(list, 3);
        const page = pages.get(key);
        const attached = page?.diary.attached.length ?? 0;
        const cls = ['dy-cell', sameMonth(d, p.day) ? '' : 'is-outside', sameDay(d, now) ? 'is-today' : '', sameDay(d, p.day) ? 'is-selected' : ''].join(' ');
        return (
          <div
            key={key}
            class={cls}
            role="gridcell"
            tabIndex={0}
            data-day={key}
            aria-selected={sameDay(d, p.day)}
            onClick={() => open(d)}
            onDblClick={() => openNewEvent(d)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && e.target === e.currentTarget) open(d);
            }}
            {...dropProps(d)}
          >
            <div class="dy-cell-head">
              <span class="dy-num">{d.d}</span>
              {page && <span class="dy-has-page" title={t('Є запис дня')} aria-label={t('Є запис дня')} />}
              {attached > 0 && <span class="dy-attached">📎{attached}</span>}
            </div>
            {shown.map((o) => (
              <Chip key={o.event.id} o={o} />
            ))}
            {more > 0 && <span class="dy-more">{t('+{n} ще', { n: more })}</span>}
          </div>
        );
      })}
    </div>
  );
}

function WeekCard({ o }: { o: Occurrence }) {
  const e = o.event;
  const note = linkedNote(e);
  return (
    <div
      class={`dy-card ${e.done ? 'is-done' : ''}`}
      style={{ '--ec': eventColour(e) } as JSX.CSSProperties}
      role="button"
      tabIndex={0}
      title={tooltipOf(e)}
      data-event={e.id}
      {...dragProps(o)}
      onClick={() => openEventView(e.id)}
      onKeyDown={(ev) => ev.key === 'Enter' && ev.target === ev.currentTarget && openEventView(e.id)}
    >
      <div class="dy-card-top">
        <EventSymbol event={e} />
        <span class="dy-card-time">{e.start ? timeRange(e) : t('весь день')}</span>
        {e.repeat && <span class="dy-rep">↻</span>}
      </div>
      <div class="dy-card-title">{e.title}</div>
      {e.place && <div class="dy-card-place">{e.place}</div>}
      {note && note.id !== o.pageId && (
        <button
          type="button"
          class="btn btn-small dy-card-note"
          onClick={(ev) => {
            ev.stopPropagation();
            openNote(note.id);
          }}
        >
          {displayTitle(note, { translate: t })}
        </button>
      )}
    </div>
  );
}

function WeekView() {
  const p = position.value;
  const now = today();
  const days = weekOf(p.day);
  const occ = occurrencesIn(days[0]!, days[6]!);
  const pages = dayPages.value;
  const notes = state.notes.value;
  return (
    <div class="dy-week">
      {days.map((d, i) => {
        const key = dayKey(d);
        const attached = (pages.get(key)?.diary.attached ?? []).map((id) => notes.find((n) => n.id === id && n.deletedAt == null)).filter((n) => !!n);
        return (
          <section key={key} class={`dy-col ${sameDay(d, now) ? 'is-today' : ''}`} data-day={key} aria-label={formatDay(d, language, { weekday: 'long', day: 'numeric', month: 'long' })} {...dropProps(d)}>
            <button
              type="button"
              class="dy-col-head"
              onClick={() => {
                selectDay(d);
                setView('day');
              }}
            >
              <span>{t(WEEKDAYS_SHORT[i]!)}</span> <strong>{d.d}</strong>
            </button>
            {(occ.get(key) ?? []).map((o) => (
              <WeekCard key={o.event.id} o={o} />
            ))}
            {attached.map((n) => (
              <button key={n!.id} type="button" class="dy-att" onClick={() => openNote(n!.id)}>
                📎 {displayTitle(n!, { translate: t })}
              </button>
            ))}
            <button type="button" class="btn btn-small btn-ghost dy-add" onClick={() => openNewEvent(d)}>
              {t('Додати подію')}
            </button>
          </section>
        );
      })}
    </div>
  );
}
