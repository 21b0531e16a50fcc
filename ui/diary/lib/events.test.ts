import { describe, expect, it } from 'vitest';
import { mergeDiary } from '../../sync/lib/diary';
import { markFired, moveEventBetween, normaliseDiary, normaliseEvent, putEvent, removeEvent, type DiaryData, type DiaryEvent } from './events';

const ev = (id: string, title = id): DiaryEvent => ({ id, kind: 'event', title, fired: [] });
const titles = (d: DiaryData) => d.events.map((e) => e.title);
/** What a device holds after receiving the other's copy (the other changed its page later). */
const sync = (mine: DiaryData, theirs: DiaryData) => normaliseDiary(mergeDiary(mine as never, theirs as never, true));

describe('reading stored diary data', () => {
  it('drops malformed fields and keeps the rest', () => {
    const d = normaliseDiary({
      events: [
        { id: 'a', title: 'Lunch', kind: 'party', start: '25:00', end: '13:00', color: 'red', repeat: 'weekly', every: 150, weekdays: [3, 1, 1, 9], count: 1, until: '2026-02-30', remind: -5, fired: ['2026-01-01', 'x'] },
        { title: 'no id' },
        'junk',
      ],
      attached: ['n1', 'n1', 3],
      mood: 7,
      removed: { b: 5, c: 'x' },
    });
    expect(d).toEqual({
      events: [{ id: 'a', kind: 'event', title: 'Lunch', repeat: 'weekly', every: 99, weekdays: [1, 3], fired: ['2026-01-01'] }],
      attached: ['n1'],
      removed: { b: 5 },
    });
    expect(normaliseDiary(null)).toEqual({ events: [], attached: [], removed: {} });
    expect(normaliseEvent({ id: 'x', title: 't', start: '09:00', end: '10:30', changed: 7 })).toMatchObject({ start: '09:00', end: '10:30', changed: 7 });
  });
});

describe('one day page changed on two devices', () => {
  const base = putEvent(putEvent(normaliseDiary({}), ev('dentist', 'Dentist'), 100), ev('gym', 'Gym'), 100);

  it('keeps what each added and drops what either deleted', () => {
    const a = removeEvent(putEvent(base, ev('party', 'Party'), 200), 'dentist', 210);
    const b = putEvent(base, ev('call', 'Call mum'), 220);
    expect(titles(sync(a, b)).sort()).toEqual(['Call mum', 'Gym', 'Party']);
    expect(titles(sync(b, a)).sort()).toEqual(['Call mum', 'Gym', 'Party']);
  });

  it('a reminder shown on one device does not undo an edit made on the other', () => {
    const a = putEvent(base, { ...ev('gym'), title: 'Gym at 7' }, 300);
    const b = markFired(base, 'gym', '2026-12-14');
    for (const merged of [sync(a, b), sync(b, a)]) {
      expect(merged.events.find((e) => e.id === 'gym')).toMatchObject({ title: 'Gym at 7', fired: ['2026-12-14'] });
    }
  });

  it('an event moved away and back again is not lost to its own tombstone', () => {
    const other = normaliseDiary({});
    const away = moveEventBetween(base, other, 'gym', 300)!;
    expect(titles(away.from)).toEqual(['Dentist']);
    expect(titles(away.to)).toEqual(['Gym']);
    const back = moveEventBetween(away.to, away.from, 'gym', 400)!;
    expect(titles(sync(back.to, away.from)).sort()).toEqual(['Dentist', 'Gym']);
    expect(titles(sync(away.from, back.to)).sort()).toEqual(['Dentist', 'Gym']);
  });
});
