// The neutral document shape that the note format reads into and writes from.
// It is the JSON form of the editor's document (node and mark names and
// attributes as the editor's schema has them), so the editor can turn it into
// its own document with `Node.fromJSON(schema, json)` and back with
// `node.toJSON()` without any mapping.

export type MarkType = 'bold' | 'italic' | 'strike' | 'code' | 'link';

export interface DocMark {
  type: MarkType;
  attrs?: { href?: string | null; title?: string | null; [key: string]: unknown };
}

export type NodeType =
  | 'doc'
  | 'paragraph'
  | 'text'
  | 'hardBreak'
  | 'heading'
  | 'blockquote'
  | 'codeBlock'
  | 'horizontalRule'
  | 'bulletList'
  | 'orderedList'
  | 'listItem'
  | 'taskList'
  | 'taskItem'
  | 'image'
  | 'table'
  | 'tableRow'
  | 'tableHeader'
  | 'tableCell';

export interface DocNode {
  type: NodeType;
  attrs?: Record<string, unknown>;
  content?: DocNode[];
  text?: string;
  marks?: DocMark[];
}

export type OrderedType = 'a' | 'A' | 'i' | 'I' | '1' | null;
export type CellAlign = 'left' | 'right' | 'center' | null;

export const paragraph = (content: DocNode[] = []): DocNode =>
  content.length ? { type: 'paragraph', content } : { type: 'paragraph' };
export const textNode = (text: string, marks?: DocMark[]): DocNode =>
  marks && marks.length ? { type: 'text', text, marks } : { type: 'text', text };

/** Order in which marks nest when written: the link outermost, then bold, italic, strike. */
export const MARK_RANK: Record<MarkType, number> = { link: 0, bold: 1, italic: 2, strike: 3, code: 4 };

export function sameMark(a: DocMark, b: DocMark): boolean {
  if (a.type !== b.type) return false;
  if (a.type !== 'link') return true;
  return (a.attrs?.href ?? null) === (b.attrs?.href ?? null) && (a.attrs?.title ?? null) === (b.attrs?.title ?? null);
}

export function isEmptyParagraph(n: DocNode): boolean {
  return n.type === 'paragraph' && (!n.content || n.content.length === 0);
}

/** Plain text of a node (hard breaks as LF). */
export function textOf(n: DocNode): string {
  if (n.type === 'text') return n.text ?? '';
  if (n.type === 'hardBreak') return '\n';
  return (n.content ?? []).map(textOf).join('');
}

/**
 * A canonical form for comparing documents: adjacent text with equal marks
 * merged, marks sorted, empty texts and default attributes dropped.
 */
export function canonicalDoc(n: DocNode): DocNode {
  const out: DocNode = { type: n.type };
  if (n.attrs) {
    const attrs: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(n.attrs)) if (v !== null && v !== undefined) attrs[k] = v;
    if (n.type === 'orderedList' && attrs.start === 1) delete attrs.start;
    if (n.type === 'taskItem' && attrs.checked === false) delete attrs.checked;
    for (const k of ['colspan', 'rowspan']) if (attrs[k] === 1) delete attrs[k];
    if (Object.keys(attrs).length) out.attrs = attrs;
  }
  if (n.type === 'text') {
    out.text = n.text;
    const marks = (n.marks ?? []).map((m) => canonicalMark(m)).sort((a, b) => MARK_RANK[a.type] - MARK_RANK[b.type]);
    if (marks.length) out.marks = marks;
    return out;
  }
  if (n.content) {
    const kids: DocNode[] = [];
    for (const c of n.content.map(canonicalDoc)) {
      if (c.type === 'text' && !c.text) continue;
      const prev = kids[kids.length - 1];
      if (prev && prev.type === 'text' && c.type === 'text' && JSON.stringify(prev.marks ?? []) === JSON.stringify(c.marks ?? [])) {
        kids[kids.length - 1] = { ...prev, text: (prev.text ?? '') + c.text };
      } else kids.push(c);
    }
    if (kids.length) out.content = kids;
  }
  return out;
}

function canonicalMark(m: DocMark): DocMark {
  if (m.type !== 'link') return { type: m.type };
  const attrs: Record<string, unknown> = { href: m.attrs?.href ?? null };
  if (m.attrs?.title) attrs.title = m.attrs.title;
  return { type: 'link', attrs };
}
