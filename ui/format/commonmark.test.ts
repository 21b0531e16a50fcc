// Every example of the GitHub Flavored Markdown reference that Debian
// ships with cmark-gfm goes through read → write → read: nothing may throw,
// and the second reading must be the same document as the first, except for
// the few constructs that the note format cannot write (listed below).
import { existsSync, readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { canonicalDoc, readNote, textOf, writeNote, type DocNode } from './index';

const EXAMPLE_FILES = ['/usr/share/doc/cmark-gfm/spec.txt.gz', '/usr/share/doc/cmark-gfm/spec.txt'];
const exampleFile = EXAMPLE_FILES.find((p) => existsSync(p));

interface Example {
  n: number;
  section: string;
  markdown: string;
}

function examples(source: string): Example[] {
  const out: Example[] = [];
  const fence = '`'.repeat(32);
  const lines = source.split('\n');
  let section = '';
  for (let i = 0; i < lines.length; i++) {
    const h = /^#{1,6} (.*)$/.exec(lines[i]);
    if (h) section = h[1];
    if (!lines[i].startsWith(fence + ' example')) continue;
    const md: string[] = [];
    for (i++; lines[i] !== '.'; i++) md.push(lines[i]);
    while (lines[i] !== fence) i++;
    out.push({ n: out.length + 1, section, markdown: md.join('\n').replace(/→/g, '\t') + '\n' });
  }
  return out;
}

/**
 * Examples whose document the note format cannot write back as it was read,
 * by example number, with the reason.
 */
const CANNOT_EXPRESS: Record<number, string> = {
  49: 'a heading without text is written as an empty block, which reads back as empty paragraphs',
  427: 'a mark over blanks at the edge of its run is written outside the delimiters: `bim` loses bold on its leading blank',
  487: 'the blank before the code span loses italic: marks over edge blanks are written outside the delimiters',
  488: 'the blank before the code span loses italic: marks over edge blanks are written outside the delimiters',
  524: 'the blank before the code span loses link and italic: marks over edge blanks are written outside the delimiters',
  538: 'the blank before the code span loses link and italic: marks over edge blanks are written outside the delimiters',
};

const textOfDoc = (d: DocNode) => textOf(d);

describe.skipIf(!exampleFile)('GFM examples read → write → read', () => {
  const all = exampleFile ? examples((exampleFile.endsWith('.gz') ? gunzipSync(readFileSync(exampleFile)) : readFileSync(exampleFile)).toString('utf8')) : [];

  it('finds every example', () => {
    expect(all.length).toBe(673);
  });

  it.each(all.map((e) => [e.n, e.section, e] as const))('example %i (%s)', (n, _section, e) => {
    const first = readNote(e.markdown);
    const text = writeNote(first);
    const again = readNote(text);
    if (CANNOT_EXPRESS[n]) {
      // still no text is lost: only marks on blanks or an empty heading differ
      expect(textOfDoc(again)).toBe(textOfDoc(first));
      return;
    }
    expect(JSON.stringify(canonicalDoc(again)), `${JSON.stringify(e.markdown)} → ${JSON.stringify(text)}`).toBe(JSON.stringify(canonicalDoc(first)));
    // and what was written is stable
    expect(writeNote(again)).toBe(text);
  });
});

if (!exampleFile) {
  describe('GFM examples', () => {
    it.skip(`cmark-gfm's example file is not installed (scripts/setup.sh installs the cmark-gfm package)`, () => {});
  });
}
