import MarkdownIt from 'markdown-it';
import type { Token } from 'markdown-it';
import { DOMParser as PMDOMParser, Fragment, type Mark, type Node as PMNode, type NodeType } from 'prosemirror-model';
import { schema, safeHref, safeImageSrc } from './schema';

// Note text ⇄ editor document. Reading walks the Markdown reader's token
// stream into the schema; writing produces the canonical text that the rest
// of the app stores, compares and merges.

const S = schema;
type MD = InstanceType<typeof MarkdownIt>;

/** An image met inside inline content; it is lifted out into a block of its own. */
class Lifted {
  constructor(readonly node: PMNode) {}
}
type InlinePart = PMNode | Lifted;

let defaultMd: MD | null = null;

/** The Markdown reader used for note text: GFM tables, strikethrough, bare-URL links, LF as a line break. */
export function noteMarkdownIt(): MD {
  if (!defaultMd) {
    defaultMd = new MarkdownIt('default', { html: true, breaks: true, linkify: true });
  }
  return defaultMd;
}

type Tokenizer = (text: string) => Token[];
let tokenize: Tokenizer = (text) => noteMarkdownIt().parse(text, {});

/** Lets the note-format reader (with its own plugins) replace the plain one. */
export function setTokenizer(fn: Tokenizer): void {
  tokenize = fn;
}

// ---------------------------------------------------------------- reading

interface Frame {
  type: NodeType;
  attrs: Record<string, unknown> | null;
  content: PMNode[];
  // list frames remember whether they were written as task lists
  task?: boolean;
  tight?: boolean;
}

const TASK_RE = /^\[([ xX])\](?:[ \t\u00a0]+|$)/;
const NBSP_ONLY = /^\u00a0$/;

/** Parses HTML inertly into schema blocks; outside a page the fragment stays text. */
export type HtmlBlockReader = (html: string) => PMNode[] | null;
let htmlReader: HtmlBlockReader = (html) => {
  if (typeof globalThis.DOMParser === 'undefined') return null;
  return htmlToBlocks(html);
};

/** Standard element names; a fragment with any other tag is kept as literal text. */
const HTML_TAGS = new Set(
  (
    'a abbr address article aside b bdi bdo blockquote br caption cite code col colgroup data dd del details dfn div dl dt em figcaption figure footer ' +
    'h1 h2 h3 h4 h5 h6 header hr i img ins kbd li main mark nav ol p pre q s samp section small span strike strong sub summary sup table tbody td tfoot th thead time tr u ul var wbr center font'
  ).split(' '),
);

function onlyKnownTags(html: string): boolean {
  const re = /<\/?([a-zA-Z][a-zA-Z0-9-]*)/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(html))) if (!HTML_TAGS.has(m[1].toLowerCase())) return false;
  return true;
}

/** Inert HTML → schema blocks (scripts never run: DOMParser documents are not rendered). */
export function htmlToBlocks(html: string): PMNode[] {
  const dom = new globalThis.DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  const frag = PMDOMParser.fromSchema(S).parse(dom.body).content;
  const out: PMNode[] = [];
  frag.forEach((n) => out.push(n));
  return out;
}

export function setHtmlReader(fn: HtmlBlockReader): void {
  htmlReader = fn;
}

class Builder {
  stack: Frame[] = [];
  marks: readonly Mark[] = [];

  constructor() {
    this.stack.push({ type: S.nodes.doc, attrs: null, content: [] });
  }

  top(): Frame {
    return this.stack[this.stack.length - 1];
  }

  open(type: NodeType, attrs: Record<string, unknown> | null = null): Frame {
    const f: Frame = { type, attrs, content: [] };
    this.stack.push(f);
    return f;
  }

  close(): PMNode | null {
    const f = this.stack.pop()!;
    let node: PMNode | null;
    if (f.type === S.nodes.listItem || f.type === S.nodes.taskItem || f.type === S.nodes.tableCell || f.type === S.nodes.tableHeader) {
      if (f.content.length === 0 || f.content[0].type !== S.nodes.paragraph) f.content.unshift(S.nodes.paragraph.create());
    }
    if (f.type === S.nodes.blockquote && f.content.length === 0) f.content.push(S.nodes.paragraph.create());
    node = f.type.createAndFill(f.attrs, f.content.length ? Fragment.fromArray(f.content) : null);
    if (!node) {
      // content the schema does not allow here: keep its text rather than lose it
      node = S.nodes.paragraph.create(null, textOnly(f.content));
    }
    this.top().content.push(node);
    return node;
  }

  add(node: PMNode): void {
    this.top().content.push(node);
  }
}

function textOnly(nodes: PMNode[]): PMNode[] {
  const s = nodes.map((n) => n.textContent).join('\n');
  return s ? [S.text(s)] : [];
}

function attr(tok: Token, name: string): string | null {
  const v = tok.attrGet(name);
  return v == null ? null : String(v);
}

function alignOf(tok: Token): string | null {
  const style = attr(tok, 'style') || '';
  const m = style.match(/text-align:\s*(left|right|center)/);
  return m ? m[1] : null;
}

function orderedAttrs(tok: Token): Record<string, unknown> {
  const startRaw = attr(tok, 'start');
  const start = startRaw == null ? 1 : Number(startRaw);
  const type = attr(tok, 'type');
  return { start: Number.isFinite(start) ? start : 1, type: type && ['a', 'A', 'i', 'I', '1'].includes(type) ? type : null };
}

/** Inline tokens → inline nodes; images are returned apart so the caller can lift them to blocks. */
function readInline(children: Token[], inCode: boolean): InlinePart[] {
  const out: InlinePart[] = [];
  let marks: readonly Mark[] = [];
  const linkStack: (Mark | null)[] = [];
  const rawLinkText: { start: number; href: string; title: string | null }[] = [];
  const pushText = (text: string, extra?: Mark) => {
    if (!text) return;
    const ms = extra ? extra.addToSet(marks) : marks;
    out.push(S.text(text, ms));
  };
  for (let i = 0; i < children.length; i++) {
    const tok = children[i];
    switch (tok.type) {
      case 'text':
        pushText(tok.content);
        break;
      case 'softbreak':
      case 'hardbreak':
        if (inCode) pushText('\n');
        else out.push(S.nodes.hardBreak.create(null, null, marks));
        break;
      case 'code_inline':
        out.push(S.text(tok.content || ' ', [S.marks.code.create()]));
        break;
      case 'strong_open':
        marks = S.marks.bold.create().addToSet(marks);
        break;
      case 'strong_close':
        marks = S.marks.bold.removeFromSet(marks);
        break;
      case 'em_open':
        marks = S.marks.italic.create().addToSet(marks);
        break;
      case 'em_close':
        marks = S.marks.italic.removeFromSet(marks);
        break;
      case 's_open':
        marks = S.marks.strike.create().addToSet(marks);
        break;
      case 's_close':
        marks = S.marks.strike.removeFromSet(marks);
        break;
      case 'link_open': {
        const rawHref = attr(tok, 'href') ?? '';
        const href = safeHref(rawHref);
        if (href) {
          const m = S.marks.link.create({ href, title: attr(tok, 'title') || null });
          linkStack.push(m);
          marks = m.addToSet(marks);
        } else {
          // an address we will not link keeps its Markdown as visible text
          linkStack.push(null);
          if (tok.markup !== 'linkify' && tok.markup !== 'autolink') {
            pushText('[');
            rawLinkText.push({ start: out.length, href: rawHref, title: attr(tok, 'title') });
          }
        }
        break;
      }
      case 'link_close': {
        const m = linkStack.pop();
        if (m) marks = m.removeFromSet(marks);
        else if (rawLinkText.length) {
          const r = rawLinkText.pop()!;
          pushText(`](${r.href}${r.title ? ` "${r.title}"` : ''})`);
        }
        break;
      }
      case 'image': {
        const src = safeImageSrc(attr(tok, 'src'));
        const alt = tok.children && tok.children.length ? tok.children.map((c: Token) => c.content).join('') : tok.content;
        if (src) out.push(new Lifted(S.nodes.image.create({ src, alt: alt || null, title: attr(tok, 'title') || null })));
        else pushText(`![${alt}](${attr(tok, 'src') ?? ''})`);
        break;
      }
      case 'html_inline': {
        if (/^<br\s*\/?>$/i.test(tok.content.trim())) out.push(S.nodes.hardBreak.create(null, null, marks));
        else pushText(tok.content);
        break;
      }
      default:
        if (tok.content) pushText(tok.content);
    }
  }
  return out;
}

/** Splits inline content at images: images become blocks of their own. */
function inlineBlocks(parts: InlinePart[], wrap: NodeType, attrs: Record<string, unknown> | null): PMNode[] {
  const blocks: PMNode[] = [];
  let run: PMNode[] = [];
  let sawImage = false;
  const flush = (force: boolean) => {
    // trim breaks left dangling next to a lifted image
    while (sawImage && run.length && run[0].type === S.nodes.hardBreak) run.shift();
    while (run.length && run[run.length - 1].type === S.nodes.hardBreak && sawImage) run.pop();
    if (run.length || force) blocks.push(wrap.create(attrs, run));
    run = [];
  };
  for (const p of parts) {
    if (p instanceof Lifted) {
      sawImage = true;
      flush(false);
      blocks.push(p.node);
    } else run.push(p);
  }
  flush(blocks.length === 0);
  return blocks;
}

function isEmptyParagraphText(nodes: PMNode[]): boolean {
  return nodes.length === 1 && nodes[0].isText && NBSP_ONLY.test(nodes[0].text ?? '');
}

/** Reads note text into an editor document. */
export function markdownToDoc(text: string): PMNode {
  const src = text.replace(/\r\n?/g, '\n');
  const tokens = tokenize(src);
  const lines = src.split('\n');
  const b = new Builder();
  let lastTopEnd = -1; // line index after the previous top-level block
  let depth = 0;

  const emptyParas = (n: number) => {
    for (let k = 0; k < n; k++) b.add(S.nodes.paragraph.create());
  };

  for (let i = 0; i < tokens.length; i++) {
    const tok = tokens[i];
    if (depth === 0 && tok.nesting >= 0 && tok.map) {
      // blank lines between top-level blocks carry empty paragraphs
      const start = tok.map[0];
      if (lastTopEnd < 0) emptyParas(Math.floor(start / 2));
      else emptyParas(Math.floor((start - lastTopEnd + 1 - 2) / 2));
    }
    depth += tok.nesting;
    const atTopClose = depth === 0 && tok.nesting <= 0;

    switch (tok.type) {
      case 'paragraph_open':
        break;
      case 'paragraph_close':
        break;
      case 'inline': {
        const parent = tokens[i - 1];
        if (parent && parent.type === 'heading_open') {
          const level = Number(parent.tag.slice(1));
          const parts = readInline(tok.children ?? [], false);
          if (level >= 1 && level <= 6) for (const n of inlineBlocks(parts, S.nodes.heading, { level })) b.add(n);
          else for (const n of inlineBlocks(parts, S.nodes.paragraph, null)) b.add(n);
          break;
        }
        let children = tok.children ?? [];
        const frame = b.top();
        // the task marker at the start of an item's first paragraph is the checkbox, not text
        if (frame.type === S.nodes.taskItem && frame.content.length === 0 && children.length && children[0].type === 'text') {
          const m = children[0].content.match(TASK_RE);
          if (m) {
            const first = Object.assign(Object.create(Object.getPrototypeOf(children[0])), children[0], { content: children[0].content.slice(m[0].length) });
            children = [first, ...children.slice(1)];
          }
        }
        const parts = readInline(children, false);
        const nodes = parts.filter((p): p is PMNode => !(p instanceof Lifted));
        if (nodes.length === parts.length && isEmptyParagraphText(nodes)) {
          b.add(S.nodes.paragraph.create());
          break;
        }
        for (const n of inlineBlocks(parts, S.nodes.paragraph, null)) b.add(n);
        break;
      }
      case 'heading_open':
      case 'heading_close':
        break;
      case 'blockquote_open':
        b.open(S.nodes.blockquote);
        break;
      case 'blockquote_close':
        b.close();
        break;
      case 'bullet_list_open': {
        const task = listIsTask(tokens, i);
        const f = b.open(task ? S.nodes.taskList : S.nodes.bulletList);
        f.task = task;
        break;
      }
      case 'ordered_list_open':
        b.open(S.nodes.orderedList, orderedAttrs(tok));
        break;
      case 'bullet_list_close':
      case 'ordered_list_close':
        b.close();
        break;
      case 'list_item_open': {
        const list = b.top();
        if (list.type === S.nodes.taskList) {
          const first = firstInlineOfItem(tokens, i);
          const m = first ? first.match(TASK_RE) : null;
          b.open(S.nodes.taskItem, { checked: !!m && m[1] !== ' ' });
        } else b.open(S.nodes.listItem);
        break;
      }
      case 'list_item_close':
        b.close();
        break;
      case 'fence':
      case 'code_block': {
        const info = (tok.info || '').trim().split(/\s+/)[0] || null;
        const body = tok.content.endsWith('\n') ? tok.content.slice(0, -1) : tok.content;
        b.add(S.nodes.codeBlock.create({ language: tok.type === 'fence' ? info : null }, body ? S.text(body) : null));
        break;
      }
      case 'hr':
        b.add(S.nodes.horizontalRule.create());
        break;
      case 'table_open':
        b.open(S.nodes.table);
        break;
      case 'table_close':
        b.close();
        break;
      case 'thead_open':
      case 'thead_close':
      case 'tbody_open':
      case 'tbody_close':
        break;
      case 'tr_open':
        b.open(S.nodes.tableRow);
        break;
      case 'tr_close':
        b.close();
        break;
      case 'th_open':
      case 'td_open': {
        const cellType = tok.type === 'th_open' ? S.nodes.tableHeader : S.nodes.tableCell;
        const cell = b.open(cellType, { colspan: 1, rowspan: 1, colwidth: null, align: alignOf(tok) });
        // cell text is inline content straight under the cell: wrap it in a paragraph
        const inline = tokens[i + 1];
        if (inline && inline.type === 'inline') {
          const parts = readInline(inline.children ?? [], false);
          const blocks = inlineBlocks(parts, S.nodes.paragraph, null);
          cell.content.push(...blocks);
          i++;
        }
        break;
      }
      case 'th_close':
      case 'td_close':
        b.close();
        break;
      case 'html_block': {
        const html = tok.content;
        const blocks = onlyKnownTags(html) ? htmlReader(html) : null;
        if (blocks && blocks.length) for (const n of blocks) b.add(n);
        else {
          const body = html.replace(/\n+$/, '');
          const inl: PMNode[] = [];
          body.split('\n').forEach((line: string, k: number) => {
            if (k) inl.push(S.nodes.hardBreak.create());
            if (line) inl.push(S.text(line));
          });
          b.add(S.nodes.paragraph.create(null, inl));
        }
        break;
      }
      default:
        break;
    }
    if (atTopClose || (depth === 0 && tok.nesting === 0 && tok.map)) {
      const m = tok.map ?? findOpenMap(tokens, i);
      if (m) {
        // lists and quotes swallow the blank lines after them; those belong to the gap
        let end = m[1];
        while (end > m[0] + 1 && (lines[end - 1] ?? '').trim() === '') end--;
        lastTopEnd = end;
      }
    }
  }
  // trailing blank lines
  if (lastTopEnd >= 0) {
    // a final LF after the block's last line is part of that line
    const trailing = lines.length - lastTopEnd;
    emptyParas(Math.floor(trailing / 2));
  } else {
    emptyParas(Math.floor((lines.length - 1) / 2));
  }
  while (b.stack.length > 1) b.close();
  const content = b.stack[0].content;
  if (content.length === 0) content.push(S.nodes.paragraph.create());
  return S.nodes.doc.create(null, content);
}

function findOpenMap(tokens: Token[], closeIdx: number): [number, number] | null {
  let level = 0;
  for (let j = closeIdx; j >= 0; j--) {
    level += tokens[j].nesting;
    if (level === 0 && tokens[j].nesting === 1) return tokens[j].map as [number, number] | null;
  }
  return null;
}

function firstInlineOfItem(tokens: Token[], itemOpen: number): string | null {
  const next = tokens[itemOpen + 1];
  const inl = tokens[itemOpen + 2];
  if (next && next.type === 'paragraph_open' && inl && inl.type === 'inline') {
    const c = inl.children && inl.children[0];
    return c && c.type === 'text' ? c.content : '';
  }
  return null;
}

/** A bullet list reads as a task list when its first item starts with a checkbox. */
function listIsTask(tokens: Token[], listOpen: number): boolean {
  const item = tokens[listOpen + 1];
  if (!item || item.type !== 'list_item_open') return false;
  const first = firstInlineOfItem(tokens, listOpen + 1);
  return first != null && TASK_RE.test(first);
}

// ---------------------------------------------------------------- writing

/** The normalisation applied to written text before it is saved or compared. */
export function normalizeSavedMarkdown(text: string): string {
  return text
    .replace(/ {2}\n/g, '\n')
    .replace(/\\\[\\\[([^\]\\\n]*)\\\]\\\]/g, '[[$1]]')
    .replace(/\n{3,}(?=\|)/g, '\n\n')
    .replace(/\|\n{3,}/g, '|\n\n');
}

const MARK_ORDER = ['link', 'bold', 'italic', 'strike'];

function escapeText(s: string): string {
  return s
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/[\\`*_[\]~]/g, '\\$&');
}

function codeSpan(text: string): string {
  const runs = new Set<number>();
  for (const m of text.matchAll(/`+/g)) runs.add(m[0].length);
  let n = 1;
  while (runs.has(n)) n++;
  const fence = '`'.repeat(n);
  const pad = text.startsWith('`') || text.endsWith('`') ? ' ' : '';
  return fence + pad + text + pad + fence;
}

function openDelim(m: Mark): string {
  switch (m.type.name) {
    case 'link':
      return '[';
    case 'bold':
      return '**';
    case 'italic':
      return '*';
    case 'strike':
      return '~~';
    default:
      return '';
  }
}

function closeDelim(m: Mark): string {
  switch (m.type.name) {
    case 'link': {
      const title = m.attrs.title ? ` "${String(m.attrs.title).replace(/"/g, '\\"')}"` : '';
      return `](${String(m.attrs.href ?? '')}${title})`;
    }
    default:
      return openDelim(m);
  }
}

function endsWithUnescapedBang(s: string): boolean {
  if (!s.endsWith('!')) return false;
  let k = s.length - 2;
  let slashes = 0;
  while (k >= 0 && s[k] === '\\') {
    slashes++;
    k--;
  }
  return slashes % 2 === 0;
}

/** Inline content in canonical form; a line break is two spaces and LF (tables pass their own). */
function writeInline(parent: PMNode, lineBreak = '  \n'): string {
  let out = '';
  const active: Mark[] = [];
  const children: PMNode[] = [];
  parent.forEach((c) => children.push(c));
  const markable = (n: PMNode) => n.marks.filter((m) => MARK_ORDER.includes(m.type.name));
  // how many following runs (not crossing a line break) keep a mark
  const reach = (from: number, m: Mark): number => {
    let k = from;
    while (k < children.length && children[k].isText && m.isInSet(children[k].marks) && !children[k].marks.some((x) => x.type.name === 'code')) k++;
    return k;
  };
  const write = (piece: string) => {
    if (piece.startsWith('[') && endsWithUnescapedBang(out)) out = out.slice(0, -1) + '\\!';
    out += piece;
  };
  const closeFrom = (k: number) => {
    for (let j = active.length - 1; j >= k; j--) write(closeDelim(active[j]));
    active.length = k;
  };
  for (let i = 0; i < children.length; i++) {
    const node = children[i];
    if (!node.isText) {
      closeFrom(0);
      if (node.type === S.nodes.hardBreak) write(lineBreak);
      continue;
    }
    const text = node.text ?? '';
    if (node.marks.some((m) => m.type.name === 'code')) {
      closeFrom(0);
      write(codeSpan(text));
      continue;
    }
    let marks = markable(node);
    const blank = text.trim() === '';
    // a run of blanks opens nothing new
    if (blank) marks = marks.filter((m) => active.some((a) => a.eq(m)));
    // close every active mark from the first one this run lacks
    let keep = 0;
    while (keep < active.length && active[keep].isInSet(marks)) keep++;
    const lead = /^\s*/.exec(text)![0];
    const trail = blank ? '' : /\s*$/.exec(text)![0];
    const body = blank ? text : text.slice(lead.length, text.length - trail.length);
    const toOpen = marks
      .filter((m) => !active.slice(0, keep).some((a) => a.eq(m)))
      .map((m) => ({ m, r: reach(i, m), o: MARK_ORDER.indexOf(m.type.name) }))
      .sort((a, b) => b.r - a.r || a.o - b.o)
      .map((x) => x.m);
    if (keep < active.length) {
      // leading blanks go outside the closing delimiters too
      closeFrom(keep);
    }
    if (toOpen.length && !blank) {
      write(escapeText(lead));
      for (const m of toOpen) {
        write(openDelim(m));
        active.push(m);
      }
      write(escapeText(body));
    } else {
      write(escapeText(blank ? text : lead + body));
    }
    if (trail) {
      // blanks at the end of a run whose marks stop here go outside the delimiters
      const next = children[i + 1];
      const nextMarks = next && next.isText && !next.marks.some((m) => m.type.name === 'code') ? markable(next) : [];
      let k = 0;
      while (k < active.length && active[k].isInSet(nextMarks) && (next?.text ?? '').trim() !== '') k++;
      if (k < active.length) {
        closeFrom(k);
      }
      write(escapeText(trail));
    }
  }
  closeFrom(0);
  return out;
}

function letters(n: number, upper: boolean): string {
  let s = '';
  let v = Math.max(1, n);
  while (v > 0) {
    v -= 1;
    s = String.fromCharCode(97 + (v % 26)) + s;
    v = Math.floor(v / 26);
  }
  return upper ? s.toUpperCase() : s;
}

function roman(n: number, upper: boolean): string {
  const table: [number, string][] = [
    [1000, 'm'], [900, 'cm'], [500, 'd'], [400, 'cd'], [100, 'c'], [90, 'xc'],
    [50, 'l'], [40, 'xl'], [10, 'x'], [9, 'ix'], [5, 'v'], [4, 'iv'], [1, 'i'],
  ];
  let v = Math.max(1, n);
  let s = '';
  for (const [k, r] of table) while (v >= k) { s += r; v -= k; }
  return upper ? s.toUpperCase() : s;
}

function orderedMarker(list: PMNode, i: number): string {
  const n = (Number(list.attrs.start) || 1) + i;
  switch (list.attrs.type) {
    case 'a': return `${letters(n, false)}. `;
    case 'A': return `${letters(n, true)}. `;
    case 'i': return `${roman(n, false)}. `;
    case 'I': return `${roman(n, true)}. `;
    default: return `${n}. `;
  }
}

function indent(text: string, pad: string): string {
  return text.split('\n').map((l) => pad + l).join('\n');
}

function isEmptyPara(n: PMNode | null | undefined): boolean {
  return !!n && n.type === S.nodes.paragraph && n.content.size === 0;
}

/** Children of a container, each written by the block rules; empty-paragraph runs become `&nbsp;`. */
function blockTexts(parent: PMNode, nested: number): string[] {
  const out: string[] = [];
  parent.forEach((child, _o, i) => {
    const prev = i > 0 ? parent.child(i - 1) : null;
    if (isEmptyPara(child)) out.push(isEmptyPara(prev) ? '&nbsp;' : '');
    else out.push(writeBlock(child, nested));
  });
  return out;
}

function writeItem(item: PMNode, marker: string, pad: string, nestedList: boolean, nested: number, emptyAsNbsp: boolean): string {
  let text = '';
  item.forEach((child, _o, i) => {
    if (i === 0 && child.type === S.nodes.paragraph) {
      let first = writeInline(child);
      if (!first && emptyAsNbsp && nestedList) first = '&nbsp;';
      text += marker + indent(first, pad).slice(pad.length);
      return;
    }
    const prev = i > 0 ? item.child(i - 1) : null;
    const body = isEmptyPara(child) ? (isEmptyPara(prev) ? '&nbsp;' : '') : writeBlock(child, nested + 1);
    text += (child.type === S.nodes.paragraph ? '\n\n' : '\n') + indent(body, pad);
  });
  return text;
}

function cellText(cell: PMNode): string {
  const parts: string[] = [];
  cell.forEach((child) => {
    if (child.isTextblock) parts.push(writeInline(child, '\n'));
    else parts.push(writeBlock(child, 0));
  });
  let s = parts.join('\n').replace(/[ \t]*\n[ \t]*/g, '<br>').replace(/\s+/g, ' ').trim();
  // every unescaped pipe, also one inside code, is escaped
  let out = '';
  for (let i = 0; i < s.length; i++) {
    const ch = s[i];
    if (ch === '\\' && i + 1 < s.length && s[i + 1] !== '|') {
      out += ch + s[i + 1];
      i++;
    } else if (ch === '|') out += '\\|';
    else out += ch;
  }
  s = out;
  return s;
}

function writeTable(table: PMNode): string {
  const rows: { cells: string[]; header: boolean }[] = [];
  const aligns: (string | null)[] = [];
  table.forEach((row) => {
    const cells: string[] = [];
    let header = false;
    row.forEach((cell, _o, c) => {
      if (cell.type === S.nodes.tableHeader) header = true;
      cells.push(cellText(cell));
      if (aligns[c] == null && cell.attrs.align) aligns[c] = String(cell.attrs.align);
      if (aligns.length <= c) aligns[c] = aligns[c] ?? null;
    });
    rows.push({ cells, header });
  });
  const cols = Math.max(0, ...rows.map((r) => r.cells.length));
  let headerRow: string[];
  let body: string[][];
  if (rows.length && rows[0].header) {
    headerRow = rows[0].cells;
    body = rows.slice(1).map((r) => r.cells);
  } else {
    headerRow = [];
    body = rows.map((r) => r.cells);
  }
  const all = [headerRow, ...body];
  const widths: number[] = [];
  for (let c = 0; c < cols; c++) widths[c] = Math.max(3, ...all.map((r) => (r[c] ?? '').length));
  const line = (cells: string[]) => '| ' + widths.map((w, c) => (cells[c] ?? '').padEnd(w, ' ')).join(' | ') + ' |';
  const delim =
    '| ' +
    widths
      .map((w, c) => {
        const d = '-'.repeat(w);
        switch (aligns[c]) {
          case 'left': return ':' + d;
          case 'right': return d + ':';
          case 'center': return ':' + d + ':';
          default: return d;
        }
      })
      .join(' | ') +
    ' |';
  let s = '\n' + line(headerRow) + '\n' + delim + '\n';
  for (const r of body) s += line(r) + '\n';
  return s;
}

function writeBlock(node: PMNode, nested: number): string {
  switch (node.type.name) {
    case 'paragraph':
      return writeInline(node);
    case 'heading': {
      const inner = writeInline(node);
      return inner ? '#'.repeat(Number(node.attrs.level) || 1) + ' ' + inner : '';
    }
    case 'blockquote': {
      const parts = blockTexts(node, nested).map((t) =>
        t
          .split('\n')
          .map((l) => (l ? '> ' + l : '>'))
          .join('\n'),
      );
      return parts.join('\n>\n');
    }
    case 'codeBlock':
      return '```' + (node.attrs.language ? String(node.attrs.language) : '') + '\n' + node.textContent + '\n```';
    case 'horizontalRule':
      return '---';
    case 'bulletList': {
      const items: string[] = [];
      node.forEach((item) => items.push(writeItem(item, '- ', '  ', nested > 0, nested, true)));
      return items.join('\n');
    }
    case 'orderedList': {
      const items: string[] = [];
      node.forEach((item, _o, i) => {
        const marker = orderedMarker(node, i);
        items.push(writeItem(item, marker, ' '.repeat(marker.length), nested > 0, nested, true));
      });
      return items.join('\n');
    }
    case 'taskList': {
      const items: string[] = [];
      node.forEach((item) => items.push(writeItem(item, item.attrs.checked ? '- [x] ' : '- [ ] ', '  ', nested > 0, nested, false)));
      return items.join('\n');
    }
    case 'image': {
      const a = node.attrs;
      const title = a.title ? ` "${String(a.title)}"` : '';
      return `![${String(a.alt ?? '')}](${String(a.src ?? '')}${title})`;
    }
    case 'table':
      return writeTable(node);
    default:
      return node.textContent;
  }
}

/** The whole document in canonical form, before normalisation. */
export function serializeDocument(doc: PMNode): string {
  let onlyEmpty = true;
  doc.forEach((n) => {
    if (!isEmptyPara(n)) onlyEmpty = false;
  });
  if (onlyEmpty) return '';
  const out: string[] = [];
  doc.forEach((child, _o, i) => {
    if (isEmptyPara(child)) out.push(i > 0 && isEmptyPara(doc.child(i - 1)) ? '&nbsp;' : '');
    else out.push(topBlockText(child));
  });
  return out.join('\n\n');
}

// Documents share every block that a change did not touch, so a block's text
// is kept with the block: typing in a long note rewrites one block, not all.
const topBlockCache = new WeakMap<PMNode, string>();

function topBlockText(node: PMNode): string {
  let s = topBlockCache.get(node);
  if (s === undefined) {
    s = writeBlock(node, 0);
    topBlockCache.set(node, s);
  }
  return s;
}

/** What gets saved: the canonical form, normalised. */
export function docToMarkdown(doc: PMNode): string {
  return normalizeSavedMarkdown(serializeDocument(doc));
}

/** A slice (a selection's content) as Markdown, normalised and trimmed. */
export function fragmentToMarkdown(content: Fragment): string {
  let doc: PMNode;
  try {
    doc = S.nodes.doc.create(null, content.size ? content : S.nodes.paragraph.create());
  } catch {
    doc = S.nodes.doc.create(null, S.nodes.paragraph.create(null, content.textBetween(0, content.size, '\n') ? S.text(content.textBetween(0, content.size, '\n')) : null));
  }
  return normalizeSavedMarkdown(serializeDocument(doc)).trim();
}
