import { describe, expect, it } from 'vitest';
import { applyRepeatChoice, changeKind, eventFromText, finishDraft, readCount, readEvery, repeatChoiceOf, type Draft, type RepeatChoice } from './draft';

const base: Draft = { kind: 'event', title: 'Обід' };

describe('repeat choices', () => {
  it.each<[Partial<Draft>, RepeatChoice]>([
    [{}, 'none'],
    [{ repeat: 'daily' }, 'daily'],
    [{ repeat: 'weekly', weekdays: [0, 1, 2, 3, 4] }, 'weekdays'],
    [{ repeat: 'weekly' }, 'weekly'],
    [{ repeat: 'weekly', every: 2 }, 'biweekly'],
    [{ repeat: 'weekly', weekdays: [0, 2] }, 'custom'],
    [{ repeat: 'monthly' }, 'monthly'],
    [{ repeat: 'monthly', every: 3 }, 'custom'],
    [{ repeat: 'yearly' }, 'yearly'],
  ])('%j shows as %s', (fields, choice) => {
    expect(repeatChoiceOf({ ...base, ...fields })).toBe(choice);
  });

  it('a choice clears the interval and weekdays but keeps the end; none clears all', () => {
    const d: Draft = { ...base, repeat: 'weekly', every: 3, weekdays: [1], until: '2027-01-01' };
    expect(applyRepeatChoice(d, 'monthly')).toEqual({ ...base, repeat: 'monthly', until: '2027-01-01' });
    expect(applyRepeatChoice(d, 'biweekly')).toEqual({ ...base, repeat: 'weekly', every: 2, until: '2027-01-01' });
    expect(applyRepeatChoice(d, 'none')).toEqual(base);
    expect(applyRepeatChoice(base, 'custom').repeat).toBe('weekly');
  });

  it.each([
    ['3', 3],
    ['2.7', 2],
    ['1', undefined],
    ['0', undefined],
    ['abc', undefined],
    ['150', 99],
  ])('every %s is stored as %s', (raw, v) => expect(readEvery(raw)).toBe(v));

  it.each([
    ['', 2],
    ['1', 2],
    ['5', 5],
    ['x', 10],
  ])('count %j is %i', (raw, v) => expect(readCount(raw)).toBe(v));
});

describe('changing the kind', () => {
  it('takes the new default colour unless one was picked; a birthday is yearly, all day, 🎂', () => {
    expect(changeKind({ ...base, color: '#5E8FD6' }, 'task').color).toBe('#3E9B6B');
    expect(changeKind({ ...base, color: '#123456' }, 'task').color).toBe('#123456');
    expect(changeKind({ ...base, start: '10:00', end: '11:00' }, 'birthday')).toEqual({ kind: 'birthday', title: 'Обід', color: '#DE6FA6', repeat: 'yearly', emoji: '🎂' });
    expect(changeKind({ ...base, repeat: 'monthly', emoji: '🎁' }, 'birthday')).toMatchObject({ repeat: 'monthly', emoji: '🎁' });
  });
});

describe('saving', () => {
  it('refuses a blank title', () => expect(finishDraft({ ...base, title: '  ' })).toBeNull());

  it('keeps only what the settings give meaning to', () => {
    expect(
      finishDraft({ ...base, title: '  Обід ', end: '10:00', every: 1, weekdays: [1], until: '2027-01-01', count: 3, emoji: ' ', place: '', desc: ' d ', group: 'dg:work', color: '#111111' }),
    ).toEqual({ kind: 'event', title: 'Обід', desc: 'd', group: 'dg:work' });
    expect(finishDraft({ ...base, start: '09:00', repeat: 'monthly', weekdays: [1], every: 2 })).toEqual({ ...base, start: '09:00', repeat: 'monthly', every: 2 });
    expect(finishDraft({ ...base, repeat: 'weekly', weekdays: [2] })?.weekdays).toEqual([2]);
  });
});

describe('an event from note text', () => {
  it('reads the first cleaned line as quick entry and keeps the lines', () => {
    expect(eventFromText('- [ ] 14:00 Call the bank\n- details', 'Note', 'n1')).toEqual({
      kind: 'event',
      title: 'Call the bank',
      start: '14:00',
      noteId: 'n1',
      desc: '14:00 Call the bank\ndetails',
      src: '14:00 Call the bank\ndetails',
    });
  });

  it.each([
    ['## 9.30-10:45 🎉 Party', { title: 'Party', start: '09:30', end: '10:45', emoji: '🎉' }],
    ['1. First\n2) Second', { title: 'First', desc: 'First\nSecond' }],
    ['> quoted', { title: 'quoted' }],
    ['', { title: 'Note' }],
    ['x'.repeat(120), { title: 'x'.repeat(90) }],
  ])('%j', (text, fields) => expect(eventFromText(text, 'Note', 'n')).toMatchObject(fields));
});
