// HTML of web pages, Keep and Evernote notes as Markdown. Works on a parsed
// tree only (it reads nodes, never renders or runs them): the caller parses
// with an inert parser (a `DOMParser` document has no scripts, no loads and
// no event handlers), and Node tests hand in jsdom's. Links are kept only for
// addresses that cannot run anything.

/** Gives the target of a picture, or null to leave it out. */
export type PictureTarget = (el: Element) => string | null;

const BLOCKS = new Set([
  'en-note', 'p', 'div', 'section', 'article', 'header', 'footer', 'main', 'aside', 'figure',
  'li', 'ul', 'ol', 'table', 'tr', 'pre', 'blockquote', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr',
]);
const SKIP = new Set(['script', 'style', 'head', 'template', 'noscript', 'iframe', 'object', 'embed', 'svg', 'math']);
const SAFE_LINK = /^(?:https?:|mailto:|tel:)/i;

/** Deeper nesting than this is no real page: its content comes through as plain text, without recursing further. */
export const MAX_NESTING = 100;

const TEXT = 3;
const ELEMENT = 1;

const nameOf = (n: Node) => n.nodeName.toLowerCase();
const isElement = (n: Node): n is Element => n.nodeType === ELEMENT;
const isBlock = (n: Node) => isElement(n) && BLOCKS.has(nameOf(n));
const collapse = (s: string) => s.replace(/\s+/g, ' ');

/** Only addresses that open a page, a mail or a call; everything else loses its link and keeps its text. */
export function safeHref(href: string | null): string | null {
  const h = (href ?? '').trim();
  // control characters and blanks inside a scheme are how `java\tscript:` slips past a prefix check
  return h && SAFE_LINK.test(h) && !/[\s\u0000-\u001f]/.test(h.replace(/ /g, '%20')) ? h : null;
}

function wrap(mark: string, inner: string): string {
  const s = inner.trim();
  return s ? mark + s + mark : '';
}

function isCheckbox(n: Node): n is Element {
  return isElement(n) && nameOf(n) === 'input' && (n.getAttribute('type') ?? '').toLowerCase() === 'checkbox';
}

function checked(el: Element): boolean {
  return (el as HTMLInputElement).checked === true || el.hasAttribute('checked');
}

function inline(node: Node, pic: PictureTarget | undefined, skipLists = false, depth = 0): string {
  if (node.nodeType === TEXT) return collapse(node.nodeValue ?? '');
  if (!isElement(node)) return '';
  const name = nameOf(node);
  if (SKIP.has(name)) return '';
  if (depth > MAX_NESTING) return collapse(node.textContent ?? '');
  const inner = () => {
    let s = '';
    for (const c of Array.from(node.childNodes)) {
      if (skipLists && isElement(c) && (nameOf(c) === 'ul' || nameOf(c) === 'ol')) continue;
      if (skipLists && isCheckbox(c)) continue;
      s += inline(c, pic, false, depth + 1);
    }
    return s;
  };
  switch (name) {
    case 'br':
      return '\n';
    case 'strong':
    case 'b':
      return wrap('**', inner());
    case 'em':
    case 'i':
      return wrap('*', inner());
    case 's':
    case 'del':
    case 'strike':
      return wrap('~~', inner());
    case 'code': {
      const raw = node.textContent ?? '';
      return raw ? '`' + raw + '`' : '';
    }
    case 'a': {
      const text = inner().trim();
      const href = safeHref(node.getAttribute('href'));
      return text && href ? `[${text}](${href.replace(/[()\s]/g, encodeURIComponent)})` : text;
    }
    case 'img':
    case 'en-media': {
      const target = pic ? pic(node) : null;
      if (!target) return '';
      const alt = (node.getAttribute('alt') ?? '').replace(/[\[\]\n]/g, ' ');
      return `![${alt}](${target})`;
    }
    case 'en-todo':
      return (node.getAttribute('checked') === 'true' ? '- [x] ' : '- [ ] ') + inner();
    default:
      return inner();
  }
}

function cellText(el: Element, pic: PictureTarget | undefined): string {
  return collapse(inline(el, pic)).replace(/\|/g, '\\|').trim();
}

class Lines {
  out: string[] = [];
  buf = '';
  brk(): void {
    if (this.out.length && this.out[this.out.length - 1] !== '') this.out.push('');
  }
  addText(s: string): void {
    for (const line of s.split('\n')) {
      const l = line.trim();
      if (l) this.out.push(l);
    }
  }
  flush(): void {
    if (this.buf) this.addText(this.buf.replace(/[ \t]*\n[ \t]*/g, '\n'));
    this.buf = '';
  }
}

function listLines(list: Element, indent: string, lines: Lines, pic: PictureTarget | undefined, depth: number): void {
  const ordered = nameOf(list) === 'ol';
  let n = 0;
  for (const li of Array.from(list.children)) {
    if (nameOf(li) !== 'li') continue;
    n++;
    const box = Array.from(li.children).find(isCheckbox);
    const marker = box ? (checked(box) ? '- [x]' : '- [ ]') : ordered ? `${n}.` : '-';
    lines.out.push(`${indent}${marker} ${collapse(inline(li, pic, true)).trim()}`);
    for (const sub of Array.from(li.children)) {
      if (nameOf(sub) !== 'ul' && nameOf(sub) !== 'ol') continue;
      if (depth < MAX_NESTING) listLines(sub, indent + '  ', lines, pic, depth + 1);
      else lines.addText(collapse(sub.textContent ?? ''));
    }
  }
}

function tableLines(table: Element, lines: Lines, pic: PictureTarget | undefined): void {
  const rows = Array.from(table.querySelectorAll('tr')).map((tr) =>
    Array.from(tr.children)
      .filter((c) => nameOf(c) === 'td' || nameOf(c) === 'th')
      .map((c) => cellText(c, pic)),
  );
  if (!rows.length) return;
  const width = Math.max(1, ...rows.map((r) => r.length));
  const row = (cells: string[]) => '| ' + Array.from({ length: width }, (_, i) => cells[i] ?? '').join(' | ') + ' |';
  lines.brk();
  lines.out.push(row(rows[0]));
  lines.out.push(row(Array(width).fill('---')));
  for (const r of rows.slice(1)) lines.out.push(row(r));
  lines.brk();
}

function walk(el: Element, lines: Lines, pic: PictureTarget | undefined, depth: number): void {
  if (depth > MAX_NESTING) {
    lines.buf += collapse(el.textContent ?? '');
    lines.flush();
    return;
  }
  for (const child of Array.from(el.childNodes)) {
    if (!isBlock(child)) {
      lines.buf += inline(child, pic);
      continue;
    }
    lines.flush();
    const c = child as Element;
    const name = nameOf(c);
    if (/^h[1-6]$/.test(name)) {
      lines.brk();
      const text = collapse(inline(c, pic)).trim();
      if (text) lines.out.push('#'.repeat(Number(name[1])) + ' ' + text);
      lines.brk();
    } else if (name === 'ul' || name === 'ol') {
      lines.brk();
      listLines(c, '', lines, pic, depth);
      lines.brk();
    } else if (name === 'li') {
      lines.out.push('- ' + collapse(inline(c, pic, true)).trim());
    } else if (name === 'pre') {
      lines.brk();
      lines.out.push('```', ...(c.textContent ?? '').replace(/\n$/, '').split('\n'), '```');
      lines.brk();
    } else if (name === 'blockquote') {
      const inner = blockMarkdown(c, pic, depth + 1);
      lines.brk();
      if (inner) for (const l of inner.split('\n')) lines.out.push(l ? '> ' + l : '>');
      lines.brk();
    } else if (name === 'hr') {
      lines.brk();
      lines.out.push('---');
      lines.brk();
    } else if (name === 'table') {
      tableLines(c, lines, pic);
    } else if (Array.from(c.childNodes).some(isBlock)) {
      walk(c, lines, pic, depth + 1);
    } else {
      const text = inline(c, pic).trim();
      if (text) {
        if (name === 'p') lines.brk();
        lines.addText(text);
        if (name === 'p') lines.brk();
      }
    }
  }
  lines.flush();
}

function blockMarkdown(el: Element, pic: PictureTarget | undefined, depth: number): string {
  const lines = new Lines();
  walk(el, lines, pic, depth);
  return lines.out.join('\n').replace(/\n{3,}/g, '\n\n').trim();
}

/** Markdown of an element's content. Never follows, loads or runs anything in it. */
export function htmlToMarkdown(el: Element, pic?: PictureTarget): string {
  return blockMarkdown(el, pic, 0);
}
