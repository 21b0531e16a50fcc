// Neutral document → canonical note text.
import { isEmptyParagraph, MARK_RANK, sameMark, textOf, type CellAlign, type DocMark, type DocNode, type OrderedType } from './doc';
import { readOrderedMarker, writeOrderedMarker } from './markers';
import { normalizeSavedMarkdown } from './normalize';

const isWs = (ch: string) => /\s/.test(ch);
// CommonMark's punctuation for emphasis flanking: ASCII punctuation and the
// Unicode punctuation and symbol classes.
const isPunct = (ch: string) => /[\p{P}\p{S}]/u.test(ch);

/** Encodes text for ordinary (not code) positions. */
export function escapeText(s: string): string {
  return s
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/\r/g, '&#13;')
    .replace(/[\\`*_[\]~]/g, '\\$&');
}

function escapeAlt(s: string): string {
  let out = '';
  for (let i = 0; i < s.length; i++) {
    const ch = s[i];
    if ('\\[]*`~'.includes(ch)) out += '\\' + ch;
    else if (ch === '_' && !(/[\p{L}\p{N}]/u.test(s[i - 1] ?? '') && /[\p{L}\p{N}]/u.test(s[i + 1] ?? ''))) out += '\\_';
    else if (ch === '&' && /^&(?:#[xX]?[0-9a-fA-F]+|[A-Za-z][A-Za-z0-9]*);/.test(s.slice(i))) out += '&amp;';
    else if (ch === '<' && /[A-Za-z/!?]/.test(s[i + 1] ?? '')) out += '&lt;';
    else out += ch;
  }
  return out;
}

/** A link or image address as written between the parentheses. */
function writeDestination(href: string): string {
  // keep what a reader would otherwise decode as an entity or an escape (a
  // backslash at the end would escape the closing parenthesis or bracket)
  let s = href.replace(/&(?=(?:#[xX]?[0-9a-fA-F]+|[A-Za-z][A-Za-z0-9]*);)/g, '&amp;').replace(/\\(?=[!-/:-@[-`{-~]|$)/g, '\\\\');
  if (s === '' || /[\s<>]/.test(s)) return '<' + s.replace(/[<>]/g, '\\$&') + '>';
  let depth = 0;
  let balanced = true;
  for (const ch of s) {
    if (ch === '(') depth++;
    else if (ch === ')' && --depth < 0) balanced = false;
  }
  if (!balanced || depth !== 0) s = s.replace(/[()]/g, '\\$&');
  return s;
}

function writeTitle(title: string | null | undefined): string {
  return title ? ` "${title.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"` : '';
}

// ------------------------------------------------------------------ inline

interface Run {
  text: string;
  marks: DocMark[];
  code: boolean;
}

type Seg = { kind: 'text' | 'code' | 'open' | 'close' | 'link-open' | 'link-close'; s: string; mark?: DocMark };

function codeSpan(text: string): string {
  const runs = new Set((text.match(/`+/g) ?? []).map((r) => r.length));
  let n = 1;
  while (runs.has(n)) n++;
  const fence = '`'.repeat(n);
  let body = text;
  // a reader strips one space on each side when both are there, and a
  // backtick at either end would merge with the fence
  if (/^`|`$/.test(body) || (/^ .*[^ ].* $/.test(body) && body.length > 2)) body = ` ${body} `;
  return fence + body + fence;
}

const DELIM: Record<string, string> = { bold: '**', italic: '*', strike: '~~' };

function toRuns(nodes: DocNode[]): Run[] {
  const runs: Run[] = [];
  for (const n of nodes) {
    if (n.type !== 'text' || !n.text) continue;
    const marks = n.marks ?? [];
    const code = marks.some((m) => m.type === 'code');
    const prev = runs[runs.length - 1];
    const own = code ? [] : marks.filter((m) => m.type in MARK_RANK && m.type !== 'code');
    if (prev && prev.code === code && prev.marks.length === own.length && prev.marks.every((m) => own.some((x) => sameMark(x, m)))) {
      prev.text += n.text;
      continue;
    }
    runs.push({ text: n.text, marks: code ? [] : marks.filter((m) => m.type in MARK_RANK && m.type !== 'code'), code });
  }
  // marks over pure whitespace cannot be written; they survive only where
  // the same mark continues on both sides
  runs.forEach((r, i) => {
    if (r.code || /\S/.test(r.text)) return;
    const prev = runs[i - 1];
    const next = runs[i + 1];
    r.marks = r.marks.filter((m) => prev && next && prev.marks.some((x) => sameMark(x, m)) && next.marks.some((x) => sameMark(x, m)));
  });
  return runs;
}

function lineSegs(runs: Run[]): Seg[] {
  const segs: Seg[] = [];
  const stack: DocMark[] = [];
  const closeSeg = (m: DocMark): Seg =>
    m.type === 'link'
      ? { kind: 'link-close', s: `](${writeDestination(String(m.attrs?.href ?? ''))}${writeTitle(m.attrs?.title as string | null)})`, mark: m }
      : { kind: 'close', s: DELIM[m.type], mark: m };
  const closeTo = (keep: number) => {
    if (stack.length <= keep) return;
    // whitespace at the end of a marked run goes after its closing delimiters
    let trail = '';
    const last = segs[segs.length - 1];
    if (last && last.kind === 'text') {
      const m = /\s+$/.exec(last.s);
      if (m) {
        trail = m[0];
        last.s = last.s.slice(0, -trail.length);
      }
    }
    while (stack.length > keep) segs.push(closeSeg(stack.pop()!));
    if (trail) segs.push({ kind: 'text', s: trail });
  };
  runs.forEach((run, i) => {
    let keep = 0;
    while (keep < stack.length && run.marks.some((m) => sameMark(m, stack[keep]))) keep++;
    closeTo(keep);
    const cont = (m: DocMark) => {
      let n = 0;
      for (let j = i; j < runs.length && runs[j].marks.some((x) => sameMark(x, m)); j++) n++;
      return n;
    };
    const toOpen = run.marks
      .filter((m) => !stack.some((s) => sameMark(s, m)))
      .sort((a, b) => cont(b) - cont(a) || MARK_RANK[a.type] - MARK_RANK[b.type]);
    let text = run.text;
    if (toOpen.length && !run.code) {
      const lead = /^\s+/.exec(text);
      if (lead) {
        segs.push({ kind: 'text', s: lead[0] });
        text = text.slice(lead[0].length);
      }
    }
    for (const m of toOpen) {
      segs.push(m.type === 'link' ? { kind: 'link-open', s: '[', mark: m } : { kind: 'open', s: DELIM[m.type], mark: m });
      stack.push(m);
    }
    if (run.code) segs.push({ kind: 'code', s: codeSpan(text) });
    else if (text) segs.push({ kind: 'text', s: escapeText(text) });
  });
  closeTo(0);
  fixFlanking(segs);
  return segs;
}

const charRef = (ch: string) => `&#${ch.codePointAt(0)};`;

/**
 * An emphasis delimiter run only counts when it is flanked the right way: a
 * run that opens and is followed by punctuation needs whitespace or
 * punctuation before it; a run that closes and follows punctuation needs the
 * same after it. Where a letter sits on the outside instead, that letter is
 * written as a character reference, which a reader takes as punctuation for
 * flanking and decodes back to the letter.
 */
function fixFlanking(all: Seg[]): void {
  // an encoded letter is punctuation for its other neighbour too, so repeat
  // until nothing changes (each letter is encoded at most once)
  for (let pass = 0; pass < 64 && fixFlankingOnce(all); pass++);
}

function fixFlankingOnce(all: Seg[]): boolean {
  let changed = false;
  const segs = all.filter((x) => x.s !== '');
  const delimChar = (x: Seg) => (x.kind === 'open' || x.kind === 'close' ? x.s[0] : null);
  for (let k = 0; k < segs.length; ) {
    const ch = delimChar(segs[k]);
    if (!ch) {
      k++;
      continue;
    }
    let end = k;
    while (end + 1 < segs.length && delimChar(segs[end + 1]) === ch) end++;
    const group = segs.slice(k, end + 1);
    const prev = segs[k - 1];
    const next = segs[end + 1];
    const prevCh = prev ? Array.from(prev.s).pop()! : ' ';
    const nextCh = next ? Array.from(next.s)[0] : ' ';
    const opens = group.some((x) => x.kind === 'open');
    const closes = group.some((x) => x.kind === 'close');
    const plain = (c: string) => !isWs(c) && !isPunct(c);
    if (closes && isPunct(prevCh) && plain(nextCh) && next.kind === 'text') {
      const chars = Array.from(next.s);
      next.s = charRef(chars[0]) + chars.slice(1).join('');
      changed = true;
    }
    if (opens && isPunct(nextCh) && plain(prevCh) && prev.kind === 'text') {
      const chars = Array.from(prev.s);
      prev.s = chars.slice(0, -1).join('') + charRef(chars[chars.length - 1]);
      changed = true;
    }
    k = end + 1;
  }
  return changed;
}

function joinSegs(segs: Seg[]): string {
  let out = '';
  for (const seg of segs) {
    // `!` right before `[` would turn a link into an image
    if (seg.s.startsWith('[') && out.endsWith('!') && !/(^|[^\\])(\\\\)*\\!$/.test(out)) out = out.slice(0, -1) + '\\!';
    out += seg.s;
  }
  return out;
}

/** Inline content as lines (one per hard break). */
export function inlineLines(nodes: DocNode[] | undefined): string[] {
  const lines: DocNode[][] = [[]];
  for (const n of nodes ?? []) {
    if (n.type === 'hardBreak') lines.push([]);
    else lines[lines.length - 1].push(n);
  }
  return lines.map((l) => joinSegs(lineSegs(toRuns(l))));
}

// ------------------------------------------------------------- line starts

/**
 * Escapes what would make a line of text read as block syntax: headings,
 * list markers, rules and underlines, table delimiter rows, and leading or
 * trailing blanks (which a reader drops).
 */
export function protectLine(line: string): string {
  return protectEnd(protectStart(line));
}

function protectStart(line: string): string {
  let s = line;
  if (/^#{1,6}(?=[ \t]|$)/.test(s)) s = '\\' + s;
  else if (/^[-+](?=[ \t]|$)/.test(s) || /^-[- \t]*$/.test(s)) s = '\\' + s;
  else if (/^=+[ \t]*$/.test(s)) s = '\\' + s;
  else {
    const m = /^([0-9]{1,9}|[A-Za-z]{1,16})([.)])(?=[ \t]|$)/.exec(s);
    if (m && readOrderedMarker(m[1])) s = m[1] + '\\' + s.slice(m[1].length);
  }
  if (s.includes('|') && /^\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/.test(s)) s = s.replace(/\|/g, '\\|');
  if (/^[ \t]/.test(s)) s = charRef(s[0]) + s.slice(1);
  return s;
}

/** A line that a line feed ends inside its block: a reader would drop a blank at its end. */
function protectEnd(s: string): string {
  return /[ \t]$/.test(s) ? s.slice(0, -1) + charRef(s[s.length - 1]) : s;
}

/**
 * The last line of a paragraph or heading. Its trailing blanks are written as
 * they are: the reader keeps them there, and the text of a paragraph that is
 * being typed word by word only ever grows at its end. Only a second blank
 * right before the last one is encoded, because two spaces before a line
 * feed are a line-break marker that saving removes.
 */
function protectBlockEnd(s: string): string {
  return /[ \t][ \t]$/.test(s) ? s.slice(0, -2) + charRef(s[s.length - 2]) + s[s.length - 1] : s;
}

// ------------------------------------------------------------------ blocks

interface Ctx {
  /** inside a list item of a list that is itself nested in a list */
  nestedList: boolean;
  /** inside any container: empty paragraphs are written as `&nbsp;` */
  inContainer: boolean;
  inList: boolean;
}

const TOP: Ctx = { nestedList: false, inContainer: false, inList: false };

/**
 * A paragraph's lines joined by line feeds. A line feed next to an empty
 * line would end the paragraph, so such breaks are written as `<br>`.
 */
function paragraphText(n: DocNode): string {
  const lines = inlineLines(n.content);
  let out = '';
  let atLineStart = true;
  lines.forEach((raw, i) => {
    // after a <br>, a line of nothing but blanks would be read as no text at all
    const line = atLineStart ? protectStart(raw) : /^[ \t]+$/.test(raw) ? charRef(raw[0]) + raw.slice(1) : raw;
    out += line;
    if (i === lines.length - 1) return;
    if (raw === '' || lines[i + 1] === '') {
      out += '<br>';
      atLineStart = false;
    } else {
      out = protectEnd(out) + '\n';
      atLineStart = true;
    }
  });
  return protectBlockEnd(out);
}

function headingText(n: DocNode): string {
  // a heading is one line: its line breaks are written as <br>
  let s = inlineLines(n.content).join('<br>');
  if (/(^|[ \t])#+[ \t]*$/.test(s)) s = s.replace(/#(#*[ \t]*)$/, '\\#$1');
  if (/^[ \t]/.test(s)) s = charRef(s[0]) + s.slice(1);
  return protectBlockEnd(s);
}

const indentLines = (s: string, pad: string) =>
  s
    .split('\n')
    .map((l) => (l ? pad + l : l))
    .join('\n');

type ListFamily = 'bullet' | 'ordered';
const familyOf = (n: DocNode): ListFamily | null =>
  n.type === 'bulletList' || n.type === 'taskList' ? 'bullet' : n.type === 'orderedList' ? 'ordered' : null;

/** Writes sibling blocks; lists right after a list of the same kind switch marker so they stay apart. */
function blocks(nodes: DocNode[], ctx: Ctx): string[] {
  const out: string[] = [];
  let prevList: { family: ListFamily; alt: boolean } | null = null;
  nodes.forEach((n, i) => {
    if (isEmptyParagraph(n)) {
      out.push(ctx.inContainer || (i > 0 && isEmptyParagraph(nodes[i - 1])) ? '&nbsp;' : '');
      return;
    }
    const fam = familyOf(n);
    const alt = !!(fam && prevList && prevList.family === fam && !prevList.alt);
    out.push(block(n, ctx, alt));
    prevList = fam ? { family: fam, alt } : null;
  });
  return out;
}

function block(n: DocNode, ctx: Ctx, alt = false): string {
  switch (n.type) {
    case 'paragraph':
      return paragraphText(n);
    case 'heading': {
      const level = Math.min(6, Math.max(1, Number(n.attrs?.level ?? 1)));
      const text = headingText(n);
      return text ? `${'#'.repeat(level)} ${text}` : '';
    }
    case 'bulletList':
    case 'taskList':
    case 'orderedList':
      return list(n, ctx, alt);
    case 'blockquote': {
      const inner = blocks(n.content ?? [], { ...ctx, inContainer: true });
      return inner.map((b) => b.split('\n').map((l) => (l ? `> ${l}` : '>')).join('\n')).join('\n>\n');
    }
    case 'codeBlock': {
      const code = textOf(n);
      let longest = 2;
      for (const m of code.matchAll(/^[ \t]*(`{3,})/gm)) longest = Math.max(longest, m[1].length);
      const fence = '`'.repeat(longest + 1);
      const lang = String(n.attrs?.language ?? '').replace(/[`\s]/g, '');
      return `${fence}${lang}\n${code}\n${fence}`;
    }
    case 'horizontalRule':
      return '---';
    case 'image': {
      const a = n.attrs ?? {};
      return `![${escapeAlt(String(a.alt ?? ''))}](${writeDestination(String(a.src ?? ''))}${writeTitle(a.title as string | null)})`;
    }
    case 'table':
      return table(n);
    default:
      // anything unknown keeps at least its text
      return paragraphText({ type: 'paragraph', content: [{ type: 'text', text: textOf(n) }] });
  }
}

function list(n: DocNode, ctx: Ctx, alt: boolean): string {
  const items = n.content ?? [];
  const task = n.type === 'taskList';
  const ordered = n.type === 'orderedList';
  const start = Math.min(999999999, Math.max(0, Math.floor(Number(n.attrs?.start ?? 1)) || 0));
  const type = (n.attrs?.type ?? null) as OrderedType;
  const bullet = alt ? '*' : '-';
  const delim = alt ? ')' : '.';
  const childCtx: Ctx = { nestedList: ctx.inList, inContainer: true, inList: true };
  return items
    .map((item, i) => {
      const marker = task
        ? `${bullet} [${item.attrs?.checked ? 'x' : ' '}] `
        : ordered
          ? `${writeOrderedMarker(start + i, type === '1' ? null : type)}${delim} `
          : `${bullet} `;
      const pad = ' '.repeat(task ? 2 : marker.length);
      const kids = item.content ?? [];
      const first = kids[0] && kids[0].type === 'paragraph' ? kids[0] : null;
      let head = first ? paragraphText(first) : '';
      // an empty first paragraph is the bare marker only in a top-level item
      // with nothing else in it: anything after a bare marker would not stay
      // inside the item
      if (!head && !task && (ctx.inList || kids.length > 1)) head = '&nbsp;';
      const headLines = head.split('\n');
      let out = head ? marker + headLines[0] : marker.replace(/ $/, task ? ' ' : '');
      for (const l of headLines.slice(1)) out += '\n' + pad + l;
      const rest = first ? kids.slice(1) : kids;
      const written = blocks(rest, childCtx);
      let prevText = head;
      rest.forEach((child, k) => {
        // a paragraph or image (which would continue the text above), a rule
        // (which would underline it), a table and a list that cannot
        // interrupt a paragraph need a blank line first
        // (and a first line of only line breaks reads as an HTML block,
        // which runs on to the next blank line)
        const blank =
          /^(?:<br>)+$/.test(prevText) ||
          (child.type === 'blockquote' && rest[k - 1]?.type === 'blockquote') ||
          child.type === 'paragraph' ||
          child.type === 'image' ||
          child.type === 'horizontalRule' ||
          child.type === 'table' ||
          (child.type === 'orderedList' && Number(child.attrs?.start ?? 1) !== 1);
        const body = child.type === 'table' ? written[k].replace(/^\n+|\n+$/g, '') : written[k];
        out += (blank ? '\n\n' : '\n') + indentLines(body, pad);
        prevText = body;
      });
      return out;
    })
    .join('\n');
}

function cellText(cell: DocNode): string {
  const paras = (cell.content ?? []).map((b) =>
    b.type === 'paragraph' || b.type === 'heading'
      ? inlineLines(b.content).join('\n')
      : escapeText(textOf(b)),
  );
  let s = paras.join('\n');
  s = s.replace(/[ \t]*\n[ \t]*/g, '<br>').replace(/\s+/g, ' ').trim();
  // every pipe that is not already escaped (inline code included) is escaped
  return s.replace(/(^|[^\\])((?:\\\\)*)\|/g, '$1$2\\|').replace(/(^|[^\\])((?:\\\\)*)\|/g, '$1$2\\|');
}

function table(n: DocNode): string {
  const rows = (n.content ?? []).map((r) => r.content ?? []);
  if (!rows.length) return '';
  const cols = Math.max(...rows.map((r) => r.length), 1);
  const texts = rows.map((r) => Array.from({ length: cols }, (_, c) => (r[c] ? cellText(r[c]) : '')));
  const aligns: CellAlign[] = Array.from({ length: cols }, (_, c) => {
    for (const r of rows) {
      const a = r[c]?.attrs?.align;
      if (a === 'left' || a === 'right' || a === 'center') return a;
    }
    return null;
  });
  const hasHeader = rows[0].some((c) => c.type === 'tableHeader');
  const header = hasHeader ? texts[0] : Array.from({ length: cols }, () => '');
  const body = hasHeader ? texts.slice(1) : texts;
  const widths = Array.from({ length: cols }, (_, c) => Math.max(3, header[c].length, ...body.map((r) => r[c].length)));
  const row = (cells: string[]) => `| ${cells.map((t, c) => t.padEnd(widths[c], ' ')).join(' | ')} |`;
  const delim = `| ${widths
    .map((w, c) => {
      const dashes = '-'.repeat(w);
      const a = aligns[c];
      return a === 'left' ? `:${dashes}` : a === 'right' ? `${dashes}:` : a === 'center' ? `:${dashes}:` : dashes;
    })
    .join(' | ')} |`;
  return `\n${row(header)}\n${delim}\n${body.map((r) => row(r) + '\n').join('')}`;
}

/** The canonical text of a document, before normalisation. */
export function serializeDocument(doc: DocNode): string {
  const kids = doc.content ?? [];
  if (kids.every(isEmptyParagraph)) return '';
  return blocks(kids, TOP).join('\n\n');
}

/** The text that is stored for a document. */
export function writeNote(doc: DocNode): string {
  return normalizeSavedMarkdown(serializeDocument(doc));
}

/**
 * One top-level block as `serializeDocument` writes it; `alt` when it is a list
 * right after a list of its own kind (written with the other marker). Lets a
 * caller keep each block's text and rewrite only the blocks that changed.
 */
export function serializeTopBlock(node: DocNode, alt = false): string {
  return isEmptyParagraph(node) ? '' : block(node, TOP, alt);
}
