// Property test: every document the editor can hold reads back unchanged
// from the text the writer makes of it.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { canonicalDoc, readNote, serializeDocument, writeNote, type DocMark, type DocNode } from './index';

const CHARS = Array.from('aAbi1 9*_[]~\\`!#-+.|><&()"=;\'{}éй😀$%^/');
const word = fc.array(fc.constantFrom(...CHARS), { minLength: 1, maxLength: 6 }).map((a) => a.join(''));
const trimmedWord = word.filter((w) => w.trim() === w && w.length > 0);
// table cells collapse runs of blanks, so cell text has single blanks only
const cellWord = word.filter((w) => !/\s/.test(w));
const HREFS = ['https://a.b/c', 'https://a.b/(x)', 'https://a.b/a b', 'mailto:x@y.z', 'https://q.r/?a=1&amp=2', 'https://h/)'];
const linkMark = fc.record({ href: fc.constantFrom(...HREFS), title: fc.constantFrom(null, 't "q"') }).map(
  (a): DocMark => ({ type: 'link', attrs: a }),
);
const markSet = fc
  .tuple(fc.boolean(), fc.boolean(), fc.boolean(), fc.option(linkMark, { nil: undefined }))
  .map(([b, i, s, l]) => {
    const m: DocMark[] = [];
    if (l) m.push(l);
    if (b) m.push({ type: 'bold' });
    if (i) m.push({ type: 'italic' });
    if (s) m.push({ type: 'strike' });
    return m;
  });

const textRun: fc.Arbitrary<DocNode> = fc.oneof(
  { weight: 4, arbitrary: word.map((t): DocNode => ({ type: 'text', text: t })) },
  { weight: 3, arbitrary: fc.tuple(trimmedWord, markSet).map(([t, marks]): DocNode => ({ type: 'text', text: t, marks })) },
  { weight: 1, arbitrary: word.map((t): DocNode => ({ type: 'text', text: t, marks: [{ type: 'code' }] })) },
  { weight: 1, arbitrary: fc.constant<DocNode>({ type: 'hardBreak' }) },
);
// Marked runs are kept apart by unmarked text: where bold and italic ranges
// overlap in a staggered way, their delimiter runs merge into one and
// Markdown cannot say which mark ends where.
const inline = (min: number) =>
  fc.array(textRun, { minLength: min, maxLength: 6 }).map((runs) => {
    const out: DocNode[] = [];
    for (const r of runs) {
      const prev = out[out.length - 1];
      if (prev && prev.marks?.length && r.marks?.length) out.push({ type: 'text', text: ' ' });
      out.push(r);
    }
    return out;
  });
const paragraph = inline(0).map((c): DocNode => ({ type: 'paragraph', content: c }));
const filledParagraph = inline(1).map((c): DocNode => ({ type: 'paragraph', content: c }));
const heading = fc
  .tuple(fc.integer({ min: 1, max: 6 }), inline(1))
  .filter(([, c]) => c.some((n) => n.type === 'text' && /\S/.test(n.text!)))
  .map(([level, c]): DocNode => ({ type: 'heading', attrs: { level }, content: c }));
const codeBlock = fc
  .tuple(fc.constantFrom(null, 'js'), fc.array(fc.constantFrom('x = 1', '', '  indented  ', '```', '````', '\\*', '<b>'), { maxLength: 4 }))
  .map(([language, lines]): DocNode => {
    const text = lines.join('\n');
    return { type: 'codeBlock', attrs: { language }, ...(text ? { content: [{ type: 'text', text }] } : {}) };
  });
const image = fc
  .tuple(fc.constantFrom('tv:abc-1_Z', 'missing', 'https://x.y/p.png'), fc.constantFrom(null, 'pic', '🎙 1:07', '📎 my_file [v2].pdf', 'a*b*'))
  .map(([src, alt]): DocNode => ({ type: 'image', attrs: { src, alt, title: null } }));
const cellInline = fc
  .array(fc.oneof(cellWord.map((t): DocNode => ({ type: 'text', text: t })), fc.tuple(cellWord, markSet).map(([t, marks]): DocNode => ({ type: 'text', text: t, marks }))), { minLength: 0, maxLength: 3 })
  .map((runs) => {
    const out: DocNode[] = [];
    runs.forEach((r, i) => {
      if (i) out.push({ type: 'text', text: ' ' });
      out.push(r);
    });
    return out;
  });
const table = fc
  .tuple(fc.integer({ min: 1, max: 3 }), fc.integer({ min: 0, max: 2 }), fc.constantFrom(null, 'left', 'right', 'center'))
  .chain(([cols, rows, align]) =>
    fc.array(fc.array(cellInline, { minLength: cols, maxLength: cols }), { minLength: rows + 1, maxLength: rows + 1 }).map(
      (cells): DocNode => ({
        type: 'table',
        content: cells.map((r, ri) => ({
          type: 'tableRow',
          content: r.map((c) => ({ type: ri === 0 ? 'tableHeader' : 'tableCell', attrs: { align }, content: [{ type: 'paragraph', content: c }] })),
        })),
      }),
    ),
  );

const { block } = fc.letrec<{ block: DocNode }>((tie) => {
  const child = fc.array(tie('block'), { maxLength: 2 });
  const item = (type: 'listItem' | 'taskItem') =>
    fc.tuple(paragraph, child, fc.boolean()).map(([p, rest, checked]): DocNode => ({
      type,
      ...(type === 'taskItem' ? { attrs: { checked } } : {}),
      content: [p, ...rest],
    }));
  return {
    block: fc.oneof(
      { depthSize: 'small', withCrossShrink: true },
      { weight: 5, arbitrary: filledParagraph },
      { weight: 1, arbitrary: paragraph },
      { weight: 2, arbitrary: heading },
      { weight: 1, arbitrary: codeBlock },
      { weight: 1, arbitrary: fc.constant<DocNode>({ type: 'horizontalRule' }) },
      { weight: 1, arbitrary: image },
      { weight: 1, arbitrary: table },
      { weight: 1, arbitrary: fc.array(tie('block'), { minLength: 1, maxLength: 2 }).map((c): DocNode => ({ type: 'blockquote', content: c })) },
      { weight: 1, arbitrary: fc.array(item('listItem'), { minLength: 1, maxLength: 3 }).map((c): DocNode => ({ type: 'bulletList', content: c })) },
      { weight: 1, arbitrary: fc.array(item('taskItem'), { minLength: 1, maxLength: 3 }).map((c): DocNode => ({ type: 'taskList', content: c })) },
      {
        weight: 1,
        arbitrary: fc
          .tuple(fc.constantFrom(null, 'a', 'A', 'i', 'I'), fc.integer({ min: 1, max: 30 }), fc.array(item('listItem'), { minLength: 1, maxLength: 3 }))
          // a first marker of one letter is read as a letter unless it is `i`, so
          // roman lists cannot start at v, x, l… and letter lists not at i
          .filter(([type, start]) => !((type === 'i' || type === 'I') && [5, 10, 50, 100, 500, 1000].includes(start)) && !((type === 'a' || type === 'A') && start === 9))
          .map(([type, start, c]): DocNode => ({ type: 'orderedList', attrs: { start, type }, content: c })),
      },
    ),
  };
});

const doc = fc.array(block, { minLength: 1, maxLength: 5 }).map((blocks): DocNode => {
  const content = [...blocks];
  // the editor always keeps a paragraph at the end
  if (content[content.length - 1].type !== 'paragraph') content.push({ type: 'paragraph' });
  return { type: 'doc', content };
});

/** Tables can only be written with every cell of a column aligned alike; the generator does that. */
const same = (a: DocNode) => JSON.stringify(canonicalDoc(a));

describe('canonical writer round trip', () => {
  it('read(write(doc)) equals doc', { timeout: 30000 }, () => {
    fc.assert(
      fc.property(doc, (d) => {
        // saving drops empty paragraphs next to a table on purpose
        fc.pre(!/\|\n{3,}|\n{3,}\|/.test(serializeDocument(d)));
        // and a document of nothing but empty paragraphs is the empty text
        fc.pre(d.content!.some((b) => b.type !== 'paragraph' || b.content?.length));
        const text = writeNote(d);
        expect(same(readNote(text)), text).toBe(same(d));
        // writing is stable: the text of what was read is the same text
        expect(writeNote(readNote(text))).toBe(text);
      }),
      { numRuns: 300 },
    );
  });
});

describe('canonical texts', () => {
  // what the editor saves; a device that only shows such a note must write
  // back exactly this text, or it would save a change nobody made
  it.each([
    'word ',
    'two&#32; ',
    '&#32;leading',
    'a&#32;\nb ',
    '## Title \n\nbody ',
    // a line of blanks after a line break inside a list item
    '1. <br>&#32;\n2.',
    '- a \n- b\n  - c ',
    '- [ ] open \n- [x] done\n\n',
    '> quoted \n>\n> more ',
    '1. first \n2. second',
    'a\n\n\n\n&nbsp;\n\nb',
    '\\# not a heading\n\n1\\. not a list\n\n\\- not a bullet \\\\',
    'C# &lt;b&gt; &amp; "q" a\\*b\\_c \\[x\\] \\~y\\~ \\`z\\`',
    '[[Note]] and [link](https://a.b/c "t") ',
    '**bold** *italic* ~~strike~~ `code` ',
    '```js\nx = 1  \n```',
    '\n| a   | b   |\n| --- | :---: |\n| 1   | 2   |\n',
    '![🎙 1:07](tv:abc-1)',
  ])('%j', (text) => {
    expect(writeNote(readNote(text))).toBe(text);
  });
});
