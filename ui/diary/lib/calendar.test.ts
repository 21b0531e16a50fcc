import { describe, expect, it } from 'vitest';
import { dayKey, type Day } from './days';
import { addMonths, atToday, dayDots, fitChips, monthGrid, periodTitle, readSoonDays, readView, step, weekOf, weekTitle, type CalendarPosition } from './calendar';
import type { DiaryEvent } from './events';

const day = (k: string): Day => ({ y: +k.slice(0, 4), m: +k.slice(5, 7), d: +k.slice(8, 10) });

describe('the month grid', () => {
  it.each([
    // June 2026 starts on a Monday: the grid starts on the 1st
    ['2026-06-15', '2026-06-01', '2026-07-12'],
    // March 2026 starts on a Sunday: six days of February first
    ['2026-03-31', '2026-02-23', '2026-04-05'],
    ['2028-02-29', '2028-01-31', '2028-03-12'],
  ])('of %s runs from %s to %s, 42 days', (month, first, last) => {
    const grid = monthGrid(day(month));
    expect(grid).toHaveLength(42);
    expect(dayKey(grid[0]!)).toBe(first);
    expect(dayKey(grid[41]!)).toBe(last);
  });

  it('week is Monday to Sunday around the day', () => {
    expect(weekOf(day('2026-12-20')).map(dayKey)).toEqual(['2026-12-14', '2026-12-15', '2026-12-16', '2026-12-17', '2026-12-18', '2026-12-19', '2026-12-20']);
  });
});

describe('moving between periods', () => {
  it.each([
    ['2026-01-31', 1, '2026-02-28'],
    ['2028-01-31', 1, '2028-02-29'],
    ['2026-03-31', -1, '2026-02-28'],
    ['2026-12-15', 1, '2027-01-15'],
    ['2026-01-10', -1, '2025-12-10'],
  ])('a month from %s by %i is %s', (from, n, to) => {
    expect(dayKey(addMonths(day(from), n))).toBe(to);
  });

  it('arrows move the small calendar in the day view, the day in the others', () => {
    const p: CalendarPosition = { view: 'day', day: day('2026-01-31'), month: day('2026-01-01') };
    expect(step(p, 1)).toEqual({ ...p, month: day('2026-02-01') });
    const w = step({ ...p, view: 'week' }, 1);
    expect(dayKey(w.day)).toBe('2026-02-07');
    const m = step({ ...p, view: 'month' }, 1);
    expect([dayKey(m.day), dayKey(m.month)]).toEqual(['2026-02-28', '2026-02-01']);
  });

  it('Today is idle only in the day view showing today and its month', () => {
    const today = day('2026-12-15');
    const p: CalendarPosition = { view: 'day', day: today, month: day('2026-12-01') };
    expect(atToday(p, today)).toBe(true);
    expect(atToday({ ...p, month: day('2027-01-01') }, today)).toBe(false);
    expect(atToday({ ...p, view: 'month' }, today)).toBe(false);
  });
});

describe('titles', () => {
  it.each([
    ['day', 'uk', 'Грудень 2026'],
    ['month', 'en', 'December 2026'],
  ] as const)('%s view in %s', (view, lang, title) => {
    expect(periodTitle({ view, day: day('2026-12-15'), month: day('2026-12-01') }, lang)).toBe(title);
  });

  it('a week names the first month only when it spans two', () => {
    expect(weekTitle(day('2026-12-15'), 'en')).toBe('14 – 20 December 2026');
    expect(weekTitle(day('2026-12-01'), 'en')).toMatch(/^30 Nov – 6 December 2026$/);
  });
});

describe('what a day shows', () => {
  it.each([
    [2, 2, 0],
    [3, 3, 0],
    [5, 3, 2],
  ])('%i events: %i chips and %i more', (n, shown, more) => {
    const r = fitChips(Array.from({ length: n }, (_, i) => i));
    expect([r.shown.length, r.more]).toEqual([shown, more]);
  });

  it('dots: one per colour and all-day-ness, at most four', () => {
    const ev = (color: string, start?: string): DiaryEvent => ({ id: color + start, kind: 'event', title: 'x', color, start, fired: [] });
    const dots = dayDots([ev('#111111'), ev('#111111'), ev('#111111', '09:00'), ev('#222222'), ev('#333333'), ev('#444444')], (e) => e.color!);
    expect(dots).toEqual([
      { color: '#111111', allDay: true },
      { color: '#111111', allDay: false },
      { color: '#222222', allDay: true },
      { color: '#333333', allDay: true },
    ]);
  });

  it('reads stored preferences defensively', () => {
    expect([readView('week'), readView('month'), readView('year'), readView(null)]).toEqual(['week', 'month', 'day', 'day']);
    expect([readSoonDays('7'), readSoonDays('5'), readSoonDays(null)]).toEqual([7, 2, 2]);
  });
});
