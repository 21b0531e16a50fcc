import { describe, expect, it } from 'vitest';
import { translateWith, type Language, type Params } from '../../base/lib/i18n';
import en from '../en';
import { describeRepeat, type Translator } from './describe';
import type { RepeatRule } from './repeat';

const tr = (lang: Language): Translator => ({ lang, t: (text: string, params?: Params) => translateWith(en, lang, text, params) });

describe('repeat in words', () => {
  it.each([
    ['no repeat', {}, '', ''],
    ['daily', { repeat: 'daily' }, 'Щодня', 'Daily'],
    ['weekdays', { repeat: 'weekly', weekdays: [0, 1, 2, 3, 4] }, 'У будні (пн–пт)', 'On weekdays (Mon–Fri)'],
    ['two weeks on days', { repeat: 'weekly', every: 2, weekdays: [2, 0] }, 'Раз на 2 тижні: пн, ср', 'Every 2 weeks: Mon, Wed'],
    ['five months', { repeat: 'monthly', every: 5 }, 'Раз на 5 місяців', 'Every 5 months'],
    ['21 days', { repeat: 'daily', every: 21 }, 'Раз на 21 день', 'Every 21 days'],
    ['until', { repeat: 'yearly', until: '2030-02-28' }, 'Щороку, до 28.02.2030', 'Yearly, until 28.02.2030'],
    ['count 21', { repeat: 'daily', count: 21 }, 'Щодня, усього 21 раз', 'Daily, 21 times in total'],
    ['count 3', { repeat: 'weekly', count: 3 }, 'Щотижня, усього 3 рази', 'Weekly, 3 times in total'],
    ['count 11', { repeat: 'weekly', count: 11 }, 'Щотижня, усього 11 разів', 'Weekly, 11 times in total'],
  ] as const)('%s', (_n, rule, uk, english) => {
    expect(describeRepeat(rule as RepeatRule, tr('uk'))).toBe(uk);
    expect(describeRepeat(rule as RepeatRule, tr('en'))).toBe(english);
  });
});
