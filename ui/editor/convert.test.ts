import { describe, expect, test } from 'vitest';
import { docToMarkdown, markdownToDoc, normalizeSavedMarkdown, serializeDocument } from './convert';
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
    expect(serializeDocument(markdownToDoc('a\nb'))).toBe('a  \nb');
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
