// Search latency per keystroke over 10,000 notes of about 2 KB: the query
// language's parse and match over every note, against a plain lower-case
// substring scan of the same texts in the same run. Also the first search
// after a load (nothing cached). Writes build/bench/ui-search.tsv.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { newNote, type Collection, type Note } from '../lib/records';
import { folderNamesLookup, matchesQuery, parseQuery } from '../lib/query';

const COUNT = 10_000;
const WORDS = 'нотатка проєкт ядро зустріч план список задача ідея книга музика робота дім подорож код тест'.split(' ');

function makeNotes(seed: number): Note[] {
  let x = seed;
  const rnd = () => ((x = (x * 1103515245 + 12345) % 2147483648) / 2147483648);
  const out: Note[] = [];
  for (let i = 0; i < COUNT; i++) {
    // Joined, not appended: texts read from the database are flat strings, not ropes.
    const parts: string[] = [];
    let len = 0;
    while (len < 2000) {
      const w = WORDS[Math.floor(rnd() * WORDS.length)] + (rnd() < 0.1 ? '\n' : ' ');
      parts.push(w);
      len += w.length;
    }
    const text = parts.join('');
    out.push(newNote({ id: `n${i}`, title: `Нотатка ${i}`, text, created: i, tags: rnd() < 0.2 ? ['проєкт/ядро'] : [], collectionId: 'inbox' }));
  }
  return out;
}

function pct(xs: number[], p: number): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((s.length - 1) * p))];
}

it('search latency per keystroke over 10,000 notes', () => {
  const cols: Collection[] = [{ id: 'inbox', name: 'Без теки', parentId: null, created: 0 }];
  const notes = makeNotes(7);
  const typed = 'зустріч план';
  const prefixes = Array.from({ length: typed.length }, (_, i) => typed.slice(0, i + 1)).filter((p) => p.trim());
  const now = Date.now();
  const ours: number[] = [];
  const scan: number[] = [];
  let lastOurs = 0;
  let lastScan = 0;
  for (let round = 0; round < 5; round++) {
    for (const q of prefixes) {
      const t0 = performance.now();
      const parsed = parseQuery(q, now);
      const names = folderNamesLookup(cols);
      lastOurs = notes.filter((n) => matchesQuery(n, parsed, names)).length;
      ours.push(performance.now() - t0);

      const t1 = performance.now();
      const terms = q.toLowerCase().split(/\s+/).filter(Boolean);
      lastScan = notes.filter((n) => {
        const h = (n.title + '\n' + n.text).toLowerCase();
        return terms.every((t) => h.includes(t));
      }).length;
      scan.push(performance.now() - t1);
    }
  }
  expect(lastOurs).toBe(lastScan);

  // The first search after a load (every note object new): nothing cached yet.
  const cold: number[] = [];
  for (let r = 0; r < 3; r++) {
    const fresh = makeNotes(100 + r);
    const t0 = performance.now();
    const parsed = parseQuery('зустріч', now);
    const names = folderNamesLookup(cols);
    fresh.filter((n) => matchesQuery(n, parsed, names));
    cold.push(performance.now() - t0);
  }

  const rows = [
    ['ui-search-keystroke-p50-10k (vs lower-case scan)', pct(ours, 0.5), pct(scan, 0.5)],
    ['ui-search-keystroke-p95-10k (vs lower-case scan)', pct(ours, 0.95), pct(scan, 0.95)],
    ['ui-search-first-after-load-10k (vs lower-case scan)', pct(cold, 0.5), pct(scan, 0.5)],
  ] as const;
  const dir = join(process.cwd(), '..', 'build', 'bench');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'ui-search.tsv'), rows.map(([n, v, b]) => `${n}\t${v.toFixed(2)}\t${b.toFixed(2)}\tms\n`).join(''));
  for (const [n, v, b] of rows) console.log(`${n}: ${v.toFixed(2)} ms vs ${b.toFixed(2)} ms`);
});
