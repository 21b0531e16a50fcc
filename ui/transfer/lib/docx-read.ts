import { TransferError } from './errors';
import { readZipEntry } from './zip';

// Word documents back to Markdown: the paragraphs' text with bold and italic,
// headings from their styles, numbered or bulleted paragraphs as list items.
// Pictures and tables as such are not read. The document part is parsed by
// the small XML reader below, which needs no DOM, so Node and workers can run
// it too.

interface XmlElement {
  /** Local name (without prefix). */
  name: string;
  /** Namespace URI, resolved from the declarations in scope. */
  ns: string;
  attrs: Map<string, string>;
  children: (XmlElement | string)[];
}

const ENTITIES: Record<string, string> = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

function decodeEntities(s: string): string {
  if (s.indexOf('&') < 0) return s;
  return s.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-z]+);/g, (m, e: string) => {
    if (e[0] === '#') {
      const code = e[1] === 'x' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
      return code <= 0x10ffff ? String.fromCodePoint(code) : m;
    }
    return ENTITIES[e] ?? m;
  });
}

const TAG_RE = /<(\/?)([A-Za-z_][\w.:-]*)((?:\s+[\w.:-]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>|<!--[\s\S]*?-->|<\?[\s\S]*?\?>|<!\[CDATA\[([\s\S]*?)\]\]>|<![^>]*>/g;
const ATTR_RE = /([\w.:-]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;

/** Parses well-formed XML into elements with resolved namespaces; fails on mismatched tags. */
export function parseXml(xml: string): XmlElement {
  const root: XmlElement = { name: '#root', ns: '', attrs: new Map(), children: [] };
  const stack: { el: XmlElement; qname: string; scope: Map<string, string> }[] = [{ el: root, qname: '', scope: new Map([['xml', 'http://www.w3.org/XML/1998/namespace']]) }];
  let last = 0;
  const fail = () => new TransferError('Документ пошкоджений: його XML не читається');
  for (const m of xml.matchAll(TAG_RE)) {
    const top = stack[stack.length - 1];
    if (m.index > last) top.el.children.push(decodeEntities(xml.slice(last, m.index)));
    last = m.index + m[0].length;
    if (m[5] !== undefined) {
      top.el.children.push(m[5]);
      continue;
    }
    const qname = m[2];
    if (!qname) continue;
    if (m[1]) {
      if (top.qname !== qname || stack.length === 1) throw fail();
      stack.pop();
      continue;
    }
    const scope = new Map(top.scope);
    const attrs = new Map<string, string>();
    for (const a of m[3].matchAll(ATTR_RE)) {
      const value = decodeEntities(a[2] ?? a[3] ?? '');
      if (a[1] === 'xmlns') scope.set('', value);
      else if (a[1].startsWith('xmlns:')) scope.set(a[1].slice(6), value);
      else attrs.set(a[1], value);
    }
    const colon = qname.indexOf(':');
    const prefix = colon < 0 ? '' : qname.slice(0, colon);
    const el: XmlElement = { name: colon < 0 ? qname : qname.slice(colon + 1), ns: scope.get(prefix) ?? '', attrs, children: [] };
    top.el.children.push(el);
    if (!m[4]) stack.push({ el, qname, scope });
  }
  if (stack.length !== 1) throw fail();
  return root;
}

const W_NS = new Set(['http://schemas.openxmlformats.org/wordprocessingml/2006/main', 'http://purl.oclc.org/ooxml/wordprocessingml/main']);
const isW = (x: XmlElement | string, name?: string): x is XmlElement => typeof x !== 'string' && W_NS.has(x.ns) && (!name || x.name === name);

/** An attribute of a WordprocessingML element, whatever its prefix. */
function wAttr(el: XmlElement, local: string): string | undefined {
  for (const [k, v] of el.attrs) if (k === local || k.endsWith(':' + local)) return v;
  return undefined;
}

function childW(el: XmlElement, name: string): XmlElement | undefined {
  return el.children.find((c): c is XmlElement => isW(c, name));
}

function flagOn(props: XmlElement | undefined, name: string): boolean {
  const el = props && childW(props, name);
  if (!el) return false;
  const v = wAttr(el, 'val');
  return v !== '0' && v !== 'false';
}

interface Piece {
  text: string;
  bold: boolean;
  italic: boolean;
}

/** The runs of a paragraph, in order, without descending into nested paragraphs. */
function runsOf(el: XmlElement, out: XmlElement[] = []): XmlElement[] {
  for (const c of el.children) {
    if (typeof c === 'string') continue;
    if (isW(c, 'r')) out.push(c);
    else if (!isW(c, 'p')) runsOf(c, out);
  }
  return out;
}

function runText(r: XmlElement): string {
  let s = '';
  for (const c of r.children) {
    if (typeof c === 'string' || !isW(c)) continue;
    if (c.name === 't') s += c.children.filter((x): x is string => typeof x === 'string').join('');
    else if (c.name === 'tab') s += '\t';
    else if (c.name === 'br' || c.name === 'cr') s += '\n';
  }
  return s;
}

function paragraphText(p: XmlElement): string {
  const pieces: Piece[] = [];
  for (const r of runsOf(p)) {
    const text = runText(r);
    if (!text) continue;
    const props = childW(r, 'rPr');
    const piece = { text, bold: flagOn(props, 'b'), italic: flagOn(props, 'i') };
    const prev = pieces[pieces.length - 1];
    if (prev && prev.bold === piece.bold && prev.italic === piece.italic) prev.text += text;
    else pieces.push(piece);
  }
  return pieces
    .map(({ text, bold, italic }) => {
      const inner = text.trim();
      if (!(bold || italic) || !inner) return text;
      const open = (bold ? '**' : '') + (italic ? '*' : '');
      const close = (italic ? '*' : '') + (bold ? '**' : '');
      return text.replace(inner, open + inner + close);
    })
    .join('');
}

function paragraphsOf(el: XmlElement, out: XmlElement[] = []): XmlElement[] {
  for (const c of el.children) {
    if (typeof c === 'string') continue;
    if (isW(c, 'p')) out.push(c);
    paragraphsOf(c, out);
  }
  return out;
}

/** Markdown of a document's `word/document.xml`. */
export function docxXmlToMarkdown(xml: string): string {
  const lines: { text: string; item: boolean }[] = [];
  for (const p of paragraphsOf(parseXml(xml))) {
    const text = paragraphText(p).replace(/\s+$/, '');
    if (!text) continue;
    const props = childW(p, 'pPr');
    const styleEl = props && childW(props, 'pStyle');
    const style = (styleEl && wAttr(styleEl, 'val')) ?? '';
    const heading = style.match(/^(?:heading|заголовок)\s*(\d)$/i);
    if (heading) lines.push({ text: '#'.repeat(Math.min(6, Number(heading[1]))) + ' ' + text.replace(/\*/g, ''), item: false });
    else if (/^title$/i.test(style)) lines.push({ text: '# ' + text.replace(/\*/g, ''), item: false });
    else if (props && childW(props, 'numPr')) lines.push({ text: '- ' + text, item: true });
    else lines.push({ text, item: false });
  }
  return lines.map((l, i) => (i === 0 ? '' : l.item && lines[i - 1].item ? '\n' : '\n\n') + l.text).join('');
}

/** Markdown of a Word document's paragraphs; `name` is the file's name, for the failure text. */
export function readDocx(bytes: Uint8Array, name: string): string {
  const part = readZipEntry(bytes, 'word/document.xml');
  if (!part) throw new TransferError('«{name}» не схожий на документ Word (.docx)', { name });
  return docxXmlToMarkdown(new TextDecoder('utf-8').decode(part));
}
