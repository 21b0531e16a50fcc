import { describe, expect, it } from 'vitest';
import { newNote } from '../../base/lib/records';
import {
  chipText,
  countdownText,
  dueNotes,
  metaWithReminder,
  notificationBody,
  quickChoices,
  reminderNotice,
  shortDateTime,
  timeFromFields,
  fieldsFor,
  windowStatus,
  type Translate,
} from './schedule';

// Ukrainian texts with their placeholders filled: what the page shows untranslated.
const tr: Translate = (s, p) => s.replace(/\{(\w+)\}/g, (_, k: string) => String(p?.[k] ?? `{${k}}`));
const at = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();
const MIN = 60_000;

describe('due reminders', () => {
  const now = at(2026, 12, 15, 10);
  const n = (id: string, remind: unknown, deletedAt: number | null = null) => newNote({ created: 1, id, deletedAt, meta: remind === undefined ? {} : { remind: remind as never } });
  it('are the unfired ones at or before now, outside the trash', () => {
    const notes = [
      n('due', { at: now }),
      n('past', { at: now - 5 * MIN }),
      n('future', { at: now + 1 }),
      n('fired', { at: now - MIN, fired: true }),
      n('trashed', { at: now - MIN }, now),
      n('none', undefined),
      n('broken', { at: 'soon' }),
    ];
    expect(dueNotes(notes, now).map((x) => x.id)).toEqual(['due', 'past']);
  });

  it('a new time replaces the whole reminder, none removes it', () => {
    expect(metaWithReminder({ board: { status: 'x' }, remind: { at: 1, fired: true } }, 5)).toEqual({ board: { status: 'x' }, remind: { at: 5 } });
    expect(metaWithReminder({ remind: { at: 1 } }, null)).toEqual({});
  });
});

describe('texts of a reminder', () => {
  it.each([
    ['59.4 minutes: minutes', 59.4 * MIN, 'через 59 хв'],
    ['an hour: hours alone', 60 * MIN, 'через 1 год'],
    ['125 minutes: hours and minutes', 125 * MIN, 'через 2 год 5 хв'],
    ['49 hours: whole days', 49 * 60 * MIN, 'через 2 дн'],
    ['past: now', -3 * MIN, 'зараз'],
    ['under half a minute: now', 20_000, 'зараз'],
  ])('countdown, %s', (_n, ahead, want) => {
    const now = at(2026, 12, 15, 10);
    expect(countdownText(now + ahead, now, tr)).toBe(want);
  });

  it.each([
    ['today', at(2026, 12, 15, 18), 'сьогодні, 18:00'],
    ['yesterday', at(2026, 12, 14, 9, 5), 'вчора, 09:05'],
    ['another day of this year', at(2026, 3, 2, 7, 30), '2 бер., 07:30'],
    ['another year', at(2027, 1, 4, 23, 59), '4 січ. 2027 р., 23:59'],
  ])('short date and time, %s', (_n, when, want) => {
    expect(shortDateTime(when, at(2026, 12, 15, 10), 'uk-UA', tr)).toBe(want);
  });

  it('chip: countdown or fired, and without the countdown the time alone', () => {
    const now = at(2026, 12, 15, 10);
    expect(chipText({ at: now + 12 * MIN }, now, true, 'uk-UA', tr)).toBe('сьогодні, 10:12 · через 12 хв');
    expect(chipText({ at: now + 12 * MIN }, now, false, 'uk-UA', tr)).toBe('сьогодні, 10:12');
    expect(chipText({ at: now - MIN, fired: true }, now, true, 'uk-UA', tr)).toBe('сьогодні, 09:59 · спрацювало');
  });

  it('notification body and the in-app notice, with and without a reason', () => {
    expect(notificationBody('Хліб', '')).toBe('Хліб');
    expect(notificationBody('Зустріч', '14:00 · офіс')).toBe('Зустріч: 14:00 · офіс');
    expect(reminderNotice('Хліб', '', tr)).toBe('Нагадування: Хліб');
    expect(reminderNotice('Хліб', 'Системні сповіщення не дозволено в цьому браузері', tr)).toBe('Нагадування: Хліб. Системні сповіщення не дозволено в цьому браузері');
  });

  it('window status: none, scheduled, fired', () => {
    const now = at(2026, 12, 15, 10);
    expect(windowStatus(null, '', now, 'uk-UA', tr)).toBe('Нагадаємо про «Без назви» сповіщенням.');
    expect(windowStatus(null, 'План', now, 'uk-UA', tr)).toBe('Нагадаємо про «План» сповіщенням.');
    expect(windowStatus({ at: now + 60 * MIN }, 'План', now, 'uk-UA', tr)).toBe('Заплановано на сьогодні, 11:00.');
    expect(windowStatus({ at: now - 60 * MIN, fired: true }, 'План', now, 'uk-UA', tr)).toBe('Останнє нагадування спрацювало сьогодні, 09:00.');
  });
});

describe('choosing a time', () => {
  it('quick choices a minute or less away are not offered', () => {
    const labels = (now: number) => quickChoices(now).map((c) => c.label);
    expect(labels(at(2026, 12, 15, 17, 59, 30))).toEqual(['Через годину', 'Завтра о 9:00', 'Через тиждень']);
    expect(labels(at(2026, 12, 15, 17, 58, 59))).toEqual(['Через годину', 'Сьогодні о 18:00', 'Завтра о 9:00', 'Через тиждень']);
    const c = quickChoices(at(2026, 12, 15, 10));
    expect(c.map((x) => x.at)).toEqual([at(2026, 12, 15, 11), at(2026, 12, 15, 18), at(2026, 12, 16, 9), at(2026, 12, 22, 9)]);
  });

  it.each([
    ['a local date and time', '2026-12-31', '23:05', at(2026, 12, 31, 23, 5)],
    ['a day that does not exist', '2026-02-31', '10:00', null],
    ['an hour out of range', '2026-02-01', '24:00', null],
    ['empty fields', '', '', null],
  ])('custom time: %s', (_n, date, time, want) => {
    expect(timeFromFields(date, time)).toBe(want);
  });

  it('the custom fields show a moment and read it back', () => {
    const when = at(2026, 1, 5, 7, 3);
    const f = fieldsFor(when);
    expect(f).toEqual({ date: '2026-01-05', time: '07:03' });
    expect(timeFromFields(f.date, f.time)).toBe(when);
  });
});
