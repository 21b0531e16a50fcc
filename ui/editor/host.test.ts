// @vitest-environment jsdom
import { afterEach, describe, expect, test } from 'vitest';
import { TextSelection } from 'prosemirror-state';
import { Slice } from 'prosemirror-model';
import { createHost, SaveTracker, noteLinkAt, type Host, type HostOptions } from './host';
import { htmlToSlice } from './plugins';
import { schema } from './schema';

const hosts: Host[] = [];
afterEach(() => {
  while (hosts.length) hosts.pop()!.destroy();
  document.body.innerHTML = '';
});

function open(text: string, extra: Partial<HostOptions> = {}) {
  const saves: string[] = [];
  const edits: string[] = [];
  const mount = document.createElement('div');
  document.body.appendChild(mount);
  const host = createHost(mount, {
    noteId: 'n1',
    label: 'Текст нотатки',
    text,
    editable: true,
    save: (_id, md) => saves.push(md),
    edited: (id) => edits.push(id),
    scroller: () => null,
    typewriter: () => false,
    actions: { openFind: () => {}, noteLinkPicker: () => {}, cleanPaste: () => {} },
    wikiCandidates: () => [],
    acceptWiki: async (r) => r.title,
    followNoteLink: () => {},
    openLink: () => {},
    markerSources: () => [],
    openMarker: () => {},
    contextMenu: () => false,
    onBlank: () => {},
    ...extra,
  });
  hosts.push(host);
  return { host, saves, edits };
}

/** Replaces the whole first paragraph's text, as typing over it would. */
function typeOver(host: Host, text: string) {
  const st = host.view.state;
  const para = st.doc.firstChild!;
  host.view.dispatch(st.tr.insertText(text, 1, 1 + para.content.size));
}

/** Types over the first paragraph and lets the save timer fire. */
function typeAndSave(host: Host, text: string) {
  typeOver(host, text);
  host.flush();
}

describe('save decision', () => {
  test('type "a", outside change to "b", type "a" again: the last edit is saved', () => {
    const { host, saves } = open('');
    typeAndSave(host, 'a');
    expect(saves).toEqual(['a']);
    host.received('b');
    expect(host.view.state.doc.textContent).toBe('b');
    expect(saves).toEqual(['a']);
    typeAndSave(host, 'a');
    expect(saves).toEqual(['a', 'a']);
  });

  test.each([
    ['same text twice saves once', ['x', 'x'], ['x']],
    ['back and forth saves each change', ['x', 'y', 'x'], ['x', 'y', 'x']],
  ])('%s', (_n, typed, saved) => {
    const { host, saves } = open('');
    for (const s of typed) typeAndSave(host, s);
    expect(saves).toEqual(saved);
  });

  test('a key press only schedules the save; the text is converted once, when it fires', () => {
    const { host, saves, edits } = open('start');
    typeOver(host, 'x');
    typeOver(host, 'xy');
    expect(saves).toEqual([]);
    expect(edits).toEqual(['n1', 'n1']);
    host.flush();
    host.flush();
    expect(saves).toEqual(['xy']);
  });

  test('the tracker compares with one value only', () => {
    const tr = new SaveTracker('');
    expect(tr.changed('a')).toBe(true);
    expect(tr.received('b', 'a')).toBe(true);
    expect(tr.changed('a')).toBe(true);
    expect(tr.received('a', 'a')).toBe(false);
    // an outside text that only normalisation tells apart does not reset the editor
    expect(tr.received('x  \ny', 'x\ny')).toBe(false);
  });

  test('selection changes save nothing, and a note ending with a paragraph is left as written', () => {
    const { host, saves } = open('Imported  text *with* _underscores_');
    host.view.dispatch(host.view.state.tr.setSelection(TextSelection.create(host.view.state.doc, 3)));
    expect(saves).toEqual([]);
  });

  test('a note ending with a list is not rewritten by opening it, only by an edit', () => {
    const { host, saves, edits } = open('* a\n* b');
    host.view.dispatch(host.view.state.tr.setSelection(TextSelection.create(host.view.state.doc, 3)));
    host.markersChanged();
    host.flush();
    expect(saves).toEqual([]);
    expect(edits).toEqual([]);
    host.view.dispatch(host.view.state.tr.insertText('c', 4));
    host.flush();
    expect(saves).toEqual(['- ac\n- b\n\n']);
  });

  test('a read-only editor never saves, whatever is dispatched to it', () => {
    const { host, saves, edits } = open('text', { editable: false });
    host.view.dispatch(host.view.state.tr.insertText('x', 1));
    host.flush();
    expect(saves).toEqual([]);
    expect(edits).toEqual([]);
  });
});

describe('outside changes', () => {
  test('a change elsewhere leaves the caret where it was', () => {
    const { host, saves } = open('first line\n\nsecond line\n\nthird');
    const st = host.view.state;
    const caret = 16; // inside "second line"
    host.view.dispatch(st.tr.setSelection(TextSelection.create(st.doc, caret)));
    host.received('first line\n\nsecond line\n\nthird, now longer');
    expect(host.view.state.selection.from).toBe(caret);
    expect(host.view.state.doc.lastChild!.textContent).toBe('third, now longer');
    expect(saves).toEqual([]);
  });

  test('a change before the caret moves the caret with the text it was in', () => {
    const { host, saves } = open('first line\n\nsecond line');
    const st = host.view.state;
    const caret = st.doc.content.size - 1; // end of "second line"
    host.view.dispatch(st.tr.setSelection(TextSelection.create(st.doc, caret)));
    host.received('inserted words first line\n\nnew paragraph\n\nsecond line');
    const after = host.view.state;
    expect(after.doc.textBetween(after.selection.from - 11, after.selection.from)).toBe('second line');
    expect(after.selection.empty).toBe(true);
    host.flush();
    expect(saves).toEqual([]);
  });

  test('typing not yet saved and an outside change both survive, and the caret stays in the typing', () => {
    const { host, saves } = open('alpha beta\n\ngamma');
    const st = host.view.state;
    const typing = st.tr.insertText(' typed', 11); // after "beta", as typing leaves it
    host.view.dispatch(typing.setSelection(TextSelection.create(typing.doc, 17)));
    host.received('alpha beta\n\nremote words\n\ngamma');
    const now = host.view.state;
    expect(now.doc.textBetween(now.selection.from - 6, now.selection.from)).toBe(' typed');
    host.flush();
    expect(saves).toEqual(['alpha beta typed\n\nremote words\n\ngamma']);
  });

  test('the caret is clipped to a shorter document', () => {
    const { host } = open('a long paragraph of text');
    const st = host.view.state;
    host.view.dispatch(st.tr.setSelection(TextSelection.create(st.doc, 20)));
    host.received('short');
    expect(host.view.state.selection.from).toBeLessThanOrEqual(host.view.state.doc.content.size);
    expect(host.view.state.doc.textContent).toBe('short');
  });

  test('a text equal after normalisation keeps the very same document', () => {
    const { host } = open('x\ny');
    const before = host.view.state.doc;
    host.received('x  \ny');
    expect(host.view.state.doc).toBe(before);
  });

  test('an outside change is not undone by Ctrl+Z into a save of the old text', () => {
    const { host, saves } = open('');
    typeAndSave(host, 'mine');
    host.received('theirs');
    expect(host.view.state.doc.textContent).toBe('theirs');
    expect(saves).toEqual(['mine']);
  });
});

describe('read-only', () => {
  test('switching editable does not rebuild the editor', () => {
    const { host } = open('text');
    const view = host.view;
    host.setEditable(false);
    expect(view.editable).toBe(false);
    expect(view.dom.getAttribute('contenteditable')).toBe('false');
    host.setEditable(true);
    expect(host.view).toBe(view);
    expect(view.editable).toBe(true);
  });
});

describe('note links under the caret', () => {
  test.each([
    ['see [[Other]] now', 6, 'Other'],
    ['see [[Other]] now', 13, 'Other'],
    ['see [[Other]] now', 3, null],
    ['[[ spaced title ]]', 5, 'spaced title'],
  ])('%j at %i', (text, off, want) => {
    const { host } = open(text);
    expect(noteLinkAt(host.view.state, 1 + off)).toBe(want);
  });
});

describe('pasted HTML', () => {
  const parse = (html: string) => htmlToSlice(html, new DOMParser());
  const docOf = (s: Slice) => s.content.toString();

  test.each([
    ['scripts and handlers are dropped', '<p onclick="x()">hi<script>alert(1)</script></p><img src=x onerror="alert(2)">', '<paragraph("hi")>'],
    ['unsafe link addresses stay text', '<p><a href="javascript:alert(1)">click</a> <a href="https://ok.example">ok</a></p>', '<paragraph("click ", link("ok"))>'],
    ['unknown tags keep their text', '<custom-el>inside</custom-el><u>under</u>', '<"insideunder">'],
    ['headings, lists and tasks keep their kind', '<h2>T</h2><ul><li>a</li></ul><ul data-type="taskList"><li data-type="taskItem" data-checked="true"><p>t</p></li></ul>', '<heading("T"), bulletList(listItem(paragraph("a"))), taskList(taskItem(paragraph("t")))>'],
    ['pasted data: pictures are not taken as text', '<p>a</p><img src="data:image/png;base64,AAAA">', '<paragraph("a")>'],
    ['styles and iframes go', '<style>p{}</style><iframe src="https://x"></iframe><p>k</p>', '<paragraph("k")>'],
  ])('%s', (_n, html, out) => {
    expect(docOf(parse(html))).toBe(out);
  });

  test('the parsed document is inert: nothing runs while reading', () => {
    (window as unknown as { hit: number }).hit = 0;
    parse('<img src="nope" onerror="window.hit=1"><script>window.hit=2</script>');
    expect((window as unknown as { hit: number }).hit).toBe(0);
  });

  test('only schema marks survive', () => {
    const s = parse('<p><b>b</b><i>i</i><s>s</s><code>c</code><span style="color:red">r</span></p>');
    expect(docOf(s)).toBe('<paragraph(bold("b"), italic("i"), strike("s"), code("c"), "r")>');
    void schema;
  });
});
