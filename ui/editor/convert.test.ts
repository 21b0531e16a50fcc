import { describe, expect, test } from 'vitest';
import fc from 'fast-check';
import { TextSelection, EditorState } from 'prosemirror-state';
import { docToMarkdown, markdownToDoc, normalizeSavedMarkdown, serializeDocument, serializeUncached } from './convert';
import { schema } from './schema';

const S = schema;
const p = (...c: Parameters<typeof S.nodes.paragraph.create>[1][]) => S.nodes.paragraph.create(null, c.flat() as never);
const t = (s: string, ...marks: string[]) => S.text(s, marks.map((m) => (m.startsWith('link:') ? S.marks.link.create({ href: m.slice(5) }) : S.marks[m].create())));

// Canonical texts: reading then writing must give back exactly the same text.
const canonical: [string, string][] = [
  ['headings', '# One\n\n## Two\n\n###### Six'],
  ['marks', 'a **bold** *it* ~~gone~~ `code` and [link](https://example.com "T")'],
  ['nested marks', '**bold *both*** plain'],
  ['line break', 'one\ntwo'],
  ['escapes', 'a \\* b \\_ c \\[x\\] \\~ \\` \\\\ &amp; &lt;tag&gt;'],
  ['note link', 'see [[Other note]] here'],
  ['bullets', '- a\n- b\n  - c\n  - d\n- e\n\n'],
  ['ordered', '3. a\n4. b\n\n'],
  ['tasks nested', '- [ ] open\n- [x] done\n  - [ ] child\n  - [x] child done\n\n'],
  ['item with paragraph', '- a\n\n  second para\n- b\n\n'],
  ['quote', '> q one\n>\n> q two'],
  ['code block', '```js\nlet a = 1;\n\nb();\n```\n\n'],
  ['empty code', '```\n\n```\n\n'],
  ['rule', 'a\n\n---\n\nb'],
  ['table', '\n| Name  | Qty    |\n| :----- | ------: |\n| apple | 10     |\n| b\\|c  | x<br>y |\n\n'],
  ['table after text', 'x\n\n| a   | b   |\n| --- | --- |\n| 1   | 2   |\n\ny'],
  ['image', '![Cat](tv:abc-123)\n\n'],
  ['image title', 'x\n\n![](https://example.com/a.png "T")\n\n'],
  ['voice', '![🎙 1:07](tv:f1)\n\n'],
  ['empty paragraphs', 'a\n\n\n\nb'],
  ['two empty paragraphs', 'a\n\n\n\n&nbsp;\n\nb'],
  ['leading empty', '\n\nb'],
  ['bang before link', 'wow\\![x](https://e.com)'],
  ['inline code with backtick', 'x `` `a `` y'],
];

describe('markdown → document → markdown', () => {
  test.each(canonical)('%s', (_name, text) => {
    expect(docToMarkdown(markdownToDoc(text))).toBe(text);
  });
});

describe('writer', () => {
  const cases: [string, ReturnType<typeof S.nodes.doc.create>, string][] = [
    ['blank moved outside marks', S.nodes.doc.create(null, [p(t('a'), t(' b ', 'bold'), t('c'))]), 'a **b** c'],
    ['longer mark opens outside', S.nodes.doc.create(null, [p(t('x', 'bold', 'italic'), t('y', 'bold'))]), '***x*y**'],
    ['link outermost', S.nodes.doc.create(null, [p(t('x', 'link:https://a.b', 'bold'))]), '[**x**](https://a.b)'],
    ['only empty paragraphs', S.nodes.doc.create(null, [p(), p()]), ''],
    ['nested empty item', S.nodes.doc.create(null, [
      S.nodes.bulletList.create(null, [S.nodes.listItem.create(null, [p(t('a')), S.nodes.bulletList.create(null, [S.nodes.listItem.create(null, [p()])])])]),
      p(),
    ]), '- a\n  - &nbsp;\n\n'],
    ['letters', S.nodes.doc.create(null, [S.nodes.orderedList.create({ start: 26, type: 'a' }, [S.nodes.listItem.create(null, [p(t('x'))]), S.nodes.listItem.create(null, [p(t('y'))])]), p()]), 'z. x\naa. y\n\n'],
    ['roman', S.nodes.doc.create(null, [S.nodes.orderedList.create({ start: 4, type: 'I' }, [S.nodes.listItem.create(null, [p(t('x'))])]), p()]), 'IV. x\n\n'],
    ['code block keeps text raw', S.nodes.doc.create(null, [S.nodes.codeBlock.create({ language: null }, S.text('a *b* <c>')), p()]), '```\na *b* <c>\n```\n\n'],
    ['headerless table', S.nodes.doc.create(null, [S.nodes.table.create(null, [S.nodes.tableRow.create(null, [S.nodes.tableCell.create(null, p(t('a')))])]), p()]), '\n|     |\n| --- |\n| a   |\n\n'],
  ];
  test.each(cases)('%s', (_n, doc, text) => {
    expect(docToMarkdown(doc)).toBe(text);
  });

  test('empty paragraph before a table does not survive', () => {
    expect(docToMarkdown(markdownToDoc('x\n\n\n\n| a |\n| --- |\n| b |\n'))).toBe('x\n\n| a   |\n| --- |\n| b   |\n');
  });

  test('normalisation', () => {
    expect(normalizeSavedMarkdown('a  \nb')).toBe('a\nb');
    expect(normalizeSavedMarkdown('\\[\\[T\\]\\]')).toBe('[[T]]');
    expect(normalizeSavedMarkdown('\\[\\[A\\*B\\]\\]')).toBe('\\[\\[A\\*B\\]\\]');
    expect(docToMarkdown(markdownToDoc('a\nb'))).toBe('a\nb');
  });
});

describe('reader', () => {
  test.each([
    ['task item checked by the reader', '- [X] a', 'doc(taskList(taskItem(paragraph("a"))))'],
    ['nbsp paragraph is empty', 'a\n\n&nbsp;\n\nb', 'doc(paragraph("a"), paragraph, paragraph("b"))'],
    ['image between text is lifted', 'a ![x](tv:1) b', 'doc(paragraph("a "), image, paragraph(" b"))'],
    ['unsafe link stays text', '[x](javascript:alert(1))', 'doc(paragraph("[x](javascript:alert(1))"))'],
    ['data image is not taken', '![x](data:text/html;base64,AAAA)', 'doc(paragraph("![x](data:text/html;base64,AAAA)"))'],
  ])('%s', (_n, text, tree) => {
    expect(markdownToDoc(text).toString()).toBe(tree);
  });
  test('task item attribute', () => {
    const d = markdownToDoc('- [X] a\n- [ ] b');
    expect(d.firstChild!.child(0).attrs.checked).toBe(true);
    expect(d.firstChild!.child(1).attrs.checked).toBe(false);
  });
});

// Random documents of the editor's schema: writing, reading and writing again
// gives the same text, and the per-block cache writes what the whole-document
// writer writes, also after edits that keep most blocks.
// '|' is left out: the save normalisation folds blank lines after any line ending in '|' (meant for tables), which drops an empty paragraph after such a line.
const CHARS = Array.from('ab Z1*_[]`~!#-.<&é😀');
const word = fc.array(fc.constantFrom(...CHARS), { minLength: 1, maxLength: 5 }).map((a) => a.join(''));
const markNames = fc.subarray(['bold', 'italic', 'strike'] as const);
const run = fc.oneof(
  { weight: 4, arbitrary: word.map((w) => t(w)) },
  { weight: 2, arbitrary: fc.tuple(word.filter((w) => w.trim() === w), markNames).map(([w, m]) => t(w, ...m)) },
  { weight: 1, arbitrary: word.map((w) => t(w, 'code')) },
  { weight: 1, arbitrary: fc.constant(S.nodes.hardBreak.create()) },
);
// Marked runs are kept apart by a blank: staggered bold and italic ranges merge
// their delimiters, and Markdown cannot say which mark ends where.
const apart = (rs: ReturnType<typeof t>[]) => {
  const out: ReturnType<typeof t>[] = [];
  for (const r of rs) {
    const prev = out[out.length - 1];
    if (prev && prev.marks.length && r.marks.length) out.push(t(' '));
    out.push(r);
  }
  return out;
};
const inline = fc.array(run, { maxLength: 4 }).map(apart);
const para = inline.map((c) => S.nodes.paragraph.create(null, c));
const filled = fc
  .array(run, { minLength: 1, maxLength: 3 })
  .filter((c) => c.some((n) => n.isText && /\S/.test(n.text!)))
  .map((c) => S.nodes.paragraph.create(null, apart(c)));
const item = (type: 'listItem' | 'taskItem') =>
  fc.tuple(filled, fc.boolean()).map(([p, c]) => S.nodes[type].create(type === 'taskItem' ? { checked: c } : null, p));
const list = fc.oneof(
  fc.array(item('listItem'), { minLength: 1, maxLength: 3 }).map((items) => S.nodes.bulletList.create(null, items)),
  fc.array(item('listItem'), { minLength: 1, maxLength: 3 }).map((items) => S.nodes.orderedList.create({ start: 1, type: null }, items)),
  fc.array(item('taskItem'), { minLength: 1, maxLength: 3 }).map((items) => S.nodes.taskList.create(null, items)),
);
const block = fc.oneof(
  { weight: 4, arbitrary: para },
  { weight: 2, arbitrary: fc.tuple(fc.integer({ min: 1, max: 6 }), filled).map(([level, p]) => S.nodes.heading.create({ level }, p.content)) },
  { weight: 3, arbitrary: list },
  { weight: 1, arbitrary: filled.map((p) => S.nodes.blockquote.create(null, p)) },
  { weight: 1, arbitrary: fc.constantFrom('x = 1', 'a\n\nb', '```').map((c) => S.nodes.codeBlock.create({ language: null }, S.text(c))) },
  { weight: 1, arbitrary: fc.constant(S.nodes.horizontalRule.create()) },
  { weight: 1, arbitrary: fc.constantFrom('tv:abc', 'https://e.com/p.png').map((src) => S.nodes.image.create({ src, alt: 'pic' })) },
);
const docArb = fc.array(block, { minLength: 1, maxLength: 6 }).map((bs) => S.nodes.doc.create(null, [...bs, S.nodes.paragraph.create()]));

describe('round trip of random documents', () => {
  test('write → read → write is stable', () => {
    fc.assert(
      fc.property(docArb, (doc) => {
        const once = docToMarkdown(doc);
        expect(docToMarkdown(markdownToDoc(once))).toBe(once);
      }),
      { numRuns: 200 },
    );
  }, 60_000);

  test('the block cache writes what the whole-document writer writes, also after an edit', () => {
    fc.assert(
      fc.property(docArb, fc.nat(), (doc, at) => {
        expect(docToMarkdown(doc)).toBe(normalizeSavedMarkdown(serializeUncached(doc)));
        const st = EditorState.create({ doc });
        const pos = TextSelection.near(doc.resolve(at % doc.content.size)).from;
        const next = st.apply(st.tr.insertText('q', pos)).doc;
        expect(docToMarkdown(next)).toBe(normalizeSavedMarkdown(serializeUncached(next)));
      }),
      { numRuns: 120 },
    );
  }, 60_000);
});
