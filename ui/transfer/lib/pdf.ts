// The PDF of a note as a layout-engine document definition, built from the
// note renderer's HTML (one block per top-level element). Pure: it reads the
// element tree it is given and the pictures already decoded by the caller.

export interface PdfPicture {
  /** A JPEG data URL. */
  url: string;
  width: number;
  height: number;
}

type Run = Record<string, unknown> & { text: string };
type Block = Record<string, unknown>;

const USABLE_WIDTH = 515;
const HEADING_SIZES = [18, 15, 13, 12, 11, 11];

interface RunStyle {
  bold?: boolean;
  italics?: boolean;
  decoration?: string;
  background?: string;
  link?: string;
  color?: string;
}

const isElement = (n: Node): n is Element => n.nodeType === 1;

/** The font that draws emoji: the text font has none of them, and a missing glyph would print as a box. */
export const EMOJI_FONT = 'NotoEmoji';

// A pictograph with its presentation selector, skin tone and joined parts, or a flag's two letters.
const EMOJI = /(?:\p{Extended_Pictographic}(?:\uFE0F|[\u{1F3FB}-\u{1F3FF}])*(?:\u200D\p{Extended_Pictographic}(?:\uFE0F|[\u{1F3FB}-\u{1F3FF}])*)*|[\u{1F1E6}-\u{1F1FF}]{2})/gu;

/** A text run split so that every emoji is set in the emoji font. */
export function textRuns(text: string, style: RunStyle, out: Run[] = []): Run[] {
  let at = 0;
  for (const m of text.matchAll(EMOJI)) {
    if (m.index > at) out.push({ text: text.slice(at, m.index), ...style });
    out.push({ text: m[0], ...style, font: EMOJI_FONT });
    at = m.index + m[0].length;
  }
  if (at < text.length) out.push({ text: text.slice(at), ...style });
  return out;
}

/** The inline runs of an element's content. */
function runs(el: Node, style: RunStyle = {}, out: Run[] = []): Run[] {
  for (const child of Array.from(el.childNodes)) {
    if (child.nodeType === 3) {
      const text = (child.textContent ?? '').replace(/\n/g, '');
      if (text) textRuns(text, style, out);
      continue;
    }
    if (!isElement(child)) continue;
    const tag = child.tagName.toLowerCase();
    if (tag === 'br') out.push({ text: '\n', ...style });
    else if (tag === 'strong' || tag === 'b' || tag === 'th') runs(child, { ...style, bold: true }, out);
    else if (tag === 'em' || tag === 'i') runs(child, { ...style, italics: true }, out);
    else if (tag === 'del' || tag === 's') runs(child, { ...style, decoration: 'lineThrough' }, out);
    else if (tag === 'code') runs(child, { ...style, background: '#eeeeee' }, out);
    else if (tag === 'a') {
      const href = child.getAttribute('href') ?? '#';
      runs(child, href === '#' ? style : { ...style, link: href, color: '#1a56c4' }, out);
    } else if (tag === 'audio') out.push({ text: '[audio]', ...style });
    else if (tag === 'input' || tag === 'ul' || tag === 'ol' || tag === 'img') continue;
    else runs(child, style, out);
  }
  return out;
}

function checkBox(done: boolean): Block {
  const shapes: Block[] = [{ type: 'rect', x: 1, y: 1, w: 9, h: 9, r: 2, lineColor: '#555555', lineWidth: 1 }];
  if (done)
    shapes.push({
      type: 'polyline',
      points: [
        { x: 2.5, y: 5.2 },
        { x: 4.3, y: 7.0 },
        { x: 7.6, y: 3.3 },
      ],
      lineColor: '#17181c',
      lineWidth: 1.3,
    });
  return { canvas: shapes, width: 10, margin: [0, 1.5, 0, 0] };
}

function list(el: Element): Block {
  const items = Array.from(el.children).filter((c) => c.tagName.toLowerCase() === 'li');
  const tasks = items.some((li) => li.classList.contains('task'));
  const out: Block[] = [];
  for (const li of items) {
    const nested = Array.from(li.children).find((c) => /^(ul|ol)$/i.test(c.tagName));
    let item: Block;
    if (li.classList.contains('task')) {
      const done = li.querySelector(':scope > input')?.hasAttribute('checked') ?? false;
      const span = li.querySelector(':scope > span') ?? li;
      const text = runs(span).map((r) => (done ? { ...r, color: '#555555', decoration: 'lineThrough' } : r));
      item = { columns: [checkBox(done), { text, width: '*' }], columnGap: 7 };
    } else {
      item = { text: runs(li) };
    }
    if (nested) {
      const sub = list(nested);
      out.push({ stack: [item, tasks ? { ...sub, margin: [17, 0, 0, 0] } : sub] });
    } else out.push(item);
  }
  if (tasks) return { stack: out };
  return el.tagName.toLowerCase() === 'ol' ? { ol: out } : { ul: out };
}

/**
 * The document definition: A4, Roboto, the title, then one block per
 * top-level element. `pictures` maps an image's `src` to its decoded JPEG;
 * a picture missing from it is left out.
 */
export function pdfDefinition(title: string, body: Element, pictures: ReadonlyMap<string, PdfPicture>): Record<string, unknown> {
  const content: Block[] = [{ text: textRuns(title, {}), fontSize: 20, bold: true, margin: [0, 0, 0, 12] }];
  for (const el of Array.from(body.children)) {
    const tag = el.tagName.toLowerCase();
    const h = tag.match(/^h([1-6])$/);
    if (h) content.push({ text: runs(el), bold: true, fontSize: HEADING_SIZES[Number(h[1]) - 1], margin: [0, 8, 0, 4] });
    else if (tag === 'ul' || tag === 'ol') content.push({ ...list(el), margin: [0, 0, 0, 8] });
    else if (tag === 'blockquote') content.push({ text: runs(el), color: '#555555', italics: true, margin: [14, 0, 0, 8] });
    else if (tag === 'pre')
      content.push({
        table: { widths: ['*'], body: [[{ text: textRuns(el.textContent ?? '', {}), fontSize: 9.5, preserveLeadingSpaces: true, fillColor: '#f2f2f2' }]] },
        layout: 'noBorders',
        margin: [0, 0, 0, 8],
      });
    else if (tag === 'hr') content.push({ canvas: [{ type: 'line', x1: 0, y1: 0, x2: USABLE_WIDTH, y2: 0, lineWidth: 0.5, lineColor: '#999999' }], margin: [0, 6, 0, 10] });
    else if (tag === 'table') {
      const rows = Array.from(el.querySelectorAll('tr')).map((tr) => Array.from(tr.children).map((cell) => ({ text: runs(cell) })));
      if (rows.length) content.push({ table: { headerRows: 1, body: rows }, margin: [0, 0, 0, 8] });
    } else {
      const text = runs(el);
      if (text.some((r) => r.text.trim())) content.push({ text, margin: [0, 0, 0, 7] });
      for (const img of Array.from(el.querySelectorAll('img'))) {
        const pic = pictures.get(img.getAttribute('src') ?? '');
        if (pic) content.push({ image: pic.url, fit: [Math.min(USABLE_WIDTH, pic.width * 0.75), 700], margin: [0, 4, 0, 8] });
      }
    }
  }
  return {
    pageSize: 'A4',
    pageMargins: [40, 44, 40, 44],
    info: { title },
    defaultStyle: { font: 'Roboto', fontSize: 11, lineHeight: 1.25 },
    content,
  };
}
