import { Fragment, Slice, type MarkType, type Node as PMNode, type NodeType, type ResolvedPos } from 'prosemirror-model';
import { EditorState, Selection, TextSelection, type Command, type Transaction } from 'prosemirror-state';
import { lift, setBlockType, toggleMark, wrapIn, chainCommands, exitCode } from 'prosemirror-commands';
import { liftListItem, sinkListItem, splitListItem, wrapInList } from 'prosemirror-schema-list';
import {
  addColumnAfter,
  addColumnBefore,
  addRowAfter,
  addRowBefore,
  deleteColumn,
  deleteRow,
  deleteTable,
  isInTable,
} from 'prosemirror-tables';
import { redo, undo } from 'prosemirror-history';
import { schema, safeHref } from './schema';

// Editing commands as plain functions of the editor state. The views (toolbar,
// menus, keys) only pick which one to run.

const S = schema;

export const toggleBold: Command = toggleMark(S.marks.bold);
export const toggleItalic: Command = toggleMark(S.marks.italic);
export const toggleStrike: Command = toggleMark(S.marks.strike);
export const toggleCode: Command = toggleMark(S.marks.code);
export { undo, redo };

/** Heading of a level, or back to a paragraph when the block already is one. */
export function toggleHeading(level: number): Command {
  return (state, dispatch) => {
    const { $from } = state.selection;
    const parent = $from.parent;
    if (parent.type === S.nodes.heading && parent.attrs.level === level) {
      return setBlockType(S.nodes.paragraph)(state, dispatch);
    }
    return setBlockType(S.nodes.heading, { level })(state, dispatch);
  };
}

function findAncestor($pos: ResolvedPos, pred: (n: PMNode) => boolean): { node: PMNode; depth: number; pos: number } | null {
  for (let d = $pos.depth; d > 0; d--) {
    const node = $pos.node(d);
    if (pred(node)) return { node, depth: d, pos: $pos.before(d) };
  }
  return null;
}

const listTypes = () => [S.nodes.bulletList, S.nodes.orderedList, S.nodes.taskList];

/**
 * Toggles a list kind: lifts the items out when the caret is already in that
 * kind, converts the nearest list when it is another kind, wraps otherwise.
 */
export function toggleList(listType: NodeType): Command {
  const itemType = listType === S.nodes.taskList ? S.nodes.taskItem : S.nodes.listItem;
  return (state, dispatch) => {
    const { $from, $to } = state.selection;
    const range = $from.blockRange($to, (n) => listTypes().includes(n.type));
    const found = findAncestor($from, (n) => listTypes().includes(n.type));
    if (found && range && found.node === range.parent) {
      if (found.node.type === listType) return liftListItem(itemType === S.nodes.taskItem ? S.nodes.taskItem : S.nodes.listItem)(state, dispatch);
      if (!dispatch) return true;
      // convert in place: the list node and each direct item
      const tr = state.tr;
      const list = found.node;
      const items: PMNode[] = [];
      list.forEach((item) => {
        const attrs = itemType === S.nodes.taskItem ? { checked: item.attrs.checked === true } : null;
        items.push(itemType.create(attrs, item.content));
      });
      const attrs = listType === S.nodes.orderedList ? { start: 1, type: null } : null;
      tr.replaceWith(found.pos, found.pos + list.nodeSize, listType.create(attrs, items));
      tr.setSelection(Selection.near(tr.doc.resolve(tr.mapping.map(state.selection.from))));
      dispatch(tr.scrollIntoView());
      return true;
    }
    return wrapInList(listType)(state, dispatch);
  };
}

/** Quote around the selected blocks, or out of the quote when inside one. */
export const toggleBlockquote: Command = (state, dispatch) => {
  const inQuote = findAncestor(state.selection.$from, (n) => n.type === S.nodes.blockquote);
  if (inQuote) return lift(state, dispatch);
  return wrapIn(S.nodes.blockquote)(state, dispatch);
};

export const splitItem: Command = chainCommands(splitListItem(S.nodes.listItem), splitTaskItem);

/** Enter in a task item: a new open item, whatever the current one was. */
function splitTaskItem(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  return splitListItem(S.nodes.taskItem, { checked: false })(state, dispatch);
}

export const sinkItem: Command = chainCommands(sinkListItem(S.nodes.listItem), sinkListItem(S.nodes.taskItem));
export const liftItem: Command = chainCommands(liftListItem(S.nodes.listItem), liftListItem(S.nodes.taskItem));

export const insertHardBreak: Command = chainCommands(exitCode, (state, dispatch) => {
  if (dispatch) dispatch(state.tr.replaceSelectionWith(S.nodes.hardBreak.create()).scrollIntoView());
  return true;
});

// ---- links ----

/** The whole range of the link mark around a position, or null. */
export function linkRangeAt(doc: PMNode, pos: number): { from: number; to: number; href: string } | null {
  const $pos = doc.resolve(pos);
  const parent = $pos.parent;
  if (!parent.isTextblock) return null;
  const start = $pos.start();
  const link = S.marks.link;
  // find the child at or just before the position carrying a link
  let idx = $pos.index();
  let child = parent.maybeChild(idx);
  let mark = child ? link.isInSet(child.marks) : undefined;
  if (!mark && idx > 0) {
    const prev = parent.child(idx - 1);
    const m = link.isInSet(prev.marks);
    if (m && $pos.textOffset === 0) {
      idx -= 1;
      child = prev;
      mark = m;
    }
  }
  if (!mark || !child) return null;
  let from = start;
  for (let i = 0; i < idx; i++) from += parent.child(i).nodeSize;
  let to = from + child.nodeSize;
  let i = idx - 1;
  while (i >= 0 && mark.isInSet(parent.child(i).marks)) {
    from -= parent.child(i).nodeSize;
    i--;
  }
  i = idx + 1;
  while (i < parent.childCount && mark.isInSet(parent.child(i).marks)) {
    to += parent.child(i).nodeSize;
    i++;
  }
  return { from, to, href: String(mark.attrs.href ?? '') };
}

/** The address the link prompt starts with. */
export function currentLinkHref(state: EditorState): string | null {
  const r = linkRangeAt(state.doc, state.selection.from);
  return r ? r.href : null;
}

export class UnsafeLinkError extends Error {}

/**
 * Applies the link prompt's answer: empty removes the link around the caret,
 * anything else links that range (or the selection). Only web, mail and phone
 * addresses are accepted; others throw so the caller can say so.
 */
export function applyLink(answer: string): Command {
  return (state, dispatch) => {
    const link = S.marks.link;
    const value = answer.trim();
    const around = linkRangeAt(state.doc, state.selection.from);
    if (!value) {
      const { from, to } = around ?? state.selection;
      if (from === to) return false;
      if (dispatch) dispatch(state.tr.removeMark(from, to, link));
      return true;
    }
    const href = safeHref(value);
    if (!href) throw new UnsafeLinkError(value);
    const mark = link.create({ href });
    if (around) {
      if (dispatch) dispatch(state.tr.removeMark(around.from, around.to, link).addMark(around.from, around.to, mark));
      return true;
    }
    const { from, to, empty } = state.selection;
    if (!dispatch) return true;
    if (empty) {
      // nothing selected: the address itself becomes the linked text
      const tr = state.tr.insert(from, S.text(href, [mark]));
      tr.setSelection(TextSelection.create(tr.doc, from + href.length));
      dispatch(tr.setStoredMarks([]));
    } else {
      dispatch(state.tr.removeMark(from, to, link).addMark(from, to, mark));
    }
    return true;
  };
}

// ---- tables ----

/** A 3 × 3 table with a header row, the caret in its first cell. */
export const insertTable: Command = (state, dispatch) => {
  const { $from } = state.selection;
  if (findAncestor($from, (n) => n.type === S.nodes.table)) return false;
  if (!dispatch) return true;
  const cell = (type: NodeType) => type.createAndFill()!;
  const rows = [0, 1, 2].map((r) =>
    S.nodes.tableRow.create(null, [0, 1, 2].map(() => cell(r === 0 ? S.nodes.tableHeader : S.nodes.tableCell))),
  );
  const table = S.nodes.table.create(null, rows);
  const tr = state.tr;
  const parent = $from.parent;
  let insertAt: number;
  if (parent.isTextblock && parent.content.size === 0 && $from.depth >= 1) {
    insertAt = $from.before();
    tr.replaceWith(insertAt, $from.after(), table);
  } else {
    insertAt = $from.depth >= 1 ? $from.after(1) : $from.pos;
    tr.insert(insertAt, table);
  }
  tr.setSelection(TextSelection.near(tr.doc.resolve(insertAt + 3)));
  dispatch(tr.scrollIntoView());
  return true;
};

export const tableCommands = {
  addRowBefore,
  addRowAfter,
  addColumnBefore,
  addColumnAfter,
  deleteRow,
  deleteColumn,
  deleteTable,
};
export { isInTable };

// ---- text in and out ----

/**
 * Replaces the selection by plain text: several lines become one paragraph per
 * line (an empty line an empty paragraph); one line is inserted as text.
 */
export function insertPlainText(text: string): Command {
  return (state, dispatch) => {
    if (!dispatch) return true;
    const tr = state.tr;
    const lines = text.replace(/\r\n?/g, '\n').split('\n');
    if (text === '') {
      tr.deleteSelection();
    } else if (lines.length === 1) {
      tr.insertText(text);
    } else {
      const $from = state.selection.$from;
      if ($from.parent.type.spec.code) {
        tr.insertText(lines.join('\n'));
      } else {
        const paras = lines.map((l) => S.nodes.paragraph.create(null, l ? S.text(l) : null));
        tr.replaceSelection(new Slice(Fragment.from(paras), 1, 1));
      }
    }
    dispatch(tr.scrollIntoView());
    return true;
  };
}

function leafText(node: PMNode): string {
  return node.type === S.nodes.hardBreak || node.type === S.nodes.image ? '\n' : '';
}

/** Text of a range: a blank line between blocks, a line feed per image or break. */
export function plainTextBetween(doc: PMNode, from: number, to: number): string {
  return doc.textBetween(from, to, '\n\n', leafText);
}

export function selectionPlainText(state: EditorState): string {
  const { from, to } = state.selection;
  return plainTextBetween(state.doc, from, to);
}

export function wholePlainText(doc: PMNode): string {
  return plainTextBetween(doc, 0, doc.content.size);
}

/** Words in the selection, blocks and leaves joined by spaces. */
export function selectionWordCount(state: EditorState): number {
  const { from, to, empty } = state.selection;
  if (empty) return 0;
  const text = state.doc.textBetween(from, to, ' ', ' ');
  const t = text.trim();
  return t ? t.split(/\s+/u).length : 0;
}

/** The text of the caret's block up to the caret; other inline leaves count as NUL. */
export function textBeforeCaret(state: EditorState): string {
  const { $from } = state.selection;
  if (!$from.parent.isTextblock) return '';
  return $from.parent.textBetween(0, $from.parentOffset, undefined, '\u0000');
}

export function isMarkActive(state: EditorState, type: MarkType): boolean {
  const { from, $from, to, empty } = state.selection;
  if (empty) return !!type.isInSet(state.storedMarks || $from.marks());
  return state.doc.rangeHasMark(from, to, type);
}

export function blockKind(state: EditorState): string {
  const { $from } = state.selection;
  const p = $from.parent;
  if (p.type === S.nodes.heading) return `h${p.attrs.level as number}`;
  const list = findAncestor($from, (n) => listTypes().includes(n.type));
  if (list) return list.node.type.name;
  if (findAncestor($from, (n) => n.type === S.nodes.blockquote)) return 'blockquote';
  return p.type.name;
}

/** Puts the caret inside the heading at `pos` (the position before it). */
export function caretIntoHeading(state: EditorState, pos: number): Transaction | null {
  if (pos < 0 || pos >= state.doc.content.size) return null;
  const node = state.doc.nodeAt(pos);
  if (!node || node.type !== S.nodes.heading) return null;
  return state.tr.setSelection(TextSelection.create(state.doc, pos + 1));
}

/** The outline: headings directly under the document. */
export function outlineOf(doc: PMNode): { level: number; text: string; pos: number }[] {
  const out: { level: number; text: string; pos: number }[] = [];
  doc.forEach((node, offset) => {
    if (node.type === S.nodes.heading) out.push({ level: Number(node.attrs.level) || 1, text: node.textContent.trim(), pos: offset });
  });
  return out;
}
