import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { addDays, dayKey, daysInMonth, parseDayKey, type Day } from './days';
import { expandDays, expandInstants, occursOn, zonedInstant, type RepeatRule } from './repeat';

const D = (key: string): Day => parseDayKey(key)!;
const keys = (r: RepeatRule, first: string, from: string, to: string) => expandDays(r, D(first), D(from), D(to)).map(dayKey);

describe('repeat rules', () => {
  it.each([
    ['monthly from 31 January meets the end of shorter months', { repeat: 'monthly' }, '2028-01-31', '2028-02-01', '2028-04-30', ['2028-02-29', '2028-03-31', '2028-04-30']],
    ['monthly from 31 January in a common year', { repeat: 'monthly' }, '2027-01-31', '2027-02-01', '2027-02-28', ['2027-02-28']],
    ['yearly from 29 February', { repeat: 'yearly' }, '2024-02-29', '2024-03-01', '2028-12-31', ['2025-02-28', '2026-02-28', '2027-02-28', '2028-02-29']],
    ['every two weeks on Mon and Wed from a Monday', { repeat: 'weekly', every: 2, weekdays: [0, 2] }, '2026-12-07', '2026-12-07', '2026-12-31', ['2026-12-07', '2026-12-09', '2026-12-21', '2026-12-23']],
    ['first day off the chosen weekdays still counts', { repeat: 'weekly', weekdays: [0], count: 3 }, '2026-12-09', '2026-12-01', '2027-01-31', ['2026-12-09', '2026-12-14', '2026-12-21']],
    ['count 3', { repeat: 'daily', count: 3 }, '2026-05-01', '2026-04-01', '2026-05-31', ['2026-05-01', '2026-05-02', '2026-05-03']],
    ['until 2 May', { repeat: 'daily', until: '2026-05-02' }, '2026-05-01', '2026-04-01', '2026-05-31', ['2026-05-01', '2026-05-02']],
    ['every 3 days, window in the middle', { repeat: 'daily', every: 3 }, '2026-01-01', '2026-01-05', '2026-01-12', ['2026-01-07', '2026-01-10']],
    ['no repeat: the first day only', {}, '2026-01-01', '2025-12-01', '2026-02-01', ['2026-01-01']],
    ['window before the first day', { repeat: 'weekly' }, '2026-01-01', '2025-12-01', '2025-12-31', []],
    ['yearly every 2 years from 31 March', { repeat: 'yearly', every: 2 }, '2026-03-31', '2026-04-01', '2031-01-01', ['2028-03-31', '2030-03-31']],
  ] as const)('%s', (_n, rule, first, from, to, days) => {
    expect(keys(rule as RepeatRule, first, from, to)).toEqual(days);
  });

  it('answers a single day the same way', () => {
    const r: RepeatRule = { repeat: 'monthly' };
    const first = D('2028-01-31');
    expect([D('2028-02-29'), D('2028-02-28'), D('2028-01-31'), D('2028-03-31')].map((d) => occursOn(r, first, d))).toEqual([true, false, false, true]);
  });

  it('computes the end of a long count instead of walking to it', () => {
    const r: RepeatRule = { repeat: 'daily', count: 10_000 };
    const first = D('2026-01-01');
    expect(expandDays(r, first, addDays(first, 9_998), addDays(first, 40_000)).map(dayKey)).toEqual([dayKey(addDays(first, 9_998)), dayKey(addDays(first, 9_999))]);
    expect(occursOn(r, first, addDays(first, 10_000))).toBe(false);
    const weekly: RepeatRule = { repeat: 'weekly', weekdays: [1, 3, 5], count: 10_000 };
    // The first Monday, then three a week: occurrence 9,999 is the Saturday of week 3,332.
    const last = addDays(D('2026-01-05'), 3_332 * 7 + 5);
    expect(expandDays(weekly, D('2026-01-05'), addDays(last, -1), D('2300-01-01')).map(dayKey)).toEqual([dayKey(last)]);
    expect(occursOn(weekly, D('2026-01-05'), addDays(last, 3))).toBe(false);
  });
});

describe('timed repeats keep their wall-clock time in their own zone', () => {
  const wall = (at: number, timeZone: string) =>
    new Intl.DateTimeFormat('en-GB', { timeZone, weekday: 'short', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(at);

  it.each([
    ['Europe/Kyiv', '2026-03-23', '2026-10-19'],
    ['America/New_York', '2026-03-02', '2026-10-26'],
  ])('weekly 09:00 in %s across both clock changes', (tz, first, lastMonday) => {
    const occ = expandInstants({ repeat: 'weekly', start: '09:00', tz }, D(first), D(first), D('2026-11-30'));
    expect(occ.length).toBeGreaterThan(30);
    expect(new Set(occ.map((o) => wall(o.at!, tz)))).toEqual(new Set(['Mon 09:00']));
    // The series reaches past the autumn change.
    expect(occ.some((o) => dayKey(o.day) === lastMonday)).toBe(true);
  });

  it.each([
    ['a skipped time lands after the jump', '2026-03-29', '03:30', 'Europe/Kyiv', '04:30'],
    ['a doubled time is its first passing', '2026-10-25', '03:30', 'Europe/Kyiv', '03:30'],
    ['New York spring forward', '2026-03-08', '02:15', 'America/New_York', '03:15'],
  ])('%s', (_n, day, time, tz, shown) => {
    const at = zonedInstant(D(day), time, tz);
    expect(new Intl.DateTimeFormat('en-GB', { timeZone: tz, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(at)).toBe(shown);
    if (shown === time) expect(zonedInstant(D(day), time, tz)).toBeLessThan(zonedInstant(D(day), '04:30', tz) - 3_600_000);
  });
});

// ---- The reference implementation agrees ---------------------------------

function random(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// dateutil's rrule speaks RFC 5545; our clamp to the month's last day is the
// largest of the days 28…first day that the month has (BYMONTHDAY with
// BYSETPOS=-1), and our first day is always an occurrence even when its
// weekday is not among the chosen ones.
const ORACLE = String.raw`
import json, sys
from datetime import datetime
from dateutil.rrule import rrule, DAILY, WEEKLY, MONTHLY, YEARLY
FREQ = {'daily': DAILY, 'weekly': WEEKLY, 'monthly': MONTHLY, 'yearly': YEARLY}
out = []
for c in json.load(sys.stdin):
    first = datetime(*c['first'])
    kw = {'dtstart': first, 'interval': c['every'], 'wkst': 0}
    wds = c.get('weekdays')
    matches_first = True
    if c['repeat'] == 'weekly' and wds:
        kw['byweekday'] = wds
        matches_first = first.weekday() in wds
    if c['repeat'] in ('monthly', 'yearly') and first.day >= 28:
        kw['bymonthday'] = list(range(28, first.day + 1))
        kw['bysetpos'] = -1
    if c['repeat'] == 'yearly':
        kw['bymonth'] = first.month
    if c.get('until'):
        kw['until'] = datetime(*c['until'])
    if c.get('count'):
        kw['count'] = c['count'] if matches_first else c['count'] - 1
    lo, hi = datetime(*c['from']), datetime(*c['to'])
    days = list(rrule(FREQ[c['repeat']], **kw).between(lo, hi, inc=True))
    if not matches_first and lo <= first <= hi:
        days.insert(0, first)
    out.append([d.strftime('%Y-%m-%d') for d in days])
json.dump(out, sys.stdout)
`;

describe('expansion agrees with python-dateutil', () => {
  it('over 3,000 random rules and windows', () => {
    const rnd = random(19);
    const pick = <T>(xs: readonly T[]): T => xs[Math.floor(rnd() * xs.length)]!;
    const int = (lo: number, hi: number) => lo + Math.floor(rnd() * (hi - lo + 1));
    const tuple = (d: Day) => [d.y, d.m, d.d];
    const cases = Array.from({ length: 3000 }, () => {
      const y = int(1995, 2060);
      const m = int(1, 12);
      // Month ends are where the rules differ: pick them often.
      const d = rnd() < 0.5 ? int(Math.min(28, daysInMonth(y, m)), daysInMonth(y, m)) : int(1, daysInMonth(y, m));
      const first: Day = { y, m, d };
      const repeat = pick(['daily', 'weekly', 'monthly', 'yearly'] as const);
      const rule: RepeatRule = { repeat };
      const every = rnd() < 0.5 ? 1 : int(2, repeat === 'daily' ? 40 : 6);
      if (every > 1) rule.every = every;
      if (repeat === 'weekly' && rnd() < 0.6) rule.weekdays = [...new Set(Array.from({ length: int(1, 4) }, () => int(0, 6)))].sort();
      const end = rnd();
      if (end < 0.3) rule.count = int(2, 60);
      else if (end < 0.6) rule.until = dayKey(addDays(first, int(0, 3000)));
      const from = addDays(first, int(-200, 1500));
      const to = addDays(from, int(0, 500));
      return { rule, first, from, to };
    });
    const input = cases.map((c) => ({
      repeat: c.rule.repeat,
      every: c.rule.every ?? 1,
      weekdays: c.rule.weekdays,
      count: c.rule.count,
      until: c.rule.until ? tuple(D(c.rule.until)) : undefined,
      first: tuple(c.first),
      from: tuple(c.from),
      to: tuple(c.to),
    }));
    const expected = JSON.parse(execFileSync('python3', ['-c', ORACLE], { input: JSON.stringify(input), maxBuffer: 64 << 20 }).toString()) as string[][];
    const wrong = cases
      .map((c, i) => ({ c, want: expected[i]!, got: expandDays(c.rule, c.first, c.from, c.to).map(dayKey) }))
      .filter((x) => x.want.join() !== x.got.join())
      .map((x) => ({ rule: x.c.rule, first: dayKey(x.c.first), from: dayKey(x.c.from), to: dayKey(x.c.to), want: x.want.slice(0, 5), got: x.got.slice(0, 5) }));
    expect(wrong.slice(0, 3)).toEqual([]);
    expect(expected.filter((x) => x.length > 0).length).toBeGreaterThan(1500);
  }, 120_000);
});
