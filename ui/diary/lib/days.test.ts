import { describe, expect, it } from 'vitest';
import {
  addDays,
  dateFieldText,
  dateFieldTyping,
  parseDateField,
  dayNumber,
  fromDayNumber,
  dayOfPageId,
  dayPageId,
  dayTitle,
  diaryTitleForDisplay,
  monthFolderId,
  monthFolderName,
  monthLabel,
  parseDayKey,
  parseMonthFolderName,
  parseYearFolderName,
  weekday,
  yearFolderId,
  yearFolderName,
} from './days';

const FRI = { y: 2026, m: 11, d: 27 };

describe('day pages: ids and titles', () => {
  it('names a day page the same way on every device', () => {
    expect(dayPageId(FRI)).toBe('diary-2026-11-27');
    expect(dayOfPageId('diary-2026-11-27')).toEqual(FRI);
    expect(dayOfPageId('diary-2026-02-30')).toBeNull();
    expect(dayOfPageId('note-2026-11-27')).toBeNull();
    expect(dayPageId({ y: 5, m: 1, d: 2 })).toBe('diary-0005-01-02');
  });

  it.each([
    ['uk', '2026-11-27, пʼятниця'],
    ['en', '2026-11-27, Friday'],
  ] as const)('the title of a new page in %s', (lang, title) => {
    expect(dayTitle(FRI, lang)).toBe(title);
  });

  it.each([
    ['diary weekday, Ukrainian reader', '2026-11-27, Friday', 'uk', '27.11.2026, пʼятниця'],
    ['diary weekday, English reader', '2026-11-27, пʼятниця', 'en', '27/11/2026, Friday'],
    ['typed apostrophe', "2026-11-27, п'ятниця", 'en', '27/11/2026, Friday'],
    ['right quote as apostrophe', '2026-11-27, п’ятниця', 'uk', '27.11.2026, пʼятниця'],
    ['wrong weekday is the user’s word', '2026-11-27, Monday', 'uk', '27.11.2026, Monday'],
    ['retitled page keeps its words', '2026-11-27 trip', 'uk', '27.11.2026 trip'],
    ['retitled after the weekday', '2026-11-27, Friday party', 'en', '27/11/2026, Friday party'],
    ['not a real date', '2026-02-30, Monday', 'uk', '2026-02-30, Monday'],
    ['no date', 'Shopping', 'uk', 'Shopping'],
  ] as const)('display: %s', (_n, title, lang, shown) => {
    expect(diaryTitleForDisplay(title, lang)).toBe(shown);
  });
});

describe('calendar arithmetic', () => {
  it('weekdays from Monday = 0, across years and leap days', () => {
    expect(weekday(FRI)).toBe(4);
    expect(weekday({ y: 2024, m: 2, d: 29 })).toBe(3);
    expect(weekday({ y: 1970, m: 1, d: 1 })).toBe(3);
    expect(weekday({ y: 1969, m: 12, d: 29 })).toBe(0);
    expect(addDays({ y: 2024, m: 2, d: 28 }, 1)).toEqual({ y: 2024, m: 2, d: 29 });
    expect(addDays({ y: 2026, m: 12, d: 31 }, 1)).toEqual({ y: 2027, m: 1, d: 1 });
  });

  it.each(['2026-11-27', '2024-02-29', '0001-01-01'])('reads back the key %s', (key) => {
    const d = parseDayKey(key)!;
    expect(dayPageId(d)).toBe(`diary-${key}`);
  });

  it.each(['2025-02-29', '2026-13-01', '2026-00-10', '2026-1-01', '2026-11-27x', ''])('refuses %j as a key', (key) => {
    expect(parseDayKey(key)).toBeNull();
  });
});

describe('year and month folders', () => {
  it('have the same ids and names in every language, and read back', () => {
    expect([yearFolderId(2027), yearFolderName(2027)]).toEqual(['diary-y2027', '2027']);
    expect([monthFolderId(2027, 3), monthFolderName(2027, 3)]).toEqual(['diary-m2027-03', '2027-03']);
    expect(parseYearFolderName('2027')).toBe(2027);
    expect(parseMonthFolderName('2027-03')).toEqual({ y: 2027, m: 3 });
    expect([parseYearFolderName('27'), parseMonthFolderName('2027-13'), parseMonthFolderName('Березень')]).toEqual([null, null, null]);
  });

  it.each([
    ['uk', 'листопад 2026'],
    ['en', 'November 2026'],
  ] as const)('a month folder reads in %s as %s', (lang, label) => {
    expect(monthLabel(2026, 11, lang)).toBe(label);
  });
});

describe('day numbers', () => {
  it('agree with the platform calendar over four centuries', () => {
    const wrong: string[] = [];
    for (let n = dayNumber({ y: 1800, m: 1, d: 1 }); n < dayNumber({ y: 2200, m: 1, d: 1 }); n += 1) {
      const t = new Date(n * 86_400_000);
      const want = { y: t.getUTCFullYear(), m: t.getUTCMonth() + 1, d: t.getUTCDate() };
      const got = fromDayNumber(n);
      if (got.y !== want.y || got.m !== want.m || got.d !== want.d || dayNumber(want) !== n) wrong.push(`${n}`);
    }
    expect(wrong.slice(0, 5)).toEqual([]);
    expect(dayNumber({ y: 1970, m: 1, d: 1 })).toBe(0);
  });
});

describe('date field', () => {
  it.each([
    ['15', '15'],
    ['151', '15.1'],
    ['1512', '15.12'],
    ['15122026', '15.12.2026'],
    ['151220261', '15.12.2026'],
    ['1.2.2026', '1.2.2026'],
    ['1/2-2026', '1.2.2026'],
    ['15.12.2026', '15.12.2026'],
    ['ab15x12', '15.12'],
    ['..', ''],
    ['1..2', '1.2'],
  ])('typing %j shows %j', (raw, shown) => {
    expect(dateFieldTyping(raw)).toBe(shown);
  });

  it.each([
    ['15.12.2026', { y: 2026, m: 12, d: 15 }],
    ['1.2.2026', { y: 2026, m: 2, d: 1 }],
    ['29.02.2028', { y: 2028, m: 2, d: 29 }],
    ['29.02.2027', null],
    ['31.04.2026', null],
    ['15.13.2026', null],
    ['00.01.2026', null],
    ['15.12.26', null],
    ['', null],
  ])('%j names %j', (text, day) => {
    expect(parseDateField(text)).toEqual(day);
  });

  it('shows a day with two-digit day and month', () => {
    expect(dateFieldText({ y: 2026, m: 3, d: 9 })).toBe('09.03.2026');
    expect(parseDateField(dateFieldText({ y: 2026, m: 3, d: 9 }))).toEqual({ y: 2026, m: 3, d: 9 });
  });
});
