import { useEscape } from '../../base/views/useEscape';
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ComponentChildren, JSX } from 'preact';
import { confirm, prompt } from '../../base/dialogs';
import { language, t } from '../../base/i18n';
import { state } from '../../base/state';
import { displayTitle } from '../../format';
import { createFolder, ensureCollection } from '../../notes/folders';
import { DGROUPS_ROOT, PALETTE } from '../../notes/lib/folders';
import { openNote } from '../../notes/store';
import { requestNotifications } from '../../remind/notifications';
import { formatDay } from '../lib/calendar';
import { dayKey, parseDayKey, type Day } from '../lib/days';
import { describeRepeat } from '../lib/describe';
import {
  EMOJI_CHOICES,
  KIND_LABELS,
  REMIND_CHOICES,
  REPEAT_CHOICES,
  applyRepeatChoice,
  changeKind,
  finishDraft,
  readCount,
  readEvery,
  repeatChoiceOf,
  setAllDay,
  type Draft,
  type RepeatChoice,
} from '../lib/draft';
import { KIND_COLORS, KINDS, type DiaryEvent, type EventKind, type Repeat } from '../lib/events';
import { EventSymbol } from './Chip';
import { eventColour, findEvent, groups, linkedNote } from './data';
import { addEvent, deleteEvent, toggleDone, updateEvent } from './ops';
import { closeNotePicker, openNotePicker, pickerRequest } from './NotePicker';
import { TimeField } from './TimeField';
import { closeEventWindow, eventWindow, position, selectDay, setView } from './viewState';
import { DateField } from './DateField';

const UNITS: readonly { repeat: Repeat; label: string }[] = [
  { repeat: 'daily', label: 'дні' },
  { repeat: 'weekly', label: 'тижні' },
  { repeat: 'monthly', label: 'місяці' },
  { repeat: 'yearly', label: 'роки' },
];
const WEEKDAY_TOGGLES = ['пн', 'вт', 'ср', 'чт', 'пт', 'сб', 'нд'] as const;
const SWATCHES = [KIND_COLORS.event, KIND_COLORS.reminder, KIND_COLORS.task, KIND_COLORS.birthday, '#8F7BD6', '#D0524B', '#4AA39B', '#5E6672'];

const tr = { lang: language, t };

function remindLabel(e: Pick<DiaryEvent, 'remind' | 'start'>): string {
  if (e.remind === 0 && !e.start) return t('О 9:00');
  return t(REMIND_CHOICES.find((c) => c.value === e.remind)?.label ?? 'Без нагадування');
}

/** The event window: an event's view, and the editor for a new or an existing one. */
export function EventWindow() {
  const w = eventWindow.value;
  if (!w) return null;
  if (w.mode === 'new') return <Editor key={`new-${dayKey(w.day)}`} day={w.day} initial={{ kind: 'event', title: '', ...w.fields }} />;
  const found = findEvent(w.eventId);
  if (!found) {
    // deleted or gone elsewhere meanwhile
    queueMicrotask(closeEventWindow);
    return null;
  }
  const { event, page } = found;
  if (w.mode === 'edit') {
    const { id: _id, fired: _fired, changed: _changed, ...draft } = event;
    return <Editor key={`edit-${event.id}`} day={page.day} initial={draft} existing={{ event, day: page.day }} />;
  }
  return <EventView event={event} day={page.day} pageId={page.note.id} />;
}

function Shell({ title, children, onClose }: { title: string; children: ComponentChildren; onClose: () => void }) {
  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div class="app-window dy-win" role="dialog" aria-modal="true" aria-label={title}>
        {children}
      </div>
    </div>
  );
}

function EventView({ event, day, pageId }: { event: DiaryEvent; day: Day; pageId: string }) {
  useEscape(closeEventWindow);
  const group = event.group ? groups.value.find((g) => g.id === event.group) : undefined;
  const note = linkedNote(event);
  const remove = async () => {
    const n = event.repeat ? t(' Разом з усіма повторами.') : '';
    const ok = await confirm(t('Видалити «{title}»?{n}', { title: event.title, n }), { ok: t('Видалити'), danger: true });
    if (!ok) return;
    deleteEvent(day, event.id);
    closeEventWindow();
  };
  return (
    <Shell title={event.title} onClose={closeEventWindow}>
      <header class="dy-win-head" style={{ '--ec': eventColour(event) } as JSX.CSSProperties}>
        <EventSymbol event={event} size={18} />
        <h2>{event.title}</h2>
      </header>
      <dl class="dy-facts">
        {group && (
          <div>
            <dt>{t('Група')}</dt>
            <dd>
              <span class="dy-dot" style={{ background: eventColour(event) }} /> {group.name}
            </dd>
          </div>
        )}
        <div>
          <dt>{t('Дата')}</dt>
          <dd>{formatDay(day, language, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' })}</dd>
        </div>
        <div>
          <dt>{t('Час')}</dt>
          <dd data-event-time>{event.start ? (event.end ? `${event.start}–${event.end}` : event.start) : t('весь день')}</dd>
        </div>
        {event.remind !== undefined && (
          <div>
            <dt>{t('Нагадування')}</dt>
            <dd>{remindLabel(event)}</dd>
          </div>
        )}
        {event.repeat && (
          <div>
            <dt>{t('Повтор')}</dt>
            <dd>{describeRepeat(event, tr)}</dd>
          </div>
        )}
        {event.place && (
          <div>
            <dt>{t('Місце')}</dt>
            <dd>{event.place}</dd>
          </div>
        )}
        {event.desc && <p class="dy-desc">{event.desc}</p>}
      </dl>
      {note && note.id !== pageId && (
        <button
          type="button"
          class="btn"
          onClick={() => {
            closeEventWindow();
            setView('day');
            openNote(note.id);
          }}
        >
          {t('Відкрити нотатку «{noteTitle}»', { noteTitle: displayTitle(note, { translate: t }) })}
        </button>
      )}
      {event.kind === 'task' && (
        <label class="dy-check">
          <input type="checkbox" checked={!!event.done} onChange={() => toggleDone(day, event)} /> {t('Виконано')}
        </label>
      )}
      <footer class="dy-win-foot">
        <button type="button" class="btn btn-ghost btn-danger" onClick={() => void remove()}>
          {t('Видалити')}
        </button>
        <span />
        <button type="button" class="btn" onClick={closeEventWindow}>
          {t('Закрити')}
        </button>
        <button type="button" class="btn btn-primary" onClick={() => (eventWindow.value = { mode: 'edit', eventId: event.id })}>
          {t('Редагувати')}
        </button>
      </footer>
    </Shell>
  );
}

interface EditorProps {
  day: Day;
  initial: Draft;
  existing?: { event: DiaryEvent; day: Day };
}

async function newGroup(): Promise<string | undefined> {
  const name = (await prompt(t('Назва нової групи (наприклад, «Навчання»):')))?.trim();
  if (!name) return undefined;
  ensureCollection(DGROUPS_ROOT, t('Групи календаря'), null);
  const colour = PALETTE[groups.peek().length % PALETTE.length]!.light;
  const g = createFolder(name, DGROUPS_ROOT);
  if (!g) return undefined;
  ensureCollection(g.id, name, DGROUPS_ROOT, colour);
  return g.id;
}

function Editor({ day: startDay, initial, existing }: EditorProps) {
  const [d, setD] = useState<Draft>(initial);
  const [day, setDay] = useState<string>(dayKey(startDay));
  const [choice, setChoice] = useState<RepeatChoice>(repeatChoiceOf(initial));
  const [end, setEnd] = useState<'never' | 'until' | 'count'>(initial.until ? 'until' : initial.count ? 'count' : 'never');
  const titleRef = useRef<HTMLInputElement>(null);
  const latest = useRef({ d, day });
  latest.current = { d, day };

  useEffect(() => {
    if (!existing) {
      titleRef.current?.focus();
      titleRef.current?.select();
    }
  }, []);

  const back = () => (existing ? (eventWindow.value = { mode: 'view', eventId: existing.event.id }) : closeEventWindow());
  // While the note picker is open above, Escape is the picker's alone.
  const picking = pickerRequest.value !== null;
  useEscape(back, !picking);
  useEffect(() => closeNotePicker, []);

  const save = () => {
    const { d: cur, day: curDay } = latest.current;
    const done = finishDraft(cur);
    const target = parseDayKey(curDay);
    if (!done || !target) return;
    if (done.remind !== undefined) void requestNotifications();
    if (!existing) {
      addEvent(target, done);
      closeEventWindow();
      return;
    }
    const next: DiaryEvent = { ...done, id: existing.event.id, fired: existing.event.fired };
    // Saved on its (possibly new) day: a page that held it gives it up in the same change.
    updateEvent(target, next);
    eventWindow.value = { mode: 'view', eventId: next.id };
    if (position.peek().view === 'day') selectDay(target);
  };

  const set = (patch: Partial<Draft>) => setD((cur) => ({ ...cur, ...patch }));
  const unset = (...keys: (keyof Draft)[]) =>
    setD((cur) => {
      const out = { ...cur };
      for (const k of keys) delete out[k];
      return out;
    });
  const allDay = !d.start;
  const groupList = groups.value;
  const note = d.noteId ? state.notes.value.find((n) => n.id === d.noteId && n.deletedAt == null) : undefined;
  const chooseNote = () =>
    openNotePicker(t('Пов’язати нотатку з подією'), (noteId) =>
      setD((cur) => {
        if (cur.noteId === noteId) return cur;
        // the quoted lines belong to the note they came from
        const out = { ...cur, noteId };
        delete out.src;
        return out;
      }),
    );

  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      (document.activeElement as HTMLElement | null)?.blur?.();
      setTimeout(save, 0);
    }
  };

  return (
    <Shell title={existing ? t('Редагувати подію') : t('Нова подія')} onClose={back}>
      <form
        class="dy-editor"
        onKeyDown={onKey}
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <input
          ref={titleRef}
          class="input dy-title-input"
          name="event-title"
          aria-label={t('Назва')}
          placeholder={t('Назва: обід у ресторані')}
          value={d.title}
          onInput={(e) => set({ title: (e.currentTarget as HTMLInputElement).value })}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.ctrlKey) {
              e.preventDefault();
              save();
            }
          }}
        />
        <div class="dy-kinds" role="group" aria-label={t('Тип')}>
          {KINDS.map((k: EventKind) => (
            <button key={k} type="button" class="btn btn-small" aria-pressed={d.kind === k} onClick={() => setD((cur) => changeKind(cur, k))}>
              {t(KIND_LABELS[k])}
            </button>
          ))}
        </div>
        <div class="dy-row2">
          <label class="dy-field">
            <span>{t('День')}</span>
<DateField name="event-day" value={day} onChange={setDay} steppers />
          </label>
          <label class="dy-check">
            <input type="checkbox" name="event-allday" checked={allDay} onChange={(e) => setD((cur) => setAllDay(cur, (e.currentTarget as HTMLInputElement).checked))} />
            {t('Весь день')}
          </label>
        </div>
        {!allDay && (
          <div class="dy-row2">
            <TimeField label={t('Початок')} name="event-start" value={d.start ?? ''} onChange={(v) => (v ? set({ start: v }) : unset('start', 'end'))} />
            <TimeField label={t('Кінець')} name="event-end" value={d.end ?? ''} onChange={(v) => (v ? set({ end: v }) : unset('end'))} />
          </div>
        )}
        <div class="dy-row2">
          <label class="dy-field">
            <span>{t('Нагадування')}</span>
            <select
              class="input"
              name="event-remind"
              value={d.remind === undefined ? '' : String(d.remind)}
              onChange={(e) => {
                const v = (e.currentTarget as HTMLSelectElement).value;
                if (v === '') unset('remind');
                else set({ remind: Number(v) });
              }}
            >
              {REMIND_CHOICES.map((c) => (
                <option key={String(c.value)} value={c.value === undefined ? '' : String(c.value)}>
                  {c.value === 0 && allDay ? t('О 9:00') : t(c.label)}
                </option>
              ))}
            </select>
          </label>
          <label class="dy-field">
            <span>{t('Повтор')}</span>
            <select
              class="input"
              name="event-repeat"
              value={choice}
              onChange={(e) => {
                const c = (e.currentTarget as HTMLSelectElement).value as RepeatChoice;
                setChoice(c);
                setD((cur) => applyRepeatChoice(cur, c));
                if (c === 'none') setEnd('never');
              }}
            >
              {REPEAT_CHOICES.map((c) => (
                <option key={c.choice} value={c.choice}>
                  {t(c.label)}
                </option>
              ))}
            </select>
          </label>
        </div>
        {choice === 'custom' && d.repeat && (
          <div class="dy-custom">
            <div class="dy-row2">
              <label class="dy-field">
                <span>{t('Повторювати кожні')}</span>
                <input
                  class="input"
                  type="number"
                  min={1}
                  max={99}
                  name="event-every"
                  value={d.every ?? 1}
                  onInput={(e) => {
                    const v = readEvery((e.currentTarget as HTMLInputElement).value);
                    if (v) set({ every: v });
                    else unset('every');
                  }}
                />
              </label>
              <label class="dy-field">
                <span>{t('Одиниця')}</span>
                <select
                  class="input"
                  name="event-unit"
                  value={d.repeat}
                  onChange={(e) => {
                    const repeat = (e.currentTarget as HTMLSelectElement).value as Repeat;
                    setD((cur) => {
                      const out = { ...cur, repeat };
                      if (repeat !== 'weekly') delete out.weekdays;
                      return out;
                    });
                  }}
                >
                  {UNITS.map((u) => (
                    <option key={u.repeat} value={u.repeat}>
                      {t(u.label)}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            {d.repeat === 'weekly' && (
              <div class="dy-weekdays" role="group" aria-label={t('У дні тижня (без вибору: у той самий день)')}>
                <span>{t('У дні тижня (без вибору: у той самий день)')}</span>
                {WEEKDAY_TOGGLES.map((w, i) => {
                  const on = d.weekdays?.includes(i) ?? false;
                  return (
                    <button
                      key={w}
                      type="button"
                      class="btn btn-small"
                      aria-pressed={on}
                      onClick={() =>
                        setD((cur) => {
                          const days = new Set(cur.weekdays ?? []);
                          if (on) days.delete(i);
                          else days.add(i);
                          const out = { ...cur, weekdays: [...days].sort((a, b) => a - b) };
                          if (!out.weekdays.length) delete (out as Partial<Draft>).weekdays;
                          return out;
                        })
                      }
                    >
                      {t(w)}
                    </button>
                  );
                })}
              </div>
            )}
          </div>
        )}
        {d.repeat && (
          <div class="dy-row2">
            <label class="dy-field">
              <span>{t('Закінчення повтору')}</span>
              <select
                class="input"
                name="event-end-of-repeat"
                value={end}
                onChange={(e) => {
                  const v = (e.currentTarget as HTMLSelectElement).value as typeof end;
                  setEnd(v);
                  setD((cur) => {
                    const out = { ...cur };
                    if (v !== 'count') delete out.count;
                    if (v !== 'until') delete out.until;
                    if (v === 'count') out.count = out.count ?? 10;
                    return out;
                  });
                }}
              >
                <option value="never">{t('Ніколи')}</option>
                <option value="until">{t('До дати')}</option>
                <option value="count">{t('Після кількості разів')}</option>
              </select>
            </label>
            {end === 'until' && (
              <label class="dy-field">
                <span>{t('Повторювати до')}</span>
<DateField name="event-until" value={d.until ?? ''} onChange={(v) => (v ? set({ until: v }) : unset('until'))} allowEmpty />
              </label>
            )}
            {end === 'count' && (
              <label class="dy-field">
                <span>{t('Скільки разів')}</span>
                <input
                  class="input"
                  type="number"
                  min={2}
                  name="event-count"
                  value={d.count ?? 10}
                  onChange={(e) => set({ count: readCount((e.currentTarget as HTMLInputElement).value) })}
                />
                <small>{t('разів разом із першою')}</small>
              </label>
            )}
          </div>
        )}
        <label class="dy-field">
          <span>{t('Місце')}</span>
          <input class="input" name="event-place" placeholder={t('Ресторан «Лаванда»')} value={d.place ?? ''} onInput={(e) => set({ place: (e.currentTarget as HTMLInputElement).value })} />
        </label>
        <label class="dy-field">
          <span>{t('Опис')}</span>
          <textarea class="input" name="event-desc" rows={3} placeholder={t('Деталі події')} value={d.desc ?? ''} onInput={(e) => set({ desc: (e.currentTarget as HTMLTextAreaElement).value })} />
        </label>
        <div class="dy-row2">
          <label class="dy-field">
            <span>{t('Група')}</span>
            <select
              class="input"
              name="event-group"
              value={d.group ?? ''}
              onChange={async (e) => {
                const v = (e.currentTarget as HTMLSelectElement).value;
                if (v === '__new') {
                  const id = await newGroup();
                  if (id) set({ group: id });
                  else (e.target as HTMLSelectElement).value = d.group ?? '';
                } else if (v) set({ group: v });
                else unset('group');
              }}
            >
              <option value="">{t('Без групи')}</option>
              {groupList.map((g) => (
                <option key={g.id} value={g.id}>
                  {g.name}
                </option>
              ))}
              <option value="__new">{t('Нова')}</option>
            </select>
          </label>
          <div class="dy-field">
            <span>{t('Нотатка')}</span>
            {note ? (
              <span class="dy-linked">
                {displayTitle(note, { translate: t })}
                <button type="button" class="btn btn-small btn-ghost" onClick={() => unset('noteId', 'src')}>
                  {t('Відв’язати')}
                </button>
              </span>
            ) : (
              <button type="button" class="btn btn-small" name="event-choose-note" onClick={chooseNote}>
                {t('Обрати нотатку…')}
              </button>
            )}
          </div>
        </div>
        <div class="dy-emojis" role="group" aria-label={t('Значок')}>
          {EMOJI_CHOICES.map((em) => (
            <button key={em} type="button" class="dy-emoji" aria-pressed={d.emoji === em} onClick={() => (d.emoji === em ? unset('emoji') : set({ emoji: em }))}>
              {em}
            </button>
          ))}
          <input
            class="input dy-emoji-free"
            name="event-emoji"
            aria-label={t('Свій значок')}
            value={d.emoji && !(EMOJI_CHOICES as readonly string[]).includes(d.emoji) ? d.emoji : ''}
            onInput={(e) => {
              const v = (e.currentTarget as HTMLInputElement).value.trim();
              if (v) set({ emoji: v });
              else unset('emoji');
            }}
          />
        </div>
        {!d.group && (
          <div class="dy-swatches" role="group" aria-label={t('Колір')}>
            {SWATCHES.map((c) => (
              <button key={c} type="button" class="dy-swatch" style={{ background: c }} aria-label={c} aria-pressed={(d.color ?? KIND_COLORS[d.kind]).toUpperCase() === c.toUpperCase()} onClick={() => set({ color: c })} />
            ))}
          </div>
        )}
        <footer class="dy-win-foot">
          <span />
          <button type="button" class="btn" onClick={back}>
            {t('Скасувати')}
          </button>
          <button type="submit" class="btn btn-primary" disabled={!d.title.trim()}>
            {t('Зберегти')}
          </button>
        </footer>
      </form>
    </Shell>
  );
}

