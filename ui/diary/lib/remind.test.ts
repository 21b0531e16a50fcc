import { describe, expect, it } from 'vitest';
import type { DiaryEvent } from './events';
import { dueReminders, keepFired, reminderTime } from './remind';
import { zonedInstant } from './repeat';

const KYIV = 'Europe/Kyiv';
const NY = 'America/New_York';
const ev = (f: Partial<DiaryEvent> = {}): DiaryEvent => ({ id: 'e', kind: 'event', title: 'T', fired: [], remind: 0, ...f });
const D = { y: 2026, m: 3, d: 10 };
const at = (time: string, zone = KYIV, day = D) => zonedInstant(day, time, zone);
const collator = new Intl.Collator('en');

describe('when a reminder is due', () => {
  it.each([
    ['all day, at the start', ev(), KYIV, at('09:00')],
    ['all day, a day before', ev({ remind: 1440 }), KYIV, at('09:00', KYIV, { y: 2026, m: 3, d: 9 })],
    ['all day in New York', ev(), NY, at('09:00', NY)],
    ['timed, 15 minutes before', ev({ start: '14:00', remind: 15 }), KYIV, at('13:45')],
    ['timed in its own zone, read elsewhere', ev({ start: '14:00', tz: NY }), KYIV, at('14:00', NY)],
    ['no reminder', ev({ remind: undefined }), KYIV, null],
  ])('%s', (_n, e, zone, want) => {
    expect(reminderTime(e, D, zone)).toBe(want);
  });
});

describe('which occurrences the check fires', () => {
  const pages = (e: DiaryEvent, day = D) => [{ pageId: 'p', day, events: [e] }];
  const due = (e: DiaryEvent, now: number, day = D) => dueReminders(pages(e, day), D, now, collator, KYIV).map((r) => r.occurrence.iso);

  it.each([
    ['an all-day event at 09:00', ev(), at('09:00'), ['2026-03-10']],
    ['not a minute early', ev(), at('08:59'), []],
    ['eleven hours late', ev(), at('20:00'), ['2026-03-10']],
    ['thirteen hours late is dropped', ev({ start: '08:00' }), at('21:01'), []],
    ['not again for a day marked shown', ev({ fired: ['2026-03-10'] }), at('09:30'), []],
    ['a finished task stays quiet', ev({ kind: 'task', done: true }), at('09:30'), []],
    ['an unfinished task reminds', ev({ kind: 'task' }), at('09:30'), ['2026-03-10']],
    ['a daily repeat, today’s occurrence', ev({ repeat: 'daily', fired: ['2026-03-09'] }), at('09:30'), ['2026-03-10']],
  ])('%s', (_n, e, now, want) => {
    expect(due(e, now, e.repeat ? { y: 2026, m: 3, d: 1 } : D)).toEqual(want);
  });
});

describe('an edit after a reminder was shown', () => {
  const shown = ['2026-03-10'];
  it.each([
    ['a new title keeps it shown', ev({ start: '10:00' }), at('10:30'), shown],
    ['a later time arms it again', ev({ start: '12:00' }), at('10:30'), []],
    ['no reminder any more forgets it', ev({ start: '10:00', remind: undefined }), at('10:30'), []],
  ])('%s', (_n, e, now, want) => {
    expect(keepFired(shown, e, now, KYIV)).toEqual(want);
  });
});
