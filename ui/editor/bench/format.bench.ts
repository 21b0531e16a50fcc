// The note format over a 1 MB corpus of mixed notes: the renderer and the
// reader (to tokens, and to the editor's document), each against
// markdown-it's own `render` of the same corpus in the same run. Also the
// canonical writer over the documents read. Writes build/bench/editor-format.tsv.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import MarkdownIt from 'markdown-it';
import { expect, it } from 'vitest';
import { noteTokens, readNote, renderNoteHtml, writeNote } from '../../format';

const WORDS = 'нотатка проєкт ядро зустріч план список задача ідея книга музика робота дім подорож код тест note plan idea'.split(' ');

function makeCorpus(seed: number, size: number): string[] {
  let x = seed;
  const rnd = () => ((x = (x * 1103515245 + 12345) % 2147483648) / 2147483648);
  const pick = <T>(a: T[]) => a[Math.floor(rnd() * a.length)];
  const words = (n: number) => Array.from({ length: n }, () => pick(WORDS)).join(' ');
  const inline = () => {
    const r = rnd();
    if (r < 0.1) return `**${words(2)}**`;
    if (r < 0.2) return `*${words(1)}*`;
    if (r < 0.25) return `\`${words(1)}\``;
    if (r < 0.3) return `[[${words(2)}]]`;
    if (r < 0.35) return `[${words(1)}](https://example.org/${pick(WORDS)})`;
    if (r < 0.38) return 'https://example.org/x';
    if (r < 0.4) return `~~${words(1)}~~`;
    return words(3);
  };
  const para = () => Array.from({ length: 3 + Math.floor(rnd() * 6) }, inline).join(' ');
  const blocks = [
    () => `# ${words(3)}`,
    () => para(),
    () => para(),
    () => `${para()}\n${para()}`,
    () => Array.from({ length: 4 }, () => `- ${para()}`).join('\n'),
    () => Array.from({ length: 3 }, (_, i) => `${i + 1}. ${para()}`).join('\n'),
    () => Array.from({ length: 3 }, () => `- [${rnd() < 0.5 ? 'x' : ' '}] ${words(4)}`).join('\n'),
    () => `> ${para()}`,
    () => '```js\nconst a = 1;\nconsole.log(a);\n```',
    () => `| ${words(1)} | ${words(1)} |\n| --- | --- |\n| ${words(2)} | ${words(2)} |\n| ${words(2)} | ${words(2)} |`,
    () => `![${pick(['🎙 1:07', '📎 file.pdf', 'photo'])}](tv:${Math.floor(rnd() * 1e9).toString(36)})`,
  ];
  const notes: string[] = [];
  let total = 0;
  while (total < size) {
    const n = Array.from({ length: 3 + Math.floor(rnd() * 12) }, () => pick(blocks)()).join('\n\n');
    notes.push(n);
    total += n.length;
  }
  return notes;
}

function best(run: () => void, rounds = 5): number {
  run();
  let min = Infinity;
  for (let i = 0; i < rounds; i++) {
    const t = performance.now();
    run();
    min = Math.min(min, performance.now() - t);
  }
  return min;
}

it('note format over a 1 MB corpus', () => {
  const corpus = makeCorpus(11, 1_000_000);
  const md = new MarkdownIt({ linkify: true });
  const baseline = best(() => corpus.forEach((n) => md.render(n)));
  const render = best(() => corpus.forEach((n) => renderNoteHtml(n)));
  const tokens = best(() => corpus.forEach((n) => noteTokens(n)));
  const read = best(() => corpus.forEach((n) => readNote(n)));
  const docs = corpus.map((n) => readNote(n));
  const write = best(() => docs.forEach((d) => writeNote(d)));
  expect(docs.length).toBeGreaterThan(100);
  const rows: [string, number, number][] = [
    ['editor: renderNoteHtml, 1 MB vs markdown-it render', render, baseline],
    ['editor: note reader to tokens, 1 MB vs markdown-it render', tokens, baseline],
    ['editor: note reader to document, 1 MB vs markdown-it render', read, baseline],
    ['editor: canonical writer, 1 MB vs markdown-it render', write, baseline],
  ];
  const dir = join(process.cwd(), '..', 'build', 'bench');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'editor-format.tsv'), rows.map(([n, v, b]) => `${n}\t${v.toFixed(2)}\t${b.toFixed(2)}\tms\n`).join(''));
});
