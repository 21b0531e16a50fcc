import { describe, expect, it } from 'vitest';
import { commitTimeField, parseQuickEvent, stepTime, timeFieldTyping } from './quick';

describe('quick entry', () => {
  it.each([
    ['time range, emoji and title', '9.30-10:45 🎉 Party', { start: '09:30', end: '10:45', emoji: '🎉', title: 'Party' }],
    ['hour out of range stays in the title', '25:00 x', { title: '25:00 x' }],
    ['end out of range is ignored', '9:00-24:00 Late', { start: '09:00', title: 'Late' }],
    ['dashes', '14:00 – 15.30 Meeting', { start: '14:00', end: '15:30', title: 'Meeting' }],
    ['start only', '  14:00 обід у ресторані ', { start: '14:00', title: 'обід у ресторані' }],
    ['emoji with selector', '✈️ Flight', { emoji: '✈️', title: 'Flight' }],
    ['joined emoji', '👩‍💻 Code', { emoji: '👩‍💻', title: 'Code' }],
    ['no time, no emoji', 'Buy milk', { title: 'Buy milk' }],
    ['a number is not a time', '930 gifts', { title: '930 gifts' }],
  ])('%s', (_n, text, fields) => {
    expect(parseQuickEvent(text)).toEqual(fields);
  });

  it.each(['', '   ', '10:00', '10:00 🎉', '🎉 '])('%j gives nothing', (text) => {
    expect(parseQuickEvent(text)).toBeNull();
  });
});

describe('time field', () => {
  it.each([
    ['0930', '', '09:30'],
    ['9', '', '09:00'],
    ['23', '', '23:00'],
    ['09:30', '', '09:30'],
    ['930', '11:00', '11:00'],
    ['24', '11:00', '11:00'],
    ['2360', '11:00', '11:00'],
    ['', '11:00', ''],
    ['12345', '', '12:34'],
  ])('%j (was %j) becomes %j', (typed, previous, value) => {
    expect(commitTimeField(typed, previous)).toBe(value);
  });

  it('shows digits with a colon while typing', () => {
    expect(['9', '09', '093', '0930', '09:305', 'a1b2'].map(timeFieldTyping)).toEqual(['9', '09', '09:3', '09:30', '09:30', '12']);
  });

  it.each([
    ['', 15, '09:00'],
    ['23:50', 15, '00:05'],
    ['00:10', -15, '23:55'],
    ['09:00', -15, '08:45'],
  ])('steps %j by %d to %j', (value, by, out) => {
    expect(stepTime(value, by)).toBe(out);
  });
});
