import { describe, expect, test } from 'vitest';
import { EditorState, TextSelection, type Command } from 'prosemirror-state';
import { markdownToDoc, docToMarkdown } from './convert';
import {
  applyLink,
  currentLinkHref,
  insertPlainText,
  insertTable,
  outlineOf,
  selectionPlainText,
  selectionWordCount,
  splitItem,
  tableCommands,
  toggleBlockquote,
  toggleHeading,
  toggleList,
  UnsafeLinkError,
} from './commands';
import { schema } from './schema';
import { wikiCandidates } from './wiki';
import { newNote } from '../base/lib/records';

const S = schema;

/** A state from Markdown with the caret at the first occurrence of `|` (removed from the text). */
function at(md: string, caret = '|'): EditorState {
  const i = md.indexOf(caret);
  const doc = markdownToDoc(i < 0 ? md : md.slice(0, i) + md.slice(i + 1));
  let pos = 1;
  if (i >= 0) {
    // find the caret by the text before it within its block
    const before = md.slice(0, i).split('\n').pop()!.replace(/^(#+ |- \[.\] |- |> )/, '');
    doc.descendants((n, p) => {
      if (pos !== 1 || !n.isTextblock) return true;
      if (n.textContent.startsWith(before)) pos = p + 1 + before.length;
      return false;
    });
  }
  return EditorState.create({ doc, selection: TextSelection.create(doc, pos) });
}

function run(st: EditorState, cmd: Command): EditorState {
  let next = st;
  cmd(st, (tr) => (next = st.apply(tr)));
  return next;
}

const md = (st: EditorState) => docToMarkdown(st.doc);

describe('block commands', () => {
  test.each([
    ['heading 1 on a paragraph', 'ab|c', toggleHeading(1), '# abc'],
    ['the same heading again gives a paragraph', '# ab|c', toggleHeading(1), 'abc'],
    ['another level replaces the level', '# ab|c', toggleHeading(2), '## abc'],
    ['bullet list', 'ab|c', toggleList(S.nodes.bulletList), '- abc'],
    ['bullet list off', '- ab|c', toggleList(S.nodes.bulletList), 'abc'],
    ['bullet to task list keeps the items', '- a|\n- b', toggleList(S.nodes.taskList), '- [ ] a\n- [ ] b'],
    ['task list to numbered list', '- [x] a|\n- [ ] b', toggleList(S.nodes.orderedList), '1. a\n2. b'],
    ['quote on and off', 'ab|c', toggleBlockquote, '> abc'],
    ['quote off', '> ab|c', toggleBlockquote, 'abc'],
  ] as [string, string, Command, string][])('%s', (_n, text, cmd, out) => {
    expect(md(run(at(text), cmd))).toBe(out);
  });

  test('Enter in a checked task item starts an open one', () => {
    const st = run(at('- [x] done|'), splitItem);
    expect(md(st)).toBe('- [x] done\n- [ ] ');
    const items: boolean[] = [];
    st.doc.descendants((n) => {
      if (n.type === S.nodes.taskItem) items.push(n.attrs.checked as boolean);
    });
    expect(items).toEqual([true, false]);
  });
});

describe('tables', () => {
  test('a 3 × 3 table with a header row replaces an empty paragraph, caret in the first cell', () => {
    const st = run(at(''), insertTable);
    expect(md(st)).toBe('\n|     |     |     |\n| --- | --- | --- |\n|     |     |     |\n|     |     |     |\n');
    expect(st.selection.$from.parent.type).toBe(S.nodes.paragraph);
    expect(st.selection.$from.node(-1).type).toBe(S.nodes.tableHeader);
  });

  test('rows are added and removed around the caret', () => {
    let st = run(at('x'), insertTable);
    st = run(st, tableCommands.addRowAfter);
    let rows = 0;
    st.doc.descendants((n) => void (n.type === S.nodes.tableRow && rows++));
    expect(rows).toBe(4);
    st = run(st, tableCommands.deleteRow);
    rows = 0;
    st.doc.descendants((n) => void (n.type === S.nodes.tableRow && rows++));
    expect(rows).toBe(3);
    expect(run(st, tableCommands.deleteTable).doc.childCount).toBe(1);
  });
});

describe('links', () => {
  const select = (st: EditorState, from: number, to: number) => st.apply(st.tr.setSelection(TextSelection.create(st.doc, from, to)));

  test('the answer links the selection; the caret inside it gives the prompt its address', () => {
    let st = select(at('see site'), 5, 9);
    st = run(st, applyLink(' https://e.com/x '));
    expect(md(st)).toBe('see [site](https://e.com/x)');
    st = st.apply(st.tr.setSelection(TextSelection.create(st.doc, 7)));
    expect(currentLinkHref(st)).toBe('https://e.com/x');
    st = run(st, applyLink('mailto:a@b.c'));
    expect(md(st)).toBe('see [site](mailto:a@b.c)');
    st = run(st, applyLink(''));
    expect(md(st)).toBe('see site');
  });

  test.each(['javascript:alert(1)', 'data:text/html,x', 'file:///etc/passwd', 'vbscript:x'])('%s is refused', (href) => {
    const st = select(at('see site'), 5, 9);
    expect(() => run(st, applyLink(href))).toThrow(UnsafeLinkError);
  });
});

describe('text in and out', () => {
  test('several lines become paragraphs, one line stays text, empty deletes', () => {
    expect(md(run(at('a|b'), insertPlainText('1\n\n2')))).toBe('a1\n\n\n\n2b');
    expect(md(run(at('a|b'), insertPlainText('x y')))).toBe('ax yb');
    const sel = at('abc');
    const st = sel.apply(sel.tr.setSelection(TextSelection.create(sel.doc, 1, 3)));
    expect(md(run(st, insertPlainText('')))).toBe('c');
  });

  test('selection text and word count', () => {
    const st0 = at('# one two\n\nthree ![x](tv:a) four');
    const st = st0.apply(st0.tr.setSelection(TextSelection.create(st0.doc, 1, st0.doc.content.size - 1)));
    // blocks are apart by a blank line; the picture itself is one line feed
    expect(selectionPlainText(st)).toBe('one two\n\nthree \n\n\n\n\n four');
    expect(selectionWordCount(st)).toBe(4);
    expect(selectionWordCount(st0)).toBe(0);
  });

  test('the outline lists only headings directly under the document', () => {
    const doc = markdownToDoc('# A\n\n> ## quoted\n\n- x\n\n###  B ');
    expect(outlineOf(doc).map((h) => [h.level, h.text])).toEqual([
      [1, 'A'],
      [3, 'B'],
    ]);
  });
});

describe('note-link pop-up rows', () => {
  const note = (title: string, updated: number, deleted = false) => ({ ...newNote({ created: 1, title }), updated, deletedAt: deleted ? 5 : null });
  const notes = [note('Garden plan', 3), note('Plan', 1), note('plan', 2), note('Old plan', 9, true), note('', 10), note('Recipes', 4)];

  test.each([
    ['titles that start with the query come first, newest first; duplicates go', 'plan', ['plan', 'Garden plan']],
    ['no exact title: a creating row last, with the typed text', ' Pla ', ['plan', 'Garden plan', 'Pla+']],
    ['empty query lists titled live notes, newest first', '', ['Recipes', 'Garden plan', 'plan']],
    ['nothing matches: only the creating row', 'zzz', ['zzz+']],
  ])('%s', (_n, typed, rows) => {
    expect(wikiCandidates(notes, typed).map((r) => r.title + (r.create ? '+' : ''))).toEqual(rows);
  });
});
