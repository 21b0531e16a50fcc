// Note text → neutral document (the editor's document in JSON form).
import { MARK_RANK, paragraph, sameMark, textNode, type CellAlign, type DocMark, type DocNode } from './doc';
import { noteTokens, type Token } from './mdit';
import { normalizeLineEnds } from './text';

export interface ReadOptions {
  /**
   * Turns an HTML fragment of the text into blocks (the editor parses it with
   * its paste rules). Without it, or when it returns null, the fragment stays
   * literal text.
   */
  html?: (html: string) => DocNode[] | null;
}

/** Standard HTML element names; a fragment with any other tag is kept as text. */
const HTML_TAGS = new Set(
  (
    'a abbr address article aside b bdi bdo blockquote br caption cite code col colgroup data dd del details dfn div dl dt em ' +
    'figcaption figure footer h1 h2 h3 h4 h5 h6 header hr i img ins kbd li main mark nav ol p pre q s samp section small span ' +
    'strike strong sub summary sup table tbody td tfoot th thead time tr u ul var wbr'
  ).split(' '),
);

/** True when every tag in the fragment is a standard HTML element. */
export function hasOnlyStandardTags(html: string): boolean {
  const re = /<\/?([a-zA-Z][a-zA-Z0-9-]*)/g;
  for (let m = re.exec(html); m; m = re.exec(html)) if (!HTML_TAGS.has(m[1].toLowerCase())) return false;
  return true;
}

const TASK_MARK_RE = /^\[([ xX])\](?:[ \t]+|$)/;
const BR_RE = /^<br\s*\/?>$/i;

type Part = DocNode | { lifted: DocNode };
const isLifted = (p: Part): p is { lifted: DocNode } => 'lifted' in p;

function sortMarks(marks: DocMark[]): DocMark[] {
  return [...marks].sort((a, b) => MARK_RANK[a.type] - MARK_RANK[b.type]);
}

function readInline(children: Token[], stripTask: number): Part[] {
  const out: Part[] = [];
  let marks: DocMark[] = [];
  const links: (DocMark | null)[] = [];
  let lastMarks: DocMark[] | null = null;
  const sameMarks = (a: DocMark[], b: DocMark[]) => a === b || (a.length === b.length && a.every((m, i) => sameMark(m, b[i])));
  const push = (text: string, extra?: DocMark[]) => {
    if (!text) return;
    const ms = extra ?? marks;
    const prev = out[out.length - 1];
    if (prev && !isLifted(prev) && prev.type === 'text' && lastMarks && sameMarks(lastMarks, ms)) {
      prev.text += text;
      return;
    }
    out.push(textNode(text, ms.length ? ms : undefined));
    lastMarks = ms;
  };
  // a line feed inside a piece of text (a raw tag over two lines, an encoded
  // line feed) is a line break, as it would be anywhere else in the text
  const pushLines = (text: string) => {
    const parts = text.split('\n');
    parts.forEach((part, k) => {
      if (k) out.push({ type: 'hardBreak' });
      push(part);
    });
  };
  const remove = (type: DocMark['type']) => {
    const i = marks.findIndex((m) => m.type === type);
    if (i >= 0) marks = marks.filter((_, j) => j !== i);
  };
  const add = (m: DocMark) => {
    marks = sortMarks([...marks.filter((x) => x.type !== m.type), m]);
  };
  let first = stripTask > 0;
  for (const tok of children) {
    let content = tok.content;
    if (first && tok.type === 'text' && TASK_MARK_RE.test(content)) content = content.slice(stripTask);
    first = false;
    switch (tok.type) {
      case 'text':
      case 'text_special':
        pushLines(content);
        break;
      case 'softbreak':
      case 'hardbreak':
        out.push({ type: 'hardBreak' });
        break;
      case 'code_inline':
        push(tok.content, [{ type: 'code' }]);
        break;
      case 'strong_open':
        add({ type: 'bold' });
        break;
      case 'strong_close':
        remove('bold');
        break;
      case 'em_open':
        add({ type: 'italic' });
        break;
      case 'em_close':
        remove('italic');
        break;
      case 's_open':
        add({ type: 'strike' });
        break;
      case 's_close':
        remove('strike');
        break;
      case 'link_open': {
        const href = String(tok.attrGet('href') ?? '');
        const title = tok.attrGet('title');
        const m: DocMark = { type: 'link', attrs: { href, title: title ? String(title) : null } };
        links.push(m);
        add(m);
        break;
      }
      case 'link_close':
        if (links.pop()) remove('link');
        break;
      case 'image': {
        const alt = tok.children ? tok.children.map((c) => c.content).join('') : tok.content;
        const title = tok.attrGet('title');
        out.push({
          lifted: {
            type: 'image',
            attrs: { src: String(tok.attrGet('src') ?? ''), alt: alt || null, title: title ? String(title) : null, width: null, height: null },
          },
        });
        break;
      }
      case 'html_inline':
        if (BR_RE.test(tok.content.trim())) out.push({ type: 'hardBreak' });
        else pushLines(tok.content);
        break;
      default:
        // note links and anything else a plugin adds read as the text they show
        pushLines(content);
    }
  }
  return out;
}

/**
 * Wraps inline parts into blocks made by `make`; images become blocks of
 * their own. The one line break that separated an image from the text
 * around it goes with it.
 */
function inlineBlocks(parts: Part[], make: (content: DocNode[]) => DocNode): DocNode[] {
  const blocks: DocNode[] = [];
  let run: DocNode[] = [];
  let afterImage = false;
  for (const p of parts) {
    if (isLifted(p)) {
      if (run.length && run[run.length - 1].type === 'hardBreak') run.pop();
      if (run.length) blocks.push(make(run));
      run = [];
      blocks.push(p.lifted);
      afterImage = true;
      continue;
    }
    if (afterImage && !run.length && p.type === 'hardBreak') {
      afterImage = false;
      continue;
    }
    afterImage = false;
    run.push(p);
  }
  if (run.length || !blocks.length) blocks.push(make(run));
  return blocks;
}

const isNbspOnly = (nodes: DocNode[]) => nodes.length === 1 && nodes[0].type === 'text' && nodes[0].text === '\u00a0';

interface Frame {
  node: DocNode;
  kids: DocNode[];
  /** task flags of list items, for splitting mixed bullet lists */
  tasks?: boolean[];
  /** length of a task item's `[ ] ` marker */
  marker?: number;
}

function alignOf(tok: Token): CellAlign {
  const m = /text-align:\s*(left|right|center)/.exec(String(tok.attrGet('style') ?? ''));
  return m ? (m[1] as CellAlign) : null;
}

function closeFrame(f: Frame): DocNode[] {
  const n = f.node;
  switch (n.type) {
    case 'listItem':
    case 'taskItem':
    case 'tableCell':
    case 'tableHeader':
      if (!f.kids.length || f.kids[0].type !== 'paragraph') f.kids.unshift(paragraph());
      break;
    case 'blockquote':
      if (!f.kids.length) f.kids.push(paragraph());
      break;
    case 'bulletList': {
      // a bullet list whose items are all tasks is a task list; a mixed one
      // splits into runs of each kind
      const out: DocNode[] = [];
      f.kids.forEach((item, i) => {
        const task = !!f.tasks?.[i];
        const type = task ? 'taskList' : 'bulletList';
        const last = out[out.length - 1];
        const it: DocNode = task ? item : { type: 'listItem', content: item.content };
        if (last && last.type === type) last.content!.push(it);
        else out.push({ type, content: [it] });
      });
      return out;
    }
    default:
      break;
  }
  return [{ ...n, content: f.kids }];
}

/** Reads note text into the neutral document. */
export function readNote(input: string, opts: ReadOptions = {}): DocNode {
  const text = normalizeLineEnds(input);
  const tokens = noteTokens(text);
  const lines = text.split('\n');
  const lineCount = lines.length;
  const stack: Frame[] = [{ node: { type: 'doc' }, kids: [] }];
  const top = () => stack[stack.length - 1];
  const add = (...nodes: DocNode[]) => top().kids.push(...nodes);
  const emptyParagraphs = (n: number) => {
    for (let k = 0; k < n; k++) stack[0].kids.push(paragraph());
  };
  let depth = 0;
  let lastEnd = -1;

  for (let i = 0; i < tokens.length; i++) {
    const tok = tokens[i];
    if (depth === 0 && tok.nesting >= 0 && tok.map) {
      // blank lines between top-level blocks carry empty paragraphs: each
      // blank-line pair beyond the first, and every pair at the start
      const start = tok.map[0];
      if (lastEnd < 0) emptyParagraphs(Math.floor(start / 2));
      else emptyParagraphs(Math.floor((start - lastEnd + 1) / 2) - 1);
    }
    if (depth === 0 && tok.nesting >= 0 && tok.map) {
      // a container's line range can take in the blank lines after it
      let end = tok.map[1];
      while (end > tok.map[0] + 1 && !/\S/.test(lines[end - 1] ?? '')) end--;
      lastEnd = end;
    }
    depth += tok.nesting;

    switch (tok.type) {
      case 'inline': {
        const parent = tokens[i - 1];
        if (parent?.type === 'heading_open') {
          const level = Number(parent.tag.slice(1));
          add(...inlineBlocks(readInline(tok.children ?? [], 0), (c) => ({ type: 'heading', attrs: { level }, content: c })));
          break;
        }
        const frame = top();
        const stripTask = frame.node.type === 'taskItem' && frame.kids.length === 0 ? (frame.marker ?? 0) : 0;
        const parts = readInline(tok.children ?? [], stripTask);
        add(...inlineBlocks(parts, (c) => paragraph(isNbspOnly(c) ? [] : c)));
        break;
      }
      case 'blockquote_open':
        stack.push({ node: { type: 'blockquote' }, kids: [] });
        break;
      case 'bullet_list_open':
        stack.push({ node: { type: 'bulletList' }, kids: [], tasks: [] });
        break;
      case 'ordered_list_open': {
        const start = Number(tok.attrGet('start') ?? 1);
        const type = tok.attrGet('type');
        stack.push({ node: { type: 'orderedList', attrs: { start: Number.isFinite(start) ? start : 1, type: type ?? null } }, kids: [] });
        break;
      }
      case 'list_item_open': {
        const task = !!tok.meta?.task && stack[stack.length - 1].node.type === 'bulletList';
        stack[stack.length - 1].tasks?.push(task);
        stack.push({ node: task ? { type: 'taskItem', attrs: { checked: !!tok.meta?.checked } } : { type: 'listItem' }, kids: [], marker: task ? Number(tok.meta?.markerLength ?? 0) : 0 });
        break;
      }
      case 'table_open':
        stack.push({ node: { type: 'table' }, kids: [] });
        break;
      case 'tr_open':
        stack.push({ node: { type: 'tableRow' }, kids: [] });
        break;
      case 'th_open':
      case 'td_open':
        stack.push({
          node: { type: tok.type === 'th_open' ? 'tableHeader' : 'tableCell', attrs: { colspan: 1, rowspan: 1, colwidth: null, align: alignOf(tok) } },
          kids: [],
        });
        if (tokens[i + 1]?.type === 'inline') {
          const parts = readInline(tokens[i + 1].children ?? [], 0);
          add(...inlineBlocks(parts, (c) => paragraph(c)));
          i++;
        }
        break;
      case 'blockquote_close':
      case 'bullet_list_close':
      case 'ordered_list_close':
      case 'list_item_close':
      case 'table_close':
      case 'tr_close':
      case 'th_close':
      case 'td_close': {
        const f = stack.pop()!;
        add(...closeFrame(f));
        break;
      }
      case 'fence':
      case 'code_block': {
        const lang = tok.type === 'fence' ? tok.info.trim().split(/\s+/)[0] || null : null;
        const body = tok.content.endsWith('\n') ? tok.content.slice(0, -1) : tok.content;
        add({ type: 'codeBlock', attrs: { language: lang }, ...(body ? { content: [textNode(body)] } : {}) });
        break;
      }
      case 'hr':
        add({ type: 'horizontalRule' });
        break;
      case 'html_block': {
        const breaks = /^(?:<br\s*\/?>)+\s*$/i.exec(tok.content);
        if (breaks) {
          // a paragraph of nothing but line breaks
          const n = (tok.content.match(/<br/gi) ?? []).length;
          add(paragraph(Array.from({ length: n }, (): DocNode => ({ type: 'hardBreak' }))));
          break;
        }
        const blocks = opts.html && hasOnlyStandardTags(tok.content) ? opts.html(tok.content) : null;
        if (blocks && blocks.length) add(...blocks);
        else {
          const lines = tok.content.replace(/\n+$/, '').split('\n');
          const c: DocNode[] = [];
          lines.forEach((line, k) => {
            if (k) c.push({ type: 'hardBreak' });
            if (line) c.push(textNode(line));
          });
          add(paragraph(c));
        }
        break;
      }
      default:
        break;
    }
  }
  if (lastEnd >= 0) emptyParagraphs(Math.floor((lineCount - lastEnd) / 2));
  else emptyParagraphs(Math.floor((lineCount - 1) / 2));
  const content = stack[0].kids;
  if (!content.length) content.push(paragraph());
  return { type: 'doc', content };
}
