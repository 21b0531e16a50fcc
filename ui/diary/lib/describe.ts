// Repeat rules in words, for the event editor and lists.
import { plural as ukrainianPlural, type Language, type Params } from '../../base/lib/i18n';
import type { RepeatRule } from './repeat';

/** The interface language and its translation, handed in by the caller. */
export interface Translator {
  lang: Language;
  t(text: string, params?: Params): string;
}

type Forms = readonly [string, string, string];

/**
 * A counted word. Ukrainian has three forms chosen by the last digits;
 * English has one for exactly one and another for every other number (the
 * Ukrainian rule would say "21 day").
 */
export function pluralWord(tr: Translator, n: number, forms: Forms): string {
  if (tr.lang === 'en') return tr.t(Math.abs(n) === 1 ? forms[0] : forms[2]);
  return tr.t(ukrainianPlural(n, forms));
}

const UNIT: Readonly<Record<NonNullable<RepeatRule['repeat']>, Forms>> = {
  daily: ['день', 'дні', 'днів'],
  weekly: ['тиждень', 'тижні', 'тижнів'],
  monthly: ['місяць', 'місяці', 'місяців'],
  yearly: ['рік', 'роки', 'років'],
};
const TIMES: Forms = ['раз', 'рази', 'разів'];
const WEEKDAY_SHORT = ['пн', 'вт', 'ср', 'чт', 'пт', 'сб', 'нд'] as const;

function everyOne(tr: Translator, repeat: NonNullable<RepeatRule['repeat']>): string {
  switch (repeat) {
    case 'daily':
      return tr.t('Щодня');
    case 'weekly':
      return tr.t('Щотижня');
    case 'monthly':
      return tr.t('Щомісяця');
    case 'yearly':
      return tr.t('Щороку');
  }
}

export function describeRepeat(r: RepeatRule, tr: Translator): string {
  if (!r.repeat) return '';
  const every = Math.max(1, Math.floor(r.every ?? 1) || 1);
  const days = r.repeat === 'weekly' && Array.isArray(r.weekdays) ? [...new Set(r.weekdays)].sort((a, b) => a - b) : [];
  let text: string;
  if (r.repeat === 'weekly' && every === 1 && days.join() === '0,1,2,3,4') text = tr.t('У будні (пн–пт)');
  else {
    text = every === 1 ? everyOne(tr, r.repeat) : tr.t('Раз на {every} {plural3}', { every, plural3: pluralWord(tr, every, UNIT[r.repeat]) });
    if (days.length) text += ': ' + days.map((d) => tr.t(WEEKDAY_SHORT[d]!)).join(', ');
  }
  const until = typeof r.until === 'string' ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(r.until) : null;
  if (until) text += tr.t(', до {slice}.{slice2}.{slice3}', { slice: until[3]!, slice2: until[2]!, slice3: until[1]! });
  else if (typeof r.count === 'number' && r.count >= 1) text += tr.t(', усього {count} {plural3}', { count: r.count, plural3: pluralWord(tr, r.count, TIMES) });
  return text;
}
