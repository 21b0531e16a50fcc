import { Schema, type DOMOutputSpec, type MarkSpec, type NodeSpec } from 'prosemirror-model';

// The document model of the note editor. Every node and mark maps to exactly
// one construct of the stored Markdown, so what the editor can hold is what
// the note text can say; anything else (underline, colours, footnotes) has
// no place here and is dropped when pasted.

/** Addresses a link may carry or open. Everything else stays plain text. */
export function safeHref(href: string | null | undefined): string | null {
  if (href == null) return null;
  const s = String(href).trim();
  if (!s) return null;
  if (/^(https?:|mailto:|tel:)/i.test(s)) return s;
  return null;
}

/** A picture source the editor may show: a media reference, `missing`, or an ordinary web/data image. */
export function safeImageSrc(src: string | null | undefined): string | null {
  if (src == null) return null;
  const s = String(src).trim();
  if (/^tv:[A-Za-z0-9_-]+$/.test(s) || s === 'missing') return s;
  if (/^https?:/i.test(s)) return s;
  if (/^data:image\/(png|jpeg|webp|gif);base64,/i.test(s)) return s;
  if (/^data:audio\/(webm|ogg|mp4);base64,/i.test(s)) return s;
  // relative paths of imported notes are kept as written
  if (!/^[a-z][a-z0-9+.-]*:/i.test(s)) return s;
  return null;
}

const cellAttrs = {
  colspan: { default: 1 },
  rowspan: { default: 1 },
  colwidth: { default: null },
  align: { default: null },
};

function cellAttrsFromDom(dom: HTMLElement): Record<string, unknown> {
  const widthAttr = dom.getAttribute('data-colwidth');
  const widths = widthAttr && /^\d+(,\d+)*$/.test(widthAttr) ? widthAttr.split(',').map((s) => Number(s)) : null;
  const colspan = Number(dom.getAttribute('colspan') || 1) || 1;
  const rowspan = Number(dom.getAttribute('rowspan') || 1) || 1;
  const a = (dom.getAttribute('align') || dom.style?.textAlign || '').toLowerCase();
  const align = a === 'left' || a === 'right' || a === 'center' ? a : null;
  return { colspan, rowspan, colwidth: widths && widths.length === colspan ? widths : null, align };
}

function cellAttrsToDom(attrs: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {};
  if (attrs.colspan !== 1) out.colspan = String(attrs.colspan);
  if (attrs.rowspan !== 1) out.rowspan = String(attrs.rowspan);
  if (attrs.align) out.style = `text-align: ${String(attrs.align)}`;
  return out;
}

const orderedTypes = new Set(['a', 'A', 'i', 'I', '1']);

export const nodes: Record<string, NodeSpec> = {
  doc: { content: 'block+' },
  paragraph: {
    group: 'block',
    content: 'inline*',
    parseDOM: [{ tag: 'p' }],
    toDOM: (): DOMOutputSpec => ['p', 0],
  },
  text: { group: 'inline' },
  hardBreak: {
    group: 'inline',
    inline: true,
    selectable: false,
    parseDOM: [{ tag: 'br' }],
    toDOM: (): DOMOutputSpec => ['br'],
  },
  heading: {
    group: 'block',
    content: 'inline*',
    attrs: { level: { default: 1 } },
    defining: true,
    parseDOM: [1, 2, 3, 4, 5, 6].map((level) => ({ tag: `h${level}`, attrs: { level } })),
    toDOM: (node): DOMOutputSpec => [`h${node.attrs.level as number}`, 0],
  },
  blockquote: {
    group: 'block',
    content: 'block+',
    defining: true,
    parseDOM: [{ tag: 'blockquote' }],
    toDOM: (): DOMOutputSpec => ['blockquote', 0],
  },
  codeBlock: {
    group: 'block',
    content: 'text*',
    marks: '',
    code: true,
    defining: true,
    attrs: { language: { default: null } },
    parseDOM: [
      {
        tag: 'pre',
        preserveWhitespace: 'full',
        getAttrs: (dom) => {
          const el = dom as HTMLElement;
          const code = el.querySelector('code');
          const cls = (code?.getAttribute('class') || el.getAttribute('class') || '').match(/(?:^|\s)language-([\w+#.-]+)/);
          return { language: cls ? cls[1] : null };
        },
      },
    ],
    toDOM: (node): DOMOutputSpec => [
      'pre',
      ['code', node.attrs.language ? { class: `language-${String(node.attrs.language)}` } : {}, 0],
    ],
  },
  horizontalRule: {
    group: 'block',
    parseDOM: [{ tag: 'hr' }],
    toDOM: (): DOMOutputSpec => ['hr'],
  },
  bulletList: {
    group: 'block list',
    content: 'listItem+',
    parseDOM: [{ tag: 'ul', getAttrs: (dom) => ((dom as HTMLElement).hasAttribute('data-type') ? false : null) }],
    toDOM: (): DOMOutputSpec => ['ul', 0],
  },
  orderedList: {
    group: 'block list',
    content: 'listItem+',
    attrs: { start: { default: 1 }, type: { default: null } },
    parseDOM: [
      {
        tag: 'ol',
        getAttrs: (dom) => {
          const el = dom as HTMLElement;
          const start = el.hasAttribute('start') ? Number(el.getAttribute('start')) : 1;
          const type = el.getAttribute('type');
          return { start: Number.isFinite(start) ? start : 1, type: type && orderedTypes.has(type) ? type : null };
        },
      },
    ],
    toDOM: (node): DOMOutputSpec => {
      const attrs: Record<string, string> = {};
      if (node.attrs.start !== 1) attrs.start = String(node.attrs.start);
      if (node.attrs.type) attrs.type = String(node.attrs.type);
      return ['ol', attrs, 0];
    },
  },
  listItem: {
    content: 'paragraph block*',
    defining: true,
    parseDOM: [{ tag: 'li', getAttrs: (dom) => ((dom as HTMLElement).getAttribute('data-type') === 'taskItem' ? false : null) }],
    toDOM: (): DOMOutputSpec => ['li', 0],
  },
  taskList: {
    group: 'block list',
    content: 'taskItem+',
    parseDOM: [{ tag: 'ul[data-type="taskList"]', priority: 60 }],
    toDOM: (): DOMOutputSpec => ['ul', { 'data-type': 'taskList' }, 0],
  },
  taskItem: {
    content: 'paragraph block*',
    defining: true,
    attrs: { checked: { default: false } },
    parseDOM: [
      {
        tag: 'li[data-type="taskItem"]',
        priority: 60,
        getAttrs: (dom) => ({ checked: (dom as HTMLElement).getAttribute('data-checked') === 'true' }),
      },
      {
        // a list item led by a checkbox, as other apps and browsers copy it
        tag: 'li',
        priority: 55,
        getAttrs: (dom) => {
          const el = dom as HTMLElement;
          const box = el.querySelector(':scope > input[type="checkbox"], :scope > p > input[type="checkbox"], :scope > label > input[type="checkbox"]');
          if (!box) return false;
          return { checked: (box as HTMLInputElement).hasAttribute('checked') };
        },
      },
    ],
    toDOM: (node): DOMOutputSpec => [
      'li',
      { 'data-type': 'taskItem', 'data-checked': node.attrs.checked ? 'true' : 'false' },
      ['label', { contenteditable: 'false' }, ['input', node.attrs.checked ? { type: 'checkbox', checked: 'checked' } : { type: 'checkbox' }]],
      ['div', 0],
    ],
  },
  image: {
    group: 'block',
    draggable: true,
    attrs: {
      src: { default: null },
      alt: { default: null },
      title: { default: null },
      width: { default: null },
      height: { default: null },
    },
    parseDOM: [
      {
        tag: 'img[src]',
        getAttrs: (dom) => {
          const el = dom as HTMLElement;
          const src = safeImageSrc(el.getAttribute('src'));
          // pasted data: pictures are not taken in as text (files go through the media path),
          // and a relative address would point into the application itself
          if (!src || !/^(https?:|tv:|missing$)/i.test(src)) return false;
          return {
            src,
            alt: el.getAttribute('alt'),
            title: el.getAttribute('title'),
            width: el.getAttribute('width'),
            height: el.getAttribute('height'),
          };
        },
      },
    ],
    toDOM: (node): DOMOutputSpec => {
      const a = node.attrs;
      const src = typeof a.src === 'string' && !a.src.startsWith('tv:') && a.src !== 'missing' ? a.src : '';
      const attrs: Record<string, string> = { src, 'data-src': String(a.src ?? '') };
      if (a.alt != null) attrs.alt = String(a.alt);
      if (a.title != null) attrs.title = String(a.title);
      return ['img', attrs];
    },
  },
  table: {
    group: 'block',
    content: 'tableRow+',
    tableRole: 'table',
    isolating: true,
    parseDOM: [{ tag: 'table' }],
    toDOM: (): DOMOutputSpec => ['table', ['tbody', 0]],
  },
  tableRow: {
    content: '(tableCell | tableHeader)*',
    tableRole: 'row',
    parseDOM: [{ tag: 'tr' }],
    toDOM: (): DOMOutputSpec => ['tr', 0],
  },
  tableCell: {
    content: 'block+',
    attrs: cellAttrs,
    tableRole: 'cell',
    isolating: true,
    parseDOM: [{ tag: 'td', getAttrs: (dom) => cellAttrsFromDom(dom as HTMLElement) }],
    toDOM: (node): DOMOutputSpec => ['td', cellAttrsToDom(node.attrs), 0],
  },
  tableHeader: {
    content: 'block+',
    attrs: cellAttrs,
    tableRole: 'header_cell',
    isolating: true,
    parseDOM: [{ tag: 'th', getAttrs: (dom) => cellAttrsFromDom(dom as HTMLElement) }],
    toDOM: (node): DOMOutputSpec => ['th', cellAttrsToDom(node.attrs), 0],
  },
};

export const marks: Record<string, MarkSpec> = {
  // order = nesting order when several marks cover one run: link outermost
  link: {
    attrs: {
      href: { default: null },
      target: { default: '_blank' },
      rel: { default: 'noopener noreferrer nofollow' },
      class: { default: null },
      title: { default: null },
    },
    inclusive: true,
    parseDOM: [
      {
        tag: 'a[href]',
        getAttrs: (dom) => {
          const href = safeHref((dom as HTMLElement).getAttribute('href'));
          if (!href) return false;
          return { href, title: (dom as HTMLElement).getAttribute('title') };
        },
      },
    ],
    toDOM: (mark): DOMOutputSpec => {
      const href = safeHref(mark.attrs.href as string) ?? '';
      const attrs: Record<string, string> = { href, target: '_blank', rel: 'noopener noreferrer nofollow' };
      if (mark.attrs.title) attrs.title = String(mark.attrs.title);
      return ['a', attrs, 0];
    },
  },
  bold: {
    parseDOM: [
      { tag: 'strong' },
      { tag: 'b', getAttrs: (node) => ((node as HTMLElement).style.fontWeight !== 'normal' && null) },
      { style: 'font-weight=400', clearMark: (m) => m.type.name === 'bold' },
      { style: 'font-weight', getAttrs: (value) => /^(bold(er)?|[5-9]\d{2,})$/.test(value as string) && null },
    ],
    toDOM: (): DOMOutputSpec => ['strong', 0],
  },
  italic: {
    parseDOM: [{ tag: 'i' }, { tag: 'em' }, { style: 'font-style=italic' }, { style: 'font-style=normal', clearMark: (m) => m.type.name === 'italic' }],
    toDOM: (): DOMOutputSpec => ['em', 0],
  },
  strike: {
    parseDOM: [{ tag: 's' }, { tag: 'del' }, { tag: 'strike' }, { style: 'text-decoration=line-through' }, { style: 'text-decoration-line=line-through' }],
    toDOM: (): DOMOutputSpec => ['s', 0],
  },
  code: {
    excludes: '_',
    code: true,
    parseDOM: [{ tag: 'code' }],
    toDOM: (): DOMOutputSpec => ['code', 0],
  },
};

export const schema = new Schema({ nodes, marks });
export type EditorSchema = typeof schema;
