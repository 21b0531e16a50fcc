import { describe, expect, it } from 'vitest';
import { baseTitle, displayTitle, linkTargets, listPreview, plainTextOf, unescapeMarkdown } from './index';

const en = (s: string) => ({ 'Без назви': 'Untitled', '[картинка]': '[image]' })[s] ?? s;

describe('unescapeMarkdown', () => {
  it.each([
    ['a\\*b\\_c', 'a*b_c'],
    ['\\\\*x', '\\*x'],
    ['\\a stays', '\\a stays'],
    ['&lt;b&gt; &amp;amp; &quot;q&quot; x&nbsp;y', '<b> &amp; "q" x\u00a0y'],
    ['&copy; stays', '&copy; stays'],
    ['\\#\\+\\-\\.\\!\\|\\~\\>\\{\\}\\(\\)\\[\\]\\`', '#+-.!|~>{}()[]`'],
  ])('%j → %j', (input, out) => expect(unescapeMarkdown(input)).toBe(out));
});

describe('titles', () => {
  it.each([
    [{ title: '  Own  ', text: '# Other' }, 'Own'],
    [{ title: '', text: '\n\n# **Plan**\nmore' }, '**Plan**'],
    [{ title: '\u00a0\ufeff', text: '  ### A\\*B  ' }, 'A*B'],
    [{ title: '', text: 'x'.repeat(150) }, 'x'.repeat(100)],
    [{ title: '', text: '\r\n   \r\n' }, 'Без назви'],
    [{ title: '', text: 'a'.repeat(99) + '😀' }, 'a'.repeat(99)],
    [{ title: '', text: 'tvlock1:c2FsdA==:aXY=:ZGF0YQ==' }, 'Без назви'],
    [{ title: 'Own', text: 'tvlock1:c2FsdA==:aXY=:ZGF0YQ==' }, 'Own'],
  ])('baseTitle(%j) = %j', (note, out) => expect(baseTitle(note)).toBe(out));

  it('translates the fallback and converts only day pages', () => {
    expect(baseTitle({ title: '', text: '' }, { translate: en })).toBe('Untitled');
    const diaryTitle = (t: string) => `D:${t}`;
    expect(displayTitle({ title: '2026-01-02', meta: { diary: {} } }, { diaryTitle })).toBe('D:2026-01-02');
    expect(displayTitle({ title: '2026-01-02', meta: {} }, { diaryTitle })).toBe('2026-01-02');
  });
});

describe('listPreview', () => {
  it.each([
    [{ title: 'T', text: 'first\n\nsecond' }, 'first second'],
    [{ title: '', text: 'first\n\nsecond' }, 'second'],
    [{ title: 'T', text: 'tvlock1:abc' }, '🔒 Нотатка заблокована паролем'],
    [{ title: 'T', text: '# H\n- [x] **done** `c`\n> q ~~s~~ [[Link]]' }, 'H - done c q s Link'],
    [{ title: 'T', text: 'a ![🎙 1:07](tv:abc) b ![pic](tv:x) c' }, 'a 🎙 1:07 b [картинка] c'],
    [{ title: 'T', text: 'x '.repeat(200) }, 'x '.repeat(90)],
  ])('listPreview(%j) = %j', (note, out) => expect(listPreview(note)).toBe(out));

  // Long notes are excerpted from their first lines; these show where that
  // could differ from stripping the whole text.
  const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(' ');
  it.each([
    ['markup-only lines fill many windows before the first word', { title: 'T', text: `${'*'.repeat(40)}\n`.repeat(1200) + 'late words' }, 'late words'],
    ['an untitled long note skips its first line, blank and &nbsp; lines', { title: '', text: `# Title\n\n&nbsp;\n\n${words(20_000)}` }, words(2000).slice(0, 180)],
    ['the cut lands inside a line that the window would end on', { title: 'T', text: `${'a'.repeat(2040)}\nb c` }, 'a'.repeat(180)],
    ['a short excerpt after a long run of blanks', { title: 'T', text: `${'&nbsp;\n'.repeat(3000)}only this` }, 'only this'],
  ])('%s', (_name, note, out) => expect(listPreview(note)).toBe(out));
});

describe('linkTargets', () => {
  it('extracts targets in order with duplicates, text before | only', () => {
    expect(linkTargets('[[ Alpha ]] and [[beta|shown]] [[ALPHA]] [[no\nbreak]] [[a]b]] \\[\\[Esc\\]\\]')).toEqual([
      'alpha',
      'beta',
      'alpha',
    ]);
  });
});

describe('plainTextOf', () => {
  it.each([
    ['- [x] done', '☑ done'],
    ['- [x] a\n  - [ ] open', '☑ a\n  ☐ open'],
    ['[https://a.b](https://a.b)', 'https://a.b'],
    ['see [site](https://a.b/x)', 'see site (https://a.b/x)'],
    ['# Head\n> quote **b** *i* ~~s~~ [[Note]]', 'Head\nquote b i s Note'],
    ['a\n\n![pic](tv:1)\n\nb ![x](tv:2) c', 'a\n\nb c'],
    ['| a | b\\|c |\n| --- | :-: |\n| 1 | 2 |', 'a\tb|c\n1\t2'],
    ['```js\n**keep**  \n\\*raw\n```\ntext `*x*` \\*', '**keep**  \n\\*raw\ntext *x* *'],
    ['a\n\n\n\n\nb   \n', 'a\n\nb'],
    ['a &lt;b&gt; &amp; c', 'a <b> & c'],
  ])('%j → %j', (input, out) => expect(plainTextOf(input)).toBe(out));
});
