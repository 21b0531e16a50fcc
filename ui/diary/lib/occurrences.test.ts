import { describe, expect, it } from 'vitest';
import { parseDayKey } from './days';
import type { DiaryEvent } from './events';
import { occurrences, type PageEvents } from './occurrences';

const D = (k: string) => parseDayKey(k)!;
const ev = (title: string, f: Partial<DiaryEvent> = {}): DiaryEvent => ({ id: title, kind: 'event', title, fired: [], ...f });
const page = (key: string, events: DiaryEvent[]): PageEvents => ({ pageId: `diary-${key}`, day: D(key), events });

describe('occurrences over a range', () => {
  const pages = [
    page('2026-01-31', [ev('Rent', { repeat: 'monthly' })]),
    page('2026-02-27', [ev('b lunch', { start: '12:00' }), ev('Ä all day'), ev('a lunch', { start: '12:00' }), ev('Breakfast', { start: '08:00' })]),
    page('2026-03-05', [ev('Later')]),
    page('2025-02-28', [ev('Anniversary', { repeat: 'yearly', until: '2027-01-01' })]),
  ];

  it('lists each day all-day first, then by time, then by title', () => {
    const m = occurrences(pages, D('2026-02-27'), D('2026-02-28'), new Intl.Collator('en-GB'));
    expect([...m.keys()].sort()).toEqual(['2026-02-27', '2026-02-28']);
    expect(m.get('2026-02-27')!.map((o) => o.event.title)).toEqual(['Ä all day', 'Breakfast', 'a lunch', 'b lunch']);
    expect(m.get('2026-02-28')!.map((o) => [o.event.title, o.sourceIso, o.pageId])).toEqual([
      ['Anniversary', '2025-02-28', 'diary-2025-02-28'],
      ['Rent', '2026-01-31', 'diary-2026-01-31'],
    ]);
  });

  it('leaves out days and pages outside the range', () => {
    const m = occurrences(pages, D('2027-02-01'), D('2027-03-31'), new Intl.Collator('en-GB'));
    expect([...m.entries()].map(([k, l]) => `${k} ${l.map((o) => o.event.title).join()}`)).toEqual(['2027-02-28 Rent', '2027-03-31 Rent']);
  });
});
