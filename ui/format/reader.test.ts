import { spawnSync } from 'node:child_process';
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';
import { canonicalDoc, linkTargets, noteMarkdownIt, noteTokens, readNote, type DocNode } from './index';

const blocks = (text: string, opts = {}) => (canonicalDoc(readNote(text, opts)).content ?? []) as DocNode[];
const types = (text: string) => blocks(text).map((b) => b.type);

describe('reader: the dialect', () => {
  it('reads a single line feed as a line break', () => {
    expect(blocks('one\ntwo')).toEqual([
      { type: 'paragraph', content: [{ type: 'text', text: 'one' }, { type: 'hardBreak' }, { type: 'text', text: 'two' }] },
    ]);
  });

  it.each<[string, string[]]>([
    ['a', ['paragraph']],
    ['\n\na', ['paragraph', 'paragraph']],
    ['a\n\nb', ['paragraph', 'paragraph']],
    ['a\n\n\nb', ['paragraph', 'paragraph']],
    ['a\n\n\n\nb', ['paragraph', 'paragraph', 'paragraph']],
    ['a\n\n\n\n&nbsp;\n\nb', ['paragraph', 'paragraph', 'paragraph', 'paragraph']],
    ['- a\n\n', ['bulletList', 'paragraph']],
    ['```\nx\n```\n\n', ['codeBlock', 'paragraph']],
  ])('blank-line pairs carry empty paragraphs: %j', (text, want) => expect(types(text)).toEqual(want));

  it('reads &nbsp; or one no-break space as an empty paragraph', () => {
    expect(blocks('&nbsp;\n\n\u00a0\n\nx')).toEqual([{ type: 'paragraph' }, { type: 'paragraph' }, { type: 'paragraph', content: [{ type: 'text', text: 'x' }] }]);
  });

  it.each<[string, Record<string, unknown> | undefined, number]>([
    ['1. a\n2. b', undefined, 2],
    ['3) a\n4) b', { start: 3 }, 2],
    ['c. a\nd. b', { start: 3, type: 'a' }, 2],
    ['B. a', { start: 2, type: 'A' }, 1],
    ['i. a\nii. b\niii. c', { type: 'i' }, 3],
    ['IV) a\nV) b', { start: 4, type: 'I' }, 2],
    ['h. a\ni. b\nj. c', { start: 8, type: 'a' }, 3],
    ['ab. a', { start: 28, type: 'a' }, 1],
  ])('ordered markers: %j', (text, attrs, items) => {
    const [list] = blocks(text);
    expect(list.type).toBe('orderedList');
    expect(list.attrs).toEqual(attrs);
    expect(list.content).toHaveLength(items);
  });

  it('does not take a word with a dot for a list', () => {
    expect(types('Dr. Who\n\nabc. x\n\nv.2 is out')).toEqual(['paragraph', 'paragraph', 'paragraph']);
  });

  it('reads task items, nested ones and any bullet', () => {
    expect(blocks('- [ ] a\n* [x] b\n\n+ [X] c\n  - [ ] d')).toEqual([
      {
        type: 'taskList',
        content: [{ type: 'taskItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'a' }] }] }],
      },
      {
        type: 'taskList',
        content: [{ type: 'taskItem', attrs: { checked: true }, content: [{ type: 'paragraph', content: [{ type: 'text', text: 'b' }] }] }],
      },
      {
        type: 'taskList',
        content: [
          {
            type: 'taskItem',
            attrs: { checked: true },
            content: [
              { type: 'paragraph', content: [{ type: 'text', text: 'c' }] },
              { type: 'taskList', content: [{ type: 'taskItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'd' }] }] }] },
            ],
          },
        ],
      },
    ]);
  });

  it('splits a mixed bullet list into task and bullet runs', () => {
    expect(types('- [ ] a\n- b\n- [x] c')).toEqual(['taskList', 'bulletList', 'taskList']);
  });

  it('decodes only the entities of the dialect', () => {
    expect(blocks('&lt;&gt;&quot;&amp; &#1111; &#x41; &#128; &#0; &copy; &hellip;')[0].content).toEqual([
      { type: 'text', text: '<>"& ї A € \ufffd &copy; &hellip;' },
    ]);
  });

  it('keeps note links as text, whatever is inside', () => {
    expect(blocks('[[My *note*|see]] and [[x https://a.b]]')[0].content).toEqual([{ type: 'text', text: '[[My *note*|see]] and [[x https://a.b]]' }]);
    const tok = noteTokens('[[Target|shown]]')[1].children![0];
    expect([tok.type, tok.meta]).toEqual(['wikilink', { title: 'Target|shown', target: 'target' }]);
  });

  it('lifts images out of paragraphs and tags media references', () => {
    expect(blocks('text ![🎙 1:07](tv:abc_1) more\n\n![📎 a.pdf](missing)')).toEqual([
      { type: 'paragraph', content: [{ type: 'text', text: 'text ' }] },
      { type: 'image', attrs: { src: 'tv:abc_1', alt: '🎙 1:07' } },
      { type: 'paragraph', content: [{ type: 'text', text: ' more' }] },
      { type: 'image', attrs: { src: 'missing', alt: '📎 a.pdf' } },
    ]);
    const img = noteTokens('![🎙 1:07](tv:abc_1)')[1].children![0];
    expect(img.meta).toEqual({ kind: 'voice', fileId: 'abc_1', media: true });
  });

  it('links bare addresses the way GitHub does', () => {
    const content = blocks('see https://a.b/c, www.d.org and e@f.com, not example.com')[0].content!;
    expect(content.filter((n) => n.marks).map((n) => [n.text, n.marks![0].attrs!.href])).toEqual([
      ['https://a.b/c', 'https://a.b/c'],
      ['www.d.org', 'http://www.d.org'],
      ['e@f.com', 'mailto:e@f.com'],
    ]);
  });

  it.each(['[x](javascript:alert(1))', '[x](<java\tscript:alert(1)>)', '[x](&#106;avascript:alert(1))', '[x](data:text/html,hi)', '[x](file:///etc/passwd)'])(
    'keeps unsafe link addresses as text: %j',
    (text) => {
      const content = blocks(text)[0].content!;
      expect(content.some((n) => n.marks?.some((m) => m.type === 'link'))).toBe(false);
    },
  );

  it('turns HTML into blocks only through the given reader, and unknown tags into text', () => {
    const html = (h: string): DocNode[] => [{ type: 'paragraph', content: [{ type: 'text', text: `HTML:${h.trim()}` }] }];
    expect(blocks('<div>hi</div>', { html })).toEqual([{ type: 'paragraph', content: [{ type: 'text', text: 'HTML:<div>hi</div>' }] }]);
    expect(blocks('<my-widget>hi</my-widget>', { html })).toEqual([{ type: 'paragraph', content: [{ type: 'text', text: '<my-widget>hi</my-widget>' }] }]);
    expect(blocks('a<br>b')[0].content).toEqual([{ type: 'text', text: 'a' }, { type: 'hardBreak' }, { type: 'text', text: 'b' }]);
  });

  it('reads a heading beyond level 6 as a paragraph, and table alignment per cell', () => {
    expect(types('####### x')).toEqual(['paragraph']);
    const [table] = blocks('| a | b |\n| :-: | --- |\n| 1 | 2 |');
    expect(table.content![1].content!.map((c) => c.attrs)).toEqual([{ align: 'center' }, undefined]);
  });

  it('an escaped note link is not a link target', () => {
    expect(linkTargets('\\[\\[A\\*B\\]\\] [[A*B]]')).toEqual(['a*b']);
  });
});

// Where the dialect adds nothing, it must read GitHub Flavored Markdown as
// GitHub's own renderer does (with single line feeds as breaks).
const GFM_SNIPPETS = [
  '# Heading\n\n## Sub *em* **strong**\n\nPara with `code` and \\*escape\\*.',
  'line one\nline two\n\n> quote\n> more\n\n---',
  '- a\n- b\n  - c\n    - d\n\n1. x\n2. y\n\n7. seven\n8. eight',
  '* loose\n\n* list\n\n+ other',
  '~~strike~~ and ***both*** and *a **b** c*',
  '[link](https://a.b/c "title") and <https://auto.link> and https://bare.link/x?y=1',
  'www.example.org and mail@example.org',
  '| a | b | c |\n| :-- | :-: | --: |\n| 1 | **2** | `3` |\n| x | y |',
  '```js\nconst a = 1;\n\n  indented\n```\n\n    indented code',
  '![alt text](https://a.b/p.png "t")\n\ntext &amp; &lt;tag&gt; &#1111;',
  'Setext\n===\n\nLine  \nbreak',
  '> - quoted list\n>   continued\n\n- item\n\n  second paragraph',
  'a *b* c **d** e _f_ g __h__',
  '\\# not a heading\n\n1\\. not a list\n\n\\- not a bullet',
  'emph*inside*word and snake_case_word',
];

const hasCmark = spawnSync('cmark-gfm', ['--version']).status === 0;

function normalizeHtml(html: string): string {
  const dom = new JSDOM(`<body>${html}</body>`);
  const body = dom.window.document.body;
  for (const el of Array.from(body.querySelectorAll('[style]'))) {
    const m = /text-align:\s*(\w+)/.exec(el.getAttribute('style') ?? '');
    el.removeAttribute('style');
    if (m) el.setAttribute('align', m[1]);
  }
  // the two renderers name strikethrough differently
  return body.innerHTML.replace(/<(\/?)s>/g, '<$1del>').replace(/>\s+</g, '><').replace(/\s+/g, ' ').trim();
}

describe.skipIf(!hasCmark)('reader agrees with cmark-gfm', () => {
  it.each(GFM_SNIPPETS)('%j', (snippet) => {
    const oracle = spawnSync('cmark-gfm', ['-e', 'table', '-e', 'strikethrough', '-e', 'autolink', '--hardbreaks', '--unsafe'], {
      input: snippet,
      encoding: 'utf8',
    });
    expect(oracle.status).toBe(0);
    expect(normalizeHtml(noteMarkdownIt().render(snippet))).toBe(normalizeHtml(oracle.stdout));
  });
});
