// Search latency over 10,000 and 50,000 notes of about 2 KB, against a plain
// lower-case substring scan of the same texts in the same run:
// - the first search after a load: fresh note objects, nothing indexed yet;
// - every keystroke of a typed query once the index has been filled (as idle
//   time fills it after start-up): median, p95 and the slowest;
// - filling the index, and its size against the texts it covers.
// Writes build/bench/ui-search.tsv.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { newNote, type Collection, type Note } from '../../base/lib/records';
import { folderNamesLookup, matchesQuery, parseQuery } from '../lib/query';
import { searchIndex } from '../lib/searchIndex';

const WORDS = 'нотатка проєкт ядро зустріч план список задача ідея книга музика робота дім подорож код тест Київ Зустріч'.split(' ');

function makeNotes(count: number, seed: number): Note[] {
  let x = seed;
  const rnd = () => ((x = (x * 1103515245 + 12345) % 2147483648) / 2147483648);
  const out: Note[] = [];
  for (let i = 0; i < count; i++) {
    // Joined, not appended: texts read from the database are flat strings, not ropes.
    const parts: string[] = [];
    let len = 0;
    while (len < 2000) {
      const w = WORDS[Math.floor(rnd() * WORDS.length)] + (rnd() < 0.1 ? '\n' : ' ');
      parts.push(w);
      len += w.length;
    }
    out.push(newNote({ id: `n${i}`, title: `Нотатка ${i}`, text: parts.join(''), created: i, tags: rnd() < 0.2 ? ['проєкт/ядро'] : [], collectionId: 'inbox' }));
  }
  return out;
}

const pct = (xs: number[], p: number): number => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((s.length - 1) * p))]!;
};

const cols: Collection[] = [{ id: 'inbox', name: 'Без теки', parentId: null, created: 0 }];

function ours(notes: readonly Note[], q: string): number {
  const parsed = parseQuery(q, Date.now());
  const names = folderNamesLookup(cols);
  return notes.filter((n) => matchesQuery(n, parsed, names)).length;
}

function scan(notes: readonly Note[], q: string): number {
  const terms = q.toLowerCase().split(/\s+/).filter(Boolean);
  return notes.filter((n) => {
    const h = (n.title + '\n' + n.text).toLowerCase();
    return terms.every((t) => h.includes(t));
  }).length;
}

function time(fn: () => void): number {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
}

function measure(count: number): string[][] {
  const k = `${count / 1000}k`;
  const typed = 'зустріч план';
  const prefixes = Array.from({ length: typed.length }, (_, i) => typed.slice(0, i + 1)).filter((p) => p.trim());
  const notes = makeNotes(count, 7);

  // The plain scan, a few keystrokes spread over the typed query.
  const scans: number[] = [];
  for (const q of ['з', 'зустр', 'зустріч п', 'зустріч план']) scans.push(time(() => scan(notes, q)));
  const scanMs = pct(scans, 0.5);

  // First search after a load: fresh objects, an empty index.
  searchIndex.clear();
  const first: number[] = [];
  for (let r = 0; r < 3; r++) {
    const fresh = makeNotes(count, 100 + r);
    let a = 0;
    let b = 0;
    first.push(time(() => (a = ours(fresh, 'з'))));
    b = scan(fresh, 'з');
    expect(a).toBe(b);
  }

  // Filling the index, as idle time does after start-up.
  const textBytes = notes.reduce((s, n) => s + 2 * (n.title.length + n.text.length), 0);
  const fillMs = time(() => searchIndex.fill(notes, () => true));
  const indexBytes = searchIndex.size;

  // Keystrokes once indexed.
  const keys: number[] = [];
  for (let round = 0; round < 3; round++) {
    for (const q of prefixes) {
      let a = 0;
      keys.push(time(() => (a = ours(notes, q))));
      if (round === 0) expect(a).toBe(scan(notes, q));
    }
  }
  searchIndex.clear();
  console.log(`${k}: scan ${scanMs.toFixed(1)} ms; first ${pct(first, 0.5).toFixed(1)} ms; keystroke p50 ${pct(keys, 0.5).toFixed(1)} p95 ${pct(keys, 0.95).toFixed(1)} max ${Math.max(...keys).toFixed(1)} ms; fill ${fillMs.toFixed(0)} ms; index ${(indexBytes / 1048576).toFixed(1)} MiB for ${(textBytes / 1048576).toFixed(1)} MiB of text`);
  return [
    [`ui-search-first-after-load-${k} (vs lower-case scan)`, pct(first, 0.5).toFixed(2), scanMs.toFixed(2), 'ms'],
    [`ui-search-keystroke-p50-${k} (vs lower-case scan)`, pct(keys, 0.5).toFixed(2), scanMs.toFixed(2), 'ms'],
    [`ui-search-keystroke-p95-${k} (vs lower-case scan)`, pct(keys, 0.95).toFixed(2), scanMs.toFixed(2), 'ms'],
    [`ui-search-keystroke-max-${k} (vs lower-case scan)`, Math.max(...keys).toFixed(2), scanMs.toFixed(2), 'ms'],
    [`ui-search-index-fill-${k}, idle time (vs lower-case scan)`, fillMs.toFixed(1), scanMs.toFixed(2), 'ms'],
    [`ui-search-index-size-${k} (vs text size)`, (indexBytes / 1048576).toFixed(1), (textBytes / 1048576).toFixed(1), 'MiB'],
  ];
}

it('search latency over 10,000 and 50,000 notes', () => {
  const rows = [...measure(10_000), ...measure(50_000)];
  const dir = join(process.cwd(), '..', 'build', 'bench');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'ui-search.tsv'), rows.map((r) => r.join('\t')).join('\n') + '\n');
}, 600_000);
