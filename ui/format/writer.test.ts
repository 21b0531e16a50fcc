import { describe, expect, it } from 'vitest';
import { normalizeSavedMarkdown, readNote, serializeDocument, writeNote, type DocMark, type DocNode } from './index';

const t = (text: string, ...marks: DocMark['type'][]): DocNode => ({ type: 'text', text, marks: marks.map((type) => ({ type })) });
const link = (text: string, href: string, title: string | null = null, ...marks: DocMark['type'][]): DocNode => ({
  type: 'text',
  text,
  marks: [{ type: 'link', attrs: { href, title } }, ...marks.map((type) => ({ type }))],
});
const br: DocNode = { type: 'hardBreak' };
const p = (...content: DocNode[]): DocNode => ({ type: 'paragraph', content });
const doc = (...content: DocNode[]): DocNode => ({ type: 'doc', content });
const li = (...content: DocNode[]): DocNode => ({ type: 'listItem', content });
const task = (checked: boolean, ...content: DocNode[]): DocNode => ({ type: 'taskItem', attrs: { checked }, content });
const cell = (type: 'tableHeader' | 'tableCell', align: string | null, ...content: DocNode[]): DocNode => ({
  type,
  attrs: { align },
  content: [p(...content)],
});

describe('canonical writer', () => {
  it.each<[string, DocNode, string]>([
    ['paragraphs', doc(p(t('a')), p(t('b'))), 'a\n\nb'],
    ['one empty paragraph between blocks', doc(p(t('a')), p(), p(t('b'))), 'a\n\n\n\nb'],
    ['a run of empty paragraphs', doc(p(t('a')), p(), p(), p(), p(t('b'))), 'a\n\n\n\n&nbsp;\n\n&nbsp;\n\nb'],
    ['only empty paragraphs', doc(p(), p()), ''],
    ['line break', doc(p(t('a'), br, t('b'))), 'a\nb'],
    ['headings', doc({ type: 'heading', attrs: { level: 2 }, content: [t('T')] }, { type: 'heading', attrs: { level: 1 }, content: [] }), '## T\n\n'],
    ['bullet list with children', doc({ type: 'bulletList', content: [li(p(t('a')), p(t('b')), { type: 'bulletList', content: [li(p(t('c')))] }), li(p(t('d')))] }), '- a\n\n  b\n  - c\n- d'],
    ['ordered list from 9', doc({ type: 'orderedList', attrs: { start: 9 }, content: [li(p(t('a'))), li(p(t('b')), p(t('c')))] }), '9. a\n10. b\n\n    c'],
    ['letters and roman numerals', doc({ type: 'orderedList', attrs: { start: 1, type: 'a' }, content: [li(p(t('x'))), li(p(t('y')))] }, p(), { type: 'orderedList', attrs: { start: 3, type: 'I' }, content: [li(p(t('z')))] }), 'a. x\nb. y\n\n\n\nIII) z'],
    ['task list', doc({ type: 'taskList', content: [task(true, p(t('done'))), task(false, p(t('open'), br, t('more')), { type: 'taskList', content: [task(false, p(t('sub')))] })] }), '- [x] done\n- [ ] open\n  more\n  - [ ] sub'],
    ['empty items', doc({ type: 'bulletList', content: [li(p()), li(p(t('a')), { type: 'bulletList', content: [li(p())] })] }), '-\n- a\n  - &nbsp;'],
    ['quote', doc({ type: 'blockquote', content: [p(t('a'), br, t('b')), p(t('c'))] }), '> a\n> b\n>\n> c'],
    ['code block', doc({ type: 'codeBlock', attrs: { language: 'js' }, content: [t('x = 1  \n**raw** <b>')] }), '```js\nx = 1  \n**raw** <b>\n```'],
    ['empty code block', doc({ type: 'codeBlock', attrs: { language: null } }), '```\n\n```'],
    ['code holding a fence', doc({ type: 'codeBlock', attrs: { language: null }, content: [t('```\nx\n```')] }), '````\n```\nx\n```\n````'],
    ['rule and image', doc({ type: 'horizontalRule' }, { type: 'image', attrs: { src: 'tv:ab-1', alt: '🎙 1:07', title: null } }, { type: 'image', attrs: { src: 'https://x.y/p.png', alt: 'p', title: 'T' } }), '---\n\n![🎙 1:07](tv:ab-1)\n\n![p](https://x.y/p.png "T")'],
    [
      'table',
      doc({
        type: 'table',
        content: [
          { type: 'tableRow', content: [cell('tableHeader', null, t('Name')), cell('tableHeader', 'right', t('N'))] },
          { type: 'tableRow', content: [cell('tableCell', null, t('a|b'), br, t('c')), cell('tableCell', null, t('1', 'code'))] },
        ],
      }),
      '\n| Name      | N   |\n| --------- | ---: |\n| a\\|b<br>c | `1` |\n',
    ],
    [
      'table without a header row',
      doc({ type: 'table', content: [{ type: 'tableRow', content: [cell('tableCell', 'center', t('x'))] }] }),
      '\n|     |\n| :---: |\n| x   |\n',
    ],
    ['marks', doc(p(t('b', 'bold'), t(' '), t('i', 'italic'), t(' '), t('s', 'strike'), t(' '), t('c', 'code'))), '**b** *i* ~~s~~ `c`'],
    ['link outermost, then bold', doc(p(link('x', 'https://a.b/', 'T', 'bold', 'italic'))), '[***x***](https://a.b/ "T")'],
    ['a mark that continues is opened outside', doc(p(t('a', 'bold', 'italic'), t('b', 'bold'))), '***a*b**'],
    ['whitespace moves out of delimiters', doc(p(t(' a ', 'bold'), t('b'))), '&#32;**a** b'],
    ['delimiters close at a line break', doc(p(t('a', 'bold'), { type: 'hardBreak', marks: [{ type: 'bold' }] } as DocNode, t('b', 'bold'))), '**a**\n**b**'],
    ['code spans with backticks', doc(p(t('a`b', 'code'), t(' '), t('`x', 'code'))), '``a`b`` `` `x ``'],
    ['escapes and entities', doc(p(t('a*b_c[d]~e\\f`g <&> #+-.!|'))), 'a\\*b\\_c\\[d\\]\\~e\\\\f\\`g &lt;&amp;&gt; #+-.!|'],
    ['! before a link', doc(p(t('wow!'), link('x', 'https://a.b'))), 'wow\\![x](https://a.b)'],
    ['note links are stored plainly', doc(p(t('[[Plan]] and [[A*B]]'))), '[[Plan]] and \\[\\[A\\*B\\]\\]'],
    ['line starts that would be block syntax', doc(p(t('1. x'), br, t('# h'), br, t('- l'), br, t('+ m'), br, t('---'), br, t('a. b'), br, t('==='))), '1\\. x\n\\# h\n\\- l\n\\+ m\n\\---\na\\. b\n\\==='],
    ['a table delimiter row in text', doc(p(t('a|b'), br, t('-|-'))), 'a|b\n-\\|-'],
    ['blanks at line ends', doc(p(t('  two '), br, t('end '))), '&#32; two&#32;\nend '],
    ['empty lines inside a paragraph', doc(p(t('a'), br, br, t('b'))), 'a<br><br>b'],
    ['trailing empty paragraph after a list', doc({ type: 'bulletList', content: [li(p(t('a')))] }, p()), '- a\n\n'],
    ['lists of one kind stay apart', doc({ type: 'bulletList', content: [li(p(t('a')))] }, { type: 'taskList', content: [task(false, p(t('b')))] }), '- a\n\n* [ ] b'],
    // a delimiter between a letter and punctuation would not count; the
    // letter outside is written as a character reference instead
    ['emphasis next to punctuation', doc(p(t('x'), t('(y)', 'bold'), t('z'))), '&#120;**(y)**&#122;'],
  ])('%s', (_name, d, text) => {
    expect(writeNote(d)).toBe(text);
  });

  it('writes line breaks as two blanks and LF before normalising', () => {
    expect(serializeDocument(doc(p(t('a'), br, t('b'))))).toMatch(/^a( {2})?\nb$/);
  });
});

describe('normalizeSavedMarkdown', () => {
  it.each([
    ['a  \nb  \n', 'a\nb\n'],
    ['```\ncode  \n```\nx  \ny', '```\ncode  \n```\nx\ny'],
    ['> ```\n> k  \n> ```', '> ```\n> k  \n> ```'],
    ['`\\[\\[x\\]\\]` \\[\\[x\\]\\]', '`\\[\\[x\\]\\]` [[x]]'],
    ['\\[\\[A\\*B\\]\\] \\[\\[a]b\\]\\]', '\\[\\[A\\*B\\]\\] \\[\\[a]b\\]\\]'],
    ['a\n\n\n\n\n| x |\n| --- |\n\n\n\n\nb', 'a\n\n| x |\n| --- |\n\nb'],
    ['x\n\n\ny', 'x\n\n\ny'],
  ])('%j → %j', (input, out) => expect(normalizeSavedMarkdown(input)).toBe(out));

  it('drops an empty paragraph next to a table, as saving does', () => {
    const table: DocNode = { type: 'table', content: [{ type: 'tableRow', content: [cell('tableHeader', null, t('h'))] }] };
    const text = writeNote(doc(p(t('a')), p(), table, p(), p(t('b'))));
    expect(text).toBe('a\n\n| h   |\n| --- |\n\nb');
    expect(readNote(text).content!.map((n) => n.type)).toEqual(['paragraph', 'table', 'paragraph']);
  });
});
