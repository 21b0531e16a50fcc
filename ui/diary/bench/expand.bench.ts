// Expanding a year of a busy diary: 2,000 events over two years of day
// pages, 200 of them repeating (among them a daily one with a count of
// 10,000), against expanding one day of the same diary in the same run.
// Writes build/bench/diary-expand.tsv.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { addDays, type Day } from '../lib/days';
import type { DiaryEvent, Repeat } from '../lib/events';
import { occurrences, type PageEvents } from '../lib/occurrences';

function diary(): PageEvents[] {
  const start: Day = { y: 2026, m: 1, d: 1 };
  const pages: PageEvents[] = [];
  const repeats: Repeat[] = ['daily', 'weekly', 'monthly', 'yearly'];
  for (let i = 0; i < 2000; i++) {
    const day = addDays(start, (i * 7) % 730);
    const ev: DiaryEvent = { id: `e${i}`, kind: 'event', title: `Подія ${i}`, fired: [], start: i % 3 ? `${String(8 + (i % 10)).padStart(2, '0')}:00` : undefined };
    if (i % 10 === 0) {
      ev.repeat = repeats[(i / 10) % 4]!;
      if (i % 40 === 0) ev.count = 10_000;
      if (ev.repeat === 'weekly' && i % 20 === 0) ev.weekdays = [0, 2, 4];
    }
    pages.push({ pageId: `diary-${i}`, day, events: [ev] });
  }
  return pages;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

it('expanding a year against one day', () => {
  const pages = diary();
  const collator = new Intl.Collator('uk-UA');
  const from: Day = { y: 2027, m: 1, d: 1 };
  const time = (to: Day) => {
    const t0 = performance.now();
    const m = occurrences(pages, from, to, collator);
    return { ms: performance.now() - t0, days: m.size };
  };
  const year: number[] = [];
  const day: number[] = [];
  for (let r = 0; r < 9; r++) {
    const y = time({ y: 2027, m: 12, d: 31 });
    expect(y.days).toBe(365);
    year.push(y.ms);
    day.push(time(from).ms);
  }
  const value = median(year);
  const baseline = median(day);
  const dir = join(process.cwd(), '..', 'build', 'bench');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'diary-expand.tsv'), `diary-expand-year-2000-events (vs one day)\t${value.toFixed(2)}\t${baseline.toFixed(2)}\tms\n`);
  console.log(`diary: a year in ${value.toFixed(2)} ms, one day in ${baseline.toFixed(2)} ms`);
});
