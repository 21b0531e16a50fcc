import { DOMParser as PMDOMParser, Fragment, Slice, type MarkType, type Node as PMNode, type Schema } from 'prosemirror-model';
import { Plugin, PluginKey, TextSelection, type Command, type EditorState, type Transaction } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';
import { InputRule, inputRules, textblockTypeInputRule, wrappingInputRule, undoInputRule } from 'prosemirror-inputrules';
import { baseKeymap, selectAll } from 'prosemirror-commands';
import { history, undo, redo } from 'prosemirror-history';
import { keymap } from 'prosemirror-keymap';
import { goToNextCell } from 'prosemirror-tables';
import { schema, safeHref, safeImageSrc } from './schema';
import {
  insertHardBreak,
  liftItem,
  sinkItem,
  splitItem,
  toggleBold,
  toggleCode,
  toggleHeading,
  toggleItalic,
  toggleList,
  toggleStrike,
} from './commands';

// Behaviour plugged into the editor: typing rules, shortcuts bound to physical
// keys, the trailing paragraph, links made from typed or pasted addresses, and
// the inert reading of pasted or dropped HTML.

const S = schema;

// ---------------------------------------------------------------- typing rules

function markRule(re: RegExp, type: MarkType): InputRule {
  // match[1] is the whole delimited piece, match[2] the text inside
  return new InputRule(re, (state, match, start, end) => {
    const whole = match[1];
    const inner = match[2];
    if (!inner || /^\s|\s$/.test(inner)) return null;
    const from = start + match[0].length - whole.length;
    const to = end;
    const tr = state.tr;
    // the closing delimiter's last character is being typed and is not in the document yet
    const delim = (whole.length - inner.length) / 2;
    const innerFrom = from + delim;
    const innerTo = innerFrom + inner.length;
    if (state.doc.rangeHasMark(innerFrom, Math.min(innerTo, to), S.marks.code) && type !== S.marks.code) return null;
    tr.delete(innerTo, to);
    tr.delete(from, innerFrom);
    tr.addMark(from, from + inner.length, type.create());
    tr.removeStoredMark(type);
    return tr;
  });
}

function imageRule(): InputRule {
  return new InputRule(/!\[([^\]\n]*)\]\((\S+?)(?:\s+"([^"]*)")?\)$/, (state, match, start, end) => {
    const src = safeImageSrc(match[2]);
    if (!src || src.startsWith('data:')) return null;
    const $start = state.doc.resolve(start);
    // only at the end of a line
    if (end !== $start.end()) return null;
    const img = S.nodes.image.create({ src, alt: match[1] || null, title: match[3] || null });
    const tr = state.tr.delete(start, end);
    const $pos = tr.doc.resolve(start);
    if ($pos.parent.content.size === 0 && $pos.depth >= 1) tr.replaceWith($pos.before(), $pos.after(), img);
    else tr.insert($pos.after(), img);
    return tr;
  });
}

/** Typing `[ ] ` or `[x] ` at the start of a paragraph (or a bullet item) makes a task item. */
function taskRule(): InputRule {
  return new InputRule(/^\s*\[([ xX])\]\s$/, (state, match, start, end) => {
    const checked = match[1] !== ' ';
    const $start = state.doc.resolve(start);
    const tr = state.tr.delete(start, end);
    const item = $start.depth >= 2 ? $start.node(-1) : null;
    if (item && item.type === S.nodes.listItem && $start.index(-1) === 0) {
      // a bullet item that becomes a task: turn its whole list into a task list
      const list = $start.node(-2);
      if (list.type === S.nodes.bulletList) {
        const listPos = $start.before(-2);
        const mapped = tr.mapping.map(listPos);
        const oldList = tr.doc.nodeAt(mapped)!;
        const rebuilt: PMNode[] = [];
        oldList.forEach((li, _o, i) => rebuilt.push(S.nodes.taskItem.create({ checked: i === $start.index(-2) ? checked : false }, li.content)));
        tr.replaceWith(mapped, mapped + oldList.nodeSize, S.nodes.taskList.create(null, rebuilt));
        tr.setSelection(TextSelection.near(tr.doc.resolve(tr.mapping.map(start))));
        return tr;
      }
    }
    const $p = tr.doc.resolve(start);
    const range = $p.blockRange();
    if (!range) return null;
    const para = $p.parent;
    const task = S.nodes.taskList.create(null, S.nodes.taskItem.create({ checked }, para.type === S.nodes.paragraph ? para : S.nodes.paragraph.create(null, para.content)));
    tr.replaceWith($p.before(), $p.after(), task);
    tr.setSelection(TextSelection.create(tr.doc, $p.before() + 3));
    return tr;
  });
}

function hrRule(): InputRule {
  return new InputRule(/^---$/, (state, _m, start, end) => {
    const $start = state.doc.resolve(start);
    if ($start.parent.type !== S.nodes.paragraph || $start.depth !== 1) return null;
    const tr = state.tr.delete(start, end);
    const before = $start.before();
    tr.replaceWith(before, before + tr.doc.nodeAt(before)!.nodeSize, [S.nodes.horizontalRule.create(), S.nodes.paragraph.create()]);
    tr.setSelection(TextSelection.create(tr.doc, before + 2));
    return tr;
  });
}

/** Typing whitespace after an address links it. */
function autoLinkRule(): InputRule {
  return new InputRule(/(?:^|[\s(])((?:https?:\/\/|mailto:)[^\s<>]+)\s$/, (state, match, start, end) => {
    let url = match[1];
    // punctuation that ends a sentence is not part of the address
    const trail = /[.,;:!?)"']+$/.exec(url);
    if (trail && !(trail[0] === ')' && url.includes('('))) url = url.slice(0, url.length - trail[0].length);
    const href = safeHref(url);
    if (!href || !/^(https?:\/\/[^/\s]+\.[^/\s]|https?:\/\/localhost|mailto:.+@)/i.test(url)) return null;
    const from = start + match[0].indexOf(match[1]);
    const to = from + url.length;
    if (state.doc.rangeHasMark(from, to, S.marks.link) || state.doc.rangeHasMark(from, to, S.marks.code)) return null;
    const typed = match[0].slice(-1);
    const tr = state.tr.addMark(from, to, S.marks.link.create({ href }));
    tr.insertText(typed, end, end);
    tr.removeStoredMark(S.marks.link);
    // the typed blank must not carry the link on
    tr.removeMark(end, end + typed.length, S.marks.link);
    return tr;
  });
}

export function buildInputRules(): Plugin {
  return inputRules({
    rules: [
      textblockTypeInputRule(/^(#{1,6})\s$/, S.nodes.heading, (m) => ({ level: m[1].length })),
      wrappingInputRule(/^\s*([-+*])\s$/, S.nodes.bulletList),
      wrappingInputRule(
        /^(\d+)\.\s$/,
        S.nodes.orderedList,
        (m) => ({ start: Number(m[1]) }),
        (m, node) => node.childCount + Number(node.attrs.start) === Number(m[1]),
      ),
      taskRule(),
      wrappingInputRule(/^\s*>\s$/, S.nodes.blockquote),
      textblockTypeInputRule(/^```([A-Za-z0-9_+#.-]*)\s$/, S.nodes.codeBlock, (m) => ({ language: m[1] || null })),
      hrRule(),
      markRule(/(?:^|[^*])(\*\*([^*]+)\*\*)$/, S.marks.bold),
      markRule(/(?:^|[^*])(\*([^*\s](?:[^*]*[^*\s])?)\*)$/, S.marks.italic),
      markRule(/(?:^|[^~])(~~([^~]+)~~)$/, S.marks.strike),
      markRule(/(?:^|[^`])(`([^`]+)`)$/, S.marks.code),
      imageRule(),
      autoLinkRule(),
    ],
  });
}

// ---------------------------------------------------------------- trailing paragraph

/** The document always ends with a paragraph, so there is somewhere to type after a table or list. */
export function trailingParagraph(): Plugin {
  return new Plugin({
    key: new PluginKey('trailing'),
    appendTransaction(_trs, _old, state) {
      const last = state.doc.lastChild;
      if (last && last.type === S.nodes.paragraph) return null;
      return state.tr.insert(state.doc.content.size, S.nodes.paragraph.create()).setMeta('addToHistory', false);
    },
  });
}

// ---------------------------------------------------------------- shortcuts by physical key

/** The key name a binding uses for a physical key, so shortcuts work on any keyboard layout. */
export function physicalKeyName(event: Pick<KeyboardEvent, 'code' | 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>): string | null {
  const code = event.code || '';
  let base: string | null = null;
  let m: RegExpExecArray | null;
  if ((m = /^Key([A-Z])$/.exec(code))) base = m[1].toLowerCase();
  else if ((m = /^Digit(\d)$/.exec(code))) base = m[1];
  else if ((m = /^Numpad(\d)$/.exec(code))) base = m[1];
  else return null;
  let name = '';
  if (event.ctrlKey || event.metaKey) name += 'Mod-';
  if (event.altKey) name += 'Alt-';
  if (event.shiftKey) name += 'Shift-';
  return name + base;
}

export type Bindings = Record<string, Command>;

/** Runs bindings keyed by physical key; letters and digits only, modifiers required. */
export function physicalKeymap(bindings: Bindings): Plugin {
  return new Plugin({
    props: {
      handleKeyDown(view, event) {
        if (!(event.ctrlKey || event.metaKey)) return false;
        const name = physicalKeyName(event);
        if (!name) return false;
        const cmd = bindings[name];
        if (!cmd) return false;
        cmd(view.state, view.dispatch, view);
        // the shortcut is ours even when the command had nothing to do
        return true;
      },
    },
  });
}

export interface HostActions {
  openFind(replace: boolean): void;
  noteLinkPicker(): void;
  cleanPaste(): void;
}

export function editorShortcuts(actions: HostActions): Bindings {
  const b: Bindings = {
    'Mod-z': undo,
    'Mod-y': redo,
    'Mod-Shift-z': redo,
    'Mod-b': toggleBold,
    'Mod-i': toggleItalic,
    'Mod-Shift-x': toggleStrike,
    'Mod-e': toggleCode,
    'Mod-a': selectAll,
    'Mod-Shift-7': toggleList(S.nodes.orderedList),
    'Mod-Shift-8': toggleList(S.nodes.bulletList),
    'Mod-Shift-9': toggleList(S.nodes.taskList),
    'Mod-f': () => (actions.openFind(false), true),
    'Mod-h': () => (actions.openFind(true), true),
    'Mod-Shift-l': () => (actions.noteLinkPicker(), true),
    'Mod-Shift-v': () => (actions.cleanPaste(), true),
    'Mod-Alt-0': (state, dispatch) => toggleHeading(Number(state.selection.$from.parent.attrs.level) || 1)(state, dispatch),
  };
  for (let level = 1; level <= 6; level++) b[`Mod-Alt-${level}`] = toggleHeading(level);
  return b;
}

/** Keys named by what they are (Enter, Tab, Backspace…), not by letter. */
export function structuralKeymap(): Plugin {
  return keymap({
    Enter: splitItem,
    'Shift-Enter': insertHardBreak,
    'Mod-Enter': insertHardBreak,
    Tab: (state, dispatch) => goToNextCell(1)(state, dispatch) || sinkItem(state, dispatch) || true,
    'Shift-Tab': (state, dispatch) => goToNextCell(-1)(state, dispatch) || liftItem(state, dispatch) || true,
    Backspace: undoInputRule,
  });
}

export function baseKeys(): Plugin {
  return keymap(baseKeymap);
}

export function historyPlugin(): Plugin {
  return history({ depth: 100, newGroupDelay: 500 });
}

// ---------------------------------------------------------------- paste and drop

/**
 * Reads HTML inertly (DOMParser documents run no scripts and load nothing) and
 * keeps only what the schema knows; unknown tags fall away, their text stays.
 */
export function htmlToSlice(html: string, domParser: { parseFromString(s: string, t: DOMParserSupportedType): Document } = new DOMParser(), sch: Schema = S): Slice {
  const doc = domParser.parseFromString(html, 'text/html');
  // comments, scripts and styles carry nothing the note can keep
  doc.querySelectorAll('script,style,template,iframe,object,embed,noscript,meta,link,title').forEach((el) => el.remove());
  return PMDOMParser.fromSchema(sch).parseSlice(doc.body, { preserveWhitespace: false });
}

function urlOnly(text: string): string | null {
  const s = text.trim();
  if (!s || /\s/.test(s)) return null;
  if (!/^(https?:\/\/\S+|mailto:\S+@\S+)$/i.test(s)) return null;
  return safeHref(s);
}

/** Plain text pasted: an address links the selection or is inserted as a link; lines become paragraphs. */
export function pastePlain(view: EditorView, text: string): boolean {
  const { state } = view;
  const href = urlOnly(text);
  if (href && !state.selection.$from.parent.type.spec.code) {
    const mark = S.marks.link.create({ href });
    if (!state.selection.empty) {
      view.dispatch(state.tr.addMark(state.selection.from, state.selection.to, mark).scrollIntoView());
    } else {
      const tr = state.tr.replaceSelectionWith(S.text(href, [mark]), false);
      tr.removeStoredMark(S.marks.link);
      view.dispatch(tr.scrollIntoView());
    }
    return true;
  }
  return false;
}

export function pastePlugin(onFiles: (view: EditorView, files: File[], at: number | null) => boolean): Plugin {
  return new Plugin({
    key: new PluginKey('paste'),
    props: {
      handlePaste(view, event) {
        const data = event.clipboardData;
        if (!data) return false;
        const files = Array.from(data.files || []);
        if (files.length && onFiles(view, files, null)) return true;
        const text = data.getData('text/plain');
        const html = data.getData('text/html');
        if (view.state.selection.$from.parent.type.spec.code) {
          if (text) view.dispatch(view.state.tr.insertText(text.replace(/\r\n?/g, '\n')).scrollIntoView());
          return true;
        }
        if (text && pastePlain(view, text)) return true;
        if (html) {
          const slice = htmlToSlice(html);
          view.dispatch(view.state.tr.replaceSelection(slice).scrollIntoView().setMeta('uiEvent', 'paste'));
          return true;
        }
        if (text) {
          const lines = text.replace(/\r\n?/g, '\n').split('\n');
          if (lines.length === 1) view.dispatch(view.state.tr.insertText(text).scrollIntoView());
          else {
            const paras = lines.map((l) => S.nodes.paragraph.create(null, l ? S.text(l) : null));
            view.dispatch(view.state.tr.replaceSelection(new Slice(Fragment.from(paras), 1, 1)).scrollIntoView());
          }
          return true;
        }
        return false;
      },
      handleDrop(view, event, _slice, moved) {
        if (moved) return false;
        const data = (event as DragEvent).dataTransfer;
        if (!data) return false;
        const coords = view.posAtCoords({ left: (event as DragEvent).clientX, top: (event as DragEvent).clientY });
        const at = coords ? coords.pos : view.state.selection.from;
        const files = Array.from(data.files || []);
        if (files.length) return onFiles(view, files, at);
        const html = data.getData('text/html');
        const text = data.getData('text/plain');
        let slice: Slice | null = null;
        if (html) slice = htmlToSlice(html);
        else if (text) {
          const paras = text.replace(/\r\n?/g, '\n').split('\n').map((l) => S.nodes.paragraph.create(null, l ? S.text(l) : null));
          slice = new Slice(Fragment.from(paras), 1, 1);
        }
        if (!slice) return false;
        event.preventDefault();
        const tr = view.state.tr;
        tr.setSelection(TextSelection.near(tr.doc.resolve(at)));
        tr.replaceSelection(slice);
        view.dispatch(tr.setMeta('uiEvent', 'drop'));
        return true;
      },
    },
  });
}

// ---------------------------------------------------------------- task checkbox clicks

/** A click on a task item's box toggles it without moving the caret. */
export function taskClickPlugin(): Plugin {
  return new Plugin({
    props: {
      handleDOMEvents: {
        mousedown(view, event) {
          const target = event.target as HTMLElement | null;
          if (!target || target.tagName !== 'INPUT' || (target as HTMLInputElement).type !== 'checkbox') return false;
          const li = target.closest('li[data-type="taskItem"]');
          if (!li) return false;
          event.preventDefault();
          if (!view.editable) return true;
          const pos = view.posAtDOM(li, 0) - 1;
          const node = view.state.doc.nodeAt(pos);
          if (!node || node.type !== S.nodes.taskItem) return true;
          view.dispatch(view.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, checked: !node.attrs.checked }));
          return true;
        },
        click(_view, event) {
          const target = event.target as HTMLElement | null;
          if (target && target.tagName === 'INPUT' && target.closest('li[data-type="taskItem"]')) {
            event.preventDefault();
            return true;
          }
          return false;
        },
      },
    },
  });
}

export type { Transaction, EditorState };
