import { describe, expect, test } from 'vitest';
import { EditorState } from 'prosemirror-state';
import { undo, history } from 'prosemirror-history';
import { findInText, findMatches, findKey, findPlugin, replaceAll, replaceCurrent, setFind, currentIndex } from './find';
import { markdownToDoc } from './convert';
import { schema } from './schema';

describe('matching', () => {
  test.each([
    ['abab', 'ab', false, [[0, 2], [2, 4]]],
    ['aaa', 'aa', false, [[0, 2]]],
    ['Ab aB', 'ab', false, [[0, 2], [3, 5]]],
    ['Ab aB', 'ab', true, []],
    ['', 'a', false, []],
    ['abc', '', false, []],
    // the dotted capital I lower-cases to two units; the block is still searched
    ['İstanbul, İzmir and Ankara', 'ankara', false, [[20, 26]]],
    ['İstanbul', 'i̇stanbul', false, [[0, 8]]],
    ['İstanbul', 'stan', false, [[1, 5]]],
    // a match never covers half of a character's folding
    ['İx', 'ix', false, []],
    ['ΣΑΣ σας', 'σας', false, [[0, 3], [4, 7]]],
  ] as [string, string, boolean, [number, number][]][])('%j / %j (case %s)', (text, q, cs, out) => {
    expect(findInText(text, q, cs)).toEqual(out);
  });

  test('matches never cross blocks and map to document positions', () => {
    const doc = markdownToDoc('ab\n\nab **ab**');
    const m = findMatches(doc, 'ab', false);
    expect(m.map((r) => doc.textBetween(r.from, r.to))).toEqual(['ab', 'ab', 'ab']);
    expect(findMatches(doc, 'bab', false)).toEqual([]);
  });
});

function stateOf(text: string) {
  return EditorState.create({ doc: markdownToDoc(text), plugins: [history(), findPlugin()] });
}

describe('replace', () => {
  test('replacing the current match makes the following one current', () => {
    let st = stateOf('one two one two one');
    st = st.apply(setFind(st.tr, { query: 'one', current: 0 }));
    expect(findKey.getState(st)!.matches).toHaveLength(3);
    st = st.apply(replaceCurrent(st, 'ONE')!);
    const f = findKey.getState(st)!;
    expect(f.matches).toHaveLength(3); // "ONE" still matches case-insensitively
    expect(st.doc.textContent).toBe('ONE two one two one');
    st = st.apply(setFind(st.tr, { caseSensitive: true }));
    expect(findKey.getState(st)!.matches).toHaveLength(2);
  });

  test('"All" replaces every match in one undo step', () => {
    let st = stateOf('ab ab AB');
    st = st.apply(setFind(st.tr, { query: 'ab', current: 0 }));
    const r = replaceAll(st, 'x')!;
    expect(r.count).toBe(3);
    st = st.apply(r.tr);
    expect(st.doc.textContent).toBe('x x x');
    let undone = st;
    undo(st, (tr) => (undone = st.apply(tr)));
    expect(undone.doc.textContent).toBe('ab ab AB');
  });

  test('the current index wraps both ways', () => {
    let st = stateOf('a a a');
    st = st.apply(setFind(st.tr, { query: 'a', current: -1 }));
    expect(currentIndex(findKey.getState(st)!)).toBe(2);
    st = st.apply(setFind(st.tr, { current: 4 }));
    expect(currentIndex(findKey.getState(st)!)).toBe(1);
  });

  test('matches follow document changes for the same query', () => {
    let st = stateOf('cat');
    st = st.apply(setFind(st.tr, { query: 'cat', current: 0 }));
    st = st.apply(st.tr.insertText(' cat', st.doc.content.size - 1));
    expect(findKey.getState(st)!.matches).toHaveLength(2);
    void schema;
  });
});
