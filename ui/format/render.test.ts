import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';
import { createNoteSanitizer, renderNoteHtml } from './index';

const A = (href: string, text = href) => `<a href="${href}" target="_blank" rel="noopener noreferrer">${text}</a>`;

describe('renderNoteHtml blocks', () => {
  it.each([
    ['# Title\n\ntext', '<h1>Title</h1>\n<p>text</p>'],
    ['####### seven', '<p>####### seven</p>'],
    ['a\nb\n\nc', '<p>a<br>b</p>\n<p>c</p>'],
    ['```js\n<b>&amp;\n```\nafter', '<pre><code>&lt;b&gt;&amp;amp;</code></pre>\n<p>after</p>'],
    ['```\nunclosed\n# x', '<pre><code>unclosed\n# x</code></pre>'],
    ['---\n***\n___\n* * *', '<hr>\n<hr>\n<hr>\n<ul><li>* *</li></ul>'],
    ['> a\n>b\n> # c', '<blockquote>a<br>b<br># c</blockquote>'],
    ['- a\n- b\n  - c\n- d', '<ul><li>a</li><li>b<ul><li>c</li></ul></li><li>d</li></ul>'],
    ['1. one\n2. two', '<ol><li>one</li><li>two</li></ol>'],
    ['  - deep\n- shallow', '<ul><li>deep</li></ul><ul><li>shallow</li></ul>'],
    [
      'x\n- [ ] open\n- [x] **done**',
      '<p>x</p>\n<ul><li class="task"><input type="checkbox" data-line="1"> <span>open</span></li><li class="task"><input type="checkbox" data-line="2" checked> <span><strong>done</strong></span></li></ul>',
    ],
    [
      '| a | b |\n| :--- | ---: |\n| 1 | 2 | 3 |\n| x\\|y |',
      '<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr><tr><td>x|y</td><td></td></tr></tbody></table>',
    ],
    ['para\n| a |\n| --- |', '<p>para</p>\n<table><thead><tr><th>a</th></tr></thead><tbody></tbody></table>'],
  ])('%j', (text, html) => expect(renderNoteHtml(text)).toBe(html));
});

describe('renderNoteHtml inline', () => {
  it.each([
    ['**b** *i* ~~s~~ `c*d*`', '<strong>b</strong> <em>i</em> <del>s</del> <code>c*d*</code>'],
    ['\\*not\\* a &lt; b &amp; c', '*not* a &lt; b &amp; c'],
    ['a < b & "q"', 'a &lt; b &amp; &quot;q&quot;'],
    ['[[Some note]]', '<a href="#" class="wikilink" data-link="Some note">Some note</a>'],
    ['[site](https://a.b/c) and https://x.y/z.', `${A('https://a.b/c', 'site')} and ${A('https://x.y/z.')}`],
    ['[call](tel:+380441234567) [mail](mailto:a@b.c)', `${A('tel:+380441234567', 'call')} ${A('mailto:a@b.c', 'mail')}`],
    ['![🎙 1:07](tv:abc-1) ![📎 report.pdf](missing) ![cat](tv:x)', '<span class="noimg">🎙 1:07</span> <span class="noimg">📎 report.pdf</span> <span class="noimg">[картинка]</span>'],
    ['![pic](data:image/png;base64,AAAA)', '<img alt="pic" src="data:image/png;base64,AAAA">'],
    ['![🎙 0:05](data:audio/webm;codecs=opus;base64,AAAA)', '🎙 0:05 <audio controls src="data:audio/webm;codecs=opus;base64,AAAA"></audio>'],
    ['![x](https://evil/p.png)', `![x](${A('https://evil/p.png')})`],
    ['_under_ <b>raw</b>', '_under_ &lt;b&gt;raw&lt;/b&gt;'],
  ])('%j', (text, html) => expect(renderNoteHtml(text)).toBe(`<p>${html}</p>`));
});

// Payloads that try to get markup, an event handler or a script address
// through the renderer. With and without the sanitiser, the result has none.
const PAYLOADS = [
  '[[x https://a/onmouseover=alert(1)//]]',
  '[[x" onmouseover="alert(1)]]',
  "[[x' onmouseover='alert(1)]]",
  '[x](javascript:alert(1))',
  '[x](JaVaScRiPt:alert(1))',
  '[x](data:text/html;base64,PHNjcmlwdD4=)',
  '[x](vbscript:msgbox(1))',
  '<script>alert(1)</script>',
  '<img src=x onerror=alert(1)>',
  '![x" onerror="alert(1)](tv:abc)',
  '![x](data:image/png;base64,AAA" onerror="alert(1))',
  '[**x" onclick="y**](https://a.b/**"onmouseover=alert(1)//**)',
  '[a](https://a.b/"onmouseover="alert(1))',
  'https://a.b/"onmouseover="alert(1)',
  'https://a.b/*x*onmouseover=alert(1)//*',
  '[*a*](https://x.y/*b*) **[[c*d*]]**',
  '[[**"onmouseover=alert(1)//**]]',
  '`<script>` \\<script\\> &lt;script&gt;',
  '| <b onclick=x> | b |\n| --- | --- |\n| [x](javascript:1) | c |',
  '- [ ] <svg onload=alert(1)>',
  '> <iframe src="javascript:alert(1)">',
  '\uE000' + '0' + '\uE001 [[x]] \uE0000\uE001',
];

function inspect(html: string) {
  const dom = new JSDOM(`<body>${html}</body>`);
  const all = Array.from(dom.window.document.body.querySelectorAll('*'));
  return {
    tags: [...new Set(all.map((e) => e.tagName.toLowerCase()))],
    handlers: all.flatMap((e) => Array.from(e.attributes).filter((a) => /^on/i.test(a.name)).map((a) => a.name)),
    badUrls: all.flatMap((e) =>
      ['href', 'src'].map((n) => e.getAttribute(n)).filter((v): v is string => !!v && !/^(?:https?:|mailto:|tel:|#|data:(?:image|audio)\/)/i.test(v)),
    ),
  };
}

describe('renderNoteHtml against injection', () => {
  const sanitize = createNoteSanitizer(new JSDOM('').window as unknown as Window);
  it.each(PAYLOADS)('%j', (payload) => {
    for (const html of [renderNoteHtml(payload), renderNoteHtml(payload, { sanitize })]) {
      const found = inspect(html);
      expect(found.handlers, html).toEqual([]);
      expect(found.badUrls, html).toEqual([]);
      expect(found.tags.filter((t) => !['p', 'a', 'strong', 'em', 'del', 'code', 'span', 'img', 'br', 'table', 'thead', 'tbody', 'tr', 'th', 'td', 'ul', 'li', 'input', 'blockquote'].includes(t)), html).toEqual([]);
    }
  });

  it('keeps the example note link whole, with its address as plain text', () => {
    expect(renderNoteHtml('[[x https://a/onmouseover=alert(1)//]]')).toBe(
      '<p><a href="#" class="wikilink" data-link="x https://a/onmouseover=alert(1)//">x https://a/onmouseover=alert(1)//</a></p>',
    );
  });

  it('leaves links with other schemes as text', () => {
    expect(renderNoteHtml('[x](javascript:alert(1))')).toBe('<p>[x](javascript:alert(1))</p>');
  });

  it('the sanitiser keeps everything the renderer makes', () => {
    const text = '# H\n\n- [x] **a** [[n]] [l](https://a.b) ![🎙 1:00](tv:a) ![p](data:image/png;base64,AA)\n\n| a |\n| --- |\n| `c` |';
    const plain = renderNoteHtml(text);
    const clean = renderNoteHtml(text, { sanitize });
    const norm = (h: string) => new JSDOM(`<body>${h}</body>`).window.document.body.innerHTML;
    expect(norm(clean)).toBe(norm(plain));
  });
});
