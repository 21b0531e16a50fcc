import { describe, expect, it } from 'vitest';
import { copiesToKeep, copyDue, localDay, localWeek, type CopyInfo } from './keep';

// Local noon of a date, so the days do not depend on the machine's zone.
const day = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime();
const auto = (at: number): CopyInfo => ({ id: 'p:' + at, at, kind: 'auto' });

describe('the keep rule', () => {
  it('keeps the 7 newest days and then the newest copy of 4 more weeks', () => {
    // One copy a day from Mon 2 Feb 2026 back over 40 days.
    const copies = Array.from({ length: 40 }, (_, i) => auto(day(2026, 2, 15 - i)));
    const kept = [...copiesToKeep(copies)].map((id) => localDay(Number(id.slice(2)))).sort().reverse();
    expect(kept).toEqual([
      // seven days: Mon 9 .. Sun 15 February, one week
      '2026-02-15', '2026-02-14', '2026-02-13', '2026-02-12', '2026-02-11', '2026-02-10', '2026-02-09',
      // then the newest day of each earlier week (each a Sunday)
      '2026-02-08', '2026-02-01', '2026-01-25', '2026-01-18',
    ]);
  });

  it('with 10 recent days keeps 7 and the newest of weeks none of them fall in', () => {
    // Wed 4 .. Fri 13 March 2026; the 7 newest days reach back to Sat 7 (week of Mon 2).
    const copies = Array.from({ length: 10 }, (_, i) => auto(day(2026, 3, 13 - i)));
    const kept = [...copiesToKeep(copies)].map((id) => localDay(Number(id.slice(2)))).sort();
    expect(kept).toEqual(['2026-03-07', '2026-03-08', '2026-03-09', '2026-03-10', '2026-03-11', '2026-03-12', '2026-03-13']);
  });

  it('keeps one copy per day (the newest) and the 3 newest others', () => {
    const copies: CopyInfo[] = [
      auto(day(2026, 5, 1, 9)),
      auto(day(2026, 5, 1, 18)),
      ...[1, 2, 3, 4].map((h) => ({ id: 'm' + h, at: day(2026, 5, 1, h), kind: 'manual' as const })),
      { id: 'b', at: day(2026, 4, 1), kind: 'before' },
    ];
    expect([...copiesToKeep(copies)].sort()).toEqual(['m2', 'm3', 'm4', 'p:' + day(2026, 5, 1, 18)].sort());
  });

  it('names weeks by their Monday', () => {
    expect(localWeek(day(2026, 3, 1))).toBe('2026-02-23'); // a Sunday
    expect(localWeek(day(2026, 3, 2, 0))).toBe('2026-03-02'); // Monday just after midnight
    expect(localWeek(day(2026, 3, 8, 23))).toBe('2026-03-02');
  });
});

describe('when a copy is due', () => {
  const at = day(2026, 6, 10, 9);
  const notes = [
    { updated: at - 5000, deletedAt: null },
    { updated: at - 9000, deletedAt: 1 },
  ];
  it.each<[string, { at: number; count: number } | undefined, typeof notes, number, boolean]>([
    ['no notes', undefined, [], at, false],
    ['no copy yet', undefined, notes, at, true],
    ['a copy today', { at, count: 5 }, notes, at + 3_600_000, false],
    ['nothing changed since yesterday', { at, count: 1 }, notes, day(2026, 6, 11), false],
    ['a note changed since', { at, count: 1 }, [...notes, { updated: at + 1, deletedAt: null }], day(2026, 6, 11), true],
    ['another number of notes', { at, count: 2 }, notes, day(2026, 6, 11), true],
  ])('%s', (_n, newest, list, now, due) => expect(copyDue(newest, list, now)).toBe(due));
});
