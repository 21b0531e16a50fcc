// What a user types is what every reader of the stored text shows: the
// editor (read back), titles, list previews, plain text, the renderer, search
// text and snippets. No reader may show an escape or a character reference.
import { spawnSync } from 'node:child_process';
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';
import { searchText, snippetPlain } from '../notes/lib/query';
import type { Note } from '../base/lib/records';
import { baseTitle, canonicalDoc, listPreview, plainTextOf, readNote, renderNoteHtml, writeNote, type DocNode } from '../format';

const T = (text: string): DocNode => ({ type: 'text', text });
const p = (text: string): DocNode => ({ type: 'paragraph', content: text ? [T(text)] : [] });
const doc = (...content: DocNode[]): DocNode => ({ type: 'doc', content });
const heading = (text: string): DocNode => ({ type: 'heading', attrs: { level: 2 }, content: [T(text)] });
const bullets = (text: string): DocNode => ({ type: 'bulletList', content: [{ type: 'listItem', content: [p(text)] }] });
const tasks = (text: string): DocNode => ({ type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: false }, content: [p(text)] }] });
const quote = (text: string): DocNode => ({ type: 'blockquote', content: [p(text)] });

const same = (d: DocNode) => JSON.stringify(canonicalDoc(d));
const collapse = (s: string) => s.replace(/\s+/g, ' ').trim();
const shown = (html: string) => new JSDOM(`<body>${html}</body>`).window.document.body.textContent ?? '';
const note = (text: string, title = ''): Note => ({ id: 'n', title, text, tags: [], created: 0, updated: 0 }) as unknown as Note;
const REFERENCE = /&#?[0-9A-Za-z]+;/;

describe('typing word by word', () => {
  // each context holds the typed text at the end of the note, where the caret is
  const contexts: [string, (typed: string) => DocNode, string][] = [
    ['paragraph', (s) => doc(p('Title'), p(s)), ''],
    ['heading', (s) => doc(p('Title'), heading(s)), ''],
    ['list item', (s) => doc(p('Title'), bullets(s)), '- '],
    ['task item', (s) => doc(p('Title'), tasks(s)), '- '],
    ['quote', (s) => doc(p('Title'), quote(s)), ''],
  ];
  const sentence = 'Buy milk, bread and 2 apples. Then call Ann ';

  it.each(contexts)('%s: every save only appends and reads back as typed', (_name, wrap, marker) => {
    let before = '';
    for (let i = 1; i <= sentence.length; i++) {
      const typed = sentence.slice(0, i);
      const text = writeNote(wrap(typed));
      expect(text, JSON.stringify(typed)).not.toMatch(REFERENCE);
      expect(text.startsWith(before), `${JSON.stringify(before)} → ${JSON.stringify(text)}`).toBe(true);
      // a device that only shows the note writes back exactly what is stored
      const read = readNote(text);
      expect(same(read)).toBe(same(wrap(typed)));
      expect(writeNote(read)).toBe(text);
      expect(listPreview(note(text))).toBe(collapse(marker + typed));
      before = text;
    }
  });
});

const TYPED = [
  'word ',
  'two  spaces  ',
  ' leading blank',
  'ends with a backslash \\',
  '# not a heading',
  '1. not a list',
  '- not a bullet',
  '+ plus',
  '***',
  '> not a quote',
  'a*b_c [x] ~y~ `z` [link](x)',
  'C# <b> & "q" \'s',
  '&#32; and &amp; typed as text',
  'tab\tinside and no-break\u00a0space',
];

describe('typed characters that the writer escapes', () => {
  it.each(TYPED)('%j reads back the same in every reader', (typed) => {
    const text = writeNote(doc(p('Title'), p(typed)));
    expect(same(readNote(text))).toBe(same(doc(p('Title'), p(typed))));
    expect(writeNote(readNote(text))).toBe(text);
    expect(listPreview(note(text))).toBe(collapse(typed));
    expect(plainTextOf(text)).toBe(`Title\n\n${typed.replace(/[ \t\u00a0]+$/, '')}`);
    expect(collapse(shown(renderNoteHtml(text)))).toBe(collapse(`Title ${typed}`));
    expect(snippetPlain(text)).toBe(collapse(`Title ${typed}`));
    expect(searchText(note(text))).toContain(typed.toLowerCase());
    // the same line as a note's first line is its title
    expect(baseTitle({ title: '', text: writeNote(doc(p(typed), p('more'))) })).toBe(typed.trim());
  });
});

const hasCmark = spawnSync('cmark-gfm', ['--version']).status === 0;

describe.skipIf(!hasCmark)('a standard reader of exported text (cmark-gfm)', () => {
  // other programs get the stored text as it is (Markdown export, copy as
  // Markdown); they must see the typed characters too
  it.each(TYPED)('%j', (typed) => {
    const text = writeNote(doc(p(typed)));
    const out = spawnSync('cmark-gfm', ['-e', 'table', '-e', 'strikethrough'], { input: text, encoding: 'utf8' });
    expect(out.status).toBe(0);
    // a standard reader drops blanks at the start and end of a paragraph
    expect(collapse(shown(out.stdout))).toBe(collapse(typed));
  });
});

describe('stored texts that hold character references', () => {
  // texts saved before blanks were written as typed, or by other programs
  it.each([
    ['word&#32;', 'word', 'word'],
    ['Shopping&#32;\n\nmilk&#32;and&#x20;bread&#32;', 'Shopping milk and bread', 'Shopping'],
    ['&#32;&#x41;&#66;c &#42;not bold&#42; &#35;1', 'ABc *not bold* #1', 'ABc *not bold* #1'],
    ['a&#9;b &lt;i&gt; &amp;#32; &nbsp;x', 'a b <i> &#32; x', 'a\tb <i> &#32; \u00a0x'],
  ])('%j shows plain characters', (text, excerpt, title) => {
    expect(listPreview(note(text, 'T'))).toBe(excerpt);
    expect(collapse(plainTextOf(text))).toBe(excerpt);
    expect(collapse(shown(renderNoteHtml(text)))).toBe(excerpt);
    expect(snippetPlain(text)).toBe(excerpt);
    expect(searchText(note(text))).toContain(excerpt.toLowerCase().split(' ')[0]);
    expect(baseTitle({ title: '', text })).toBe(title);
  });

  it('a line that only encodes a blank is not the title', () => {
    // two empty paragraphs at the start are written `&nbsp;`
    const text = writeNote(doc(p(''), p(''), p('Hello'), p('world')));
    expect(text).toContain('&nbsp;');
    expect(baseTitle({ title: '', text })).toBe('Hello');
    expect(listPreview(note(text))).toBe('world');
  });

  it('letters encoded so that emphasis next to punctuation holds are shown as letters', () => {
    const text = writeNote(doc({ type: 'paragraph', content: [T('x'), { type: 'text', text: '(y)', marks: [{ type: 'bold' }] }, T('z')] }));
    expect(text).toBe('&#120;**(y)**&#122;');
    expect(listPreview(note(text, 'T'))).toBe('x(y)z');
    expect(plainTextOf(text)).toBe('x(y)z');
    expect(shown(renderNoteHtml(text))).toBe('x(y)z');
    expect(baseTitle({ title: '', text })).toBe('x**(y)**z');
  });

  it('snippets and search see the typed characters, not their escapes', () => {
    const text = writeNote(doc(p('price a*b_c for C# & <kids>')));
    expect(snippetPlain(text)).toBe('price a*b_c for C# & <kids>');
    expect(searchText(note(text))).toContain('a*b_c for c# & <kids>');
  });
});
