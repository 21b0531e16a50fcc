import { normalizeLineEnds, unescapeMarkdown } from '../../format';
import { writeZip, type ZipInput } from './zip';

// Word documents from note text. The mapping is line by line and all
// formatting is direct (no style, numbering or settings parts), so the
// package is small and every reader shows the same thing.

export const DOCX_MIME = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

export interface DocxPicture {
  data: Uint8Array;
  ext: 'png' | 'jpeg';
  width: number;
  height: number;
}

const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const NS_W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const NS_R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const NS_WP = 'http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing';
const REL_TYPES = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const EMU_PER_PX = 9525;
/** The page's text width in EMU: A4 less both margins. */
const TEXT_WIDTH_EMU = 6120130;
const HEADING_SIZES = [40, 32, 28, 26, 24, 24];

/**
 * Characters XML 1.0 does not allow at all (controls other than tab, LF and
 * CR, lone surrogates, U+FFFE and U+FFFF). Escaping cannot carry them: Word
 * and LibreOffice refuse the whole document, so they are left out.
 */
const NOT_XML = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

export function xmlText(s: string): string {
  return s.replace(NOT_XML, '').replace(/[&<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : '&gt;'));
}

interface RunProps {
  bold?: boolean;
  italic?: boolean;
  strike?: boolean;
  code?: boolean;
  size?: number;
}

function run(text: string, p: RunProps): string {
  if (!text) return '';
  let props = '';
  if (p.code) props += '<w:rFonts w:ascii="Consolas" w:hAnsi="Consolas" w:cs="Consolas"/>';
  if (p.bold) props += '<w:b/>';
  if (p.italic) props += '<w:i/>';
  if (p.strike) props += '<w:strike/>';
  if (p.size) props += `<w:sz w:val="${p.size}"/>`;
  // A tab inside w:t is white space to Word; the tab element is a real tab.
  const body = text
    .split('\t')
    .map((piece) => (piece ? `<w:t xml:space="preserve">${xmlText(piece)}</w:t>` : ''))
    .join('<w:tab/>');
  return `<w:r>${props ? `<w:rPr>${props}</w:rPr>` : ''}${body}</w:r>`;
}

function paragraph(runs: string, indent?: { left: number; hanging?: number }, extraProps = ''): string {
  let props = extraProps;
  if (indent) props += `<w:ind w:left="${indent.left}"${indent.hanging ? ` w:hanging="${indent.hanging}"` : ''}/>`;
  return `<w:p>${props ? `<w:pPr>${props}</w:pPr>` : ''}${runs}</w:p>`;
}

const MEDIA_RE = /!\[[^\]\n]*\]\(tv:([A-Za-z0-9_-]+)(?:[ \t]+"[^"\n]*")?\)/g;
const TOKEN_RE = /(\*\*[^*]+\*\*|~~[^~]+~~|`[^`]+`|\*(?![\s*])[^*]+\*)/;

class Writer {
  private drawings = 0;
  private readonly order: string[];

  constructor(private readonly pictures: ReadonlyMap<string, DocxPicture>) {
    this.order = [...pictures.keys()];
  }

  inline(text: string, base: RunProps): string {
    let out = '';
    let last = 0;
    for (const m of text.matchAll(MEDIA_RE)) {
      out += this.textRuns(text.slice(last, m.index), base) + this.picture(m[1]);
      last = m.index + m[0].length;
    }
    return out + this.textRuns(text.slice(last), base);
  }

  private textRuns(text: string, base: RunProps): string {
    if (!text) return '';
    const plain = text
      .replace(/\[\[([^\]\n]+)\]\]/g, '$1')
      .replace(/\[([^\]\n]*)\]\(([^\s()]+)\)/g, '$1 ($2)');
    let out = '';
    for (const piece of plain.split(TOKEN_RE)) {
      if (!piece) continue;
      if (piece.startsWith('**') && piece.length > 4 && piece.endsWith('**')) out += run(unescapeMarkdown(piece.slice(2, -2)), { ...base, bold: true });
      else if (piece.startsWith('~~') && piece.length > 4 && piece.endsWith('~~')) out += run(unescapeMarkdown(piece.slice(2, -2)), { ...base, strike: true });
      else if (piece.startsWith('`') && piece.length > 2 && piece.endsWith('`')) out += run(piece.slice(1, -1), { ...base, code: true });
      else if (piece.startsWith('*') && piece.length > 2 && piece.endsWith('*')) out += run(unescapeMarkdown(piece.slice(1, -1)), { ...base, italic: true });
      else out += run(unescapeMarkdown(piece), base);
    }
    return out;
  }

  private picture(id: string): string {
    const pic = this.pictures.get(id);
    if (!pic) return '';
    const k = this.order.indexOf(id) + 1;
    const n = ++this.drawings;
    let cx = pic.width * EMU_PER_PX;
    let cy = pic.height * EMU_PER_PX;
    if (cx > TEXT_WIDTH_EMU) {
      cy = (cy * TEXT_WIDTH_EMU) / cx;
      cx = TEXT_WIDTH_EMU;
    }
    cx = Math.round(cx);
    cy = Math.round(cy);
    return (
      `<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent cx="${cx}" cy="${cy}"/>` +
      `<wp:docPr id="${n}" name="Picture ${n}"/>` +
      '<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">' +
      '<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture">' +
      `<pic:nvPicPr><pic:cNvPr id="${n}" name="image${n}"/><pic:cNvPicPr/></pic:nvPicPr>` +
      `<pic:blipFill><a:blip r:embed="rIdImg${k}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>` +
      `<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="${cx}" cy="${cy}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>` +
      '</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>'
    );
  }

  table(rows: string[]): string {
    const cells = rows.map(splitRow);
    const cols = Math.max(1, ...cells.map((c) => c.length));
    const border = (side: string) => `<w:${side} w:val="single" w:sz="4" w:space="0" w:color="999999"/>`;
    let out =
      '<w:tbl><w:tblPr><w:tblW w:w="5000" w:type="pct"/><w:tblBorders>' +
      ['top', 'left', 'bottom', 'right', 'insideH', 'insideV'].map(border).join('') +
      '</w:tblBorders></w:tblPr><w:tblGrid>' +
      '<w:gridCol/>'.repeat(cols) +
      '</w:tblGrid>';
    cells.forEach((row, r) => {
      out += '<w:tr>';
      for (let c = 0; c < cols; c++) out += `<w:tc>${paragraph(this.inline(row[c] ?? '', r === 0 ? { bold: true } : {}))}</w:tc>`;
      out += '</w:tr>';
    });
    return out + '</w:tbl>';
  }
}

/** A table row's cells: outer pipes dropped, split at every pipe not escaped. */
function splitRow(line: string): string[] {
  let s = line.trim();
  if (s.startsWith('|')) s = s.slice(1);
  if (s.endsWith('|') && !s.endsWith('\\|')) s = s.slice(0, -1);
  return s.split(/(?<!\\)\|/).map((c) => c.trim());
}

const isSeparator = (line: string | undefined): boolean => !!line && line.startsWith('|') && /^[\s:|-]*$/.test(line) && line.includes('---');
const RULE_RE = /^\s*(?:-{3,}|\*{3,}|_{3,})\s*$/;
const HEADING_RE = /^(#{1,6})\s+(.*)$/;
const TASK_RE = /^(\s*)[-*+]\s+\[([ xX])\]\s+(.*)$/;
const BULLET_RE = /^(\s*)[-*+]\s+(.*)$/;
const NUMBER_RE = /^(\s*)(\d+)\.\s+(.*)$/;
const QUOTE_RE = /^>\s?(.*)$/;

const listIndent = (lead: string) => ({ left: 720 + Math.floor(lead.length / 2) * 360, hanging: 360 });

function body(title: string, markdown: string, w: Writer): string {
  const blocks: string[] = [];
  if (title.trim()) blocks.push(paragraph(run(title.trim(), { bold: true, size: 40 })));
  const lines = normalizeLineEnds(markdown).split('\n');
  let code = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (line.startsWith('```')) {
      code = !code;
      continue;
    }
    if (code) {
      blocks.push(paragraph(run(line, { code: true })));
      continue;
    }
    if (!line.trim()) {
      blocks.push('<w:p/>');
      continue;
    }
    if (line.startsWith('|') && isSeparator(lines[i + 1])) {
      const rows = [line];
      let j = i + 2;
      while (j < lines.length && lines[j].startsWith('|')) rows.push(lines[j++]);
      blocks.push(w.table(rows), '<w:p/>');
      i = j - 1;
      continue;
    }
    if (RULE_RE.test(line)) {
      blocks.push(paragraph('', undefined, '<w:pBdr><w:bottom w:val="single" w:sz="6" w:space="1" w:color="999999"/></w:pBdr>'));
      continue;
    }
    let m: RegExpMatchArray | null;
    if ((m = line.match(HEADING_RE))) {
      blocks.push(paragraph(w.inline(m[2], { bold: true, size: HEADING_SIZES[m[1].length - 1] })));
    } else if ((m = line.match(TASK_RE))) {
      blocks.push(paragraph(run(m[2] === ' ' ? '☐\t' : '☑\t', {}) + w.inline(m[3], {}), listIndent(m[1])));
    } else if ((m = line.match(BULLET_RE))) {
      blocks.push(paragraph(run('•\t', {}) + w.inline(m[2], {}), listIndent(m[1])));
    } else if ((m = line.match(NUMBER_RE))) {
      blocks.push(paragraph(run(`${m[2]}.\t`, {}) + w.inline(m[3], {}), listIndent(m[1])));
    } else if ((m = line.match(QUOTE_RE))) {
      blocks.push(paragraph(w.inline(m[1], { italic: true }), { left: 720 }));
    } else {
      blocks.push(paragraph(w.inline(line, {})));
    }
  }
  return blocks.join('');
}

const enc = new TextEncoder();

/** A Word document of a note's title and text; pictures are keyed by the media ids the text references. */
export function writeDocx(title: string, markdown: string, date: number | Date, pictures: ReadonlyMap<string, DocxPicture> = new Map()): Uint8Array {
  const w = new Writer(pictures);
  const document =
    XML_HEAD +
    `<w:document xmlns:w="${NS_W}" xmlns:r="${NS_R}" xmlns:wp="${NS_WP}"><w:body>` +
    body(title, markdown, w) +
    '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr>' +
    '</w:body></w:document>';
  const types =
    XML_HEAD +
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="xml" ContentType="application/xml"/>' +
    '<Default Extension="png" ContentType="image/png"/>' +
    '<Default Extension="jpeg" ContentType="image/jpeg"/>' +
    '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>' +
    '</Types>';
  const rels =
    XML_HEAD +
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    `<Relationship Id="rId1" Type="${REL_TYPES}/officeDocument" Target="word/document.xml"/>` +
    '</Relationships>';
  const entries: ZipInput[] = [
    { name: '[Content_Types].xml', data: enc.encode(types), date },
    { name: '_rels/.rels', data: enc.encode(rels), date },
    { name: 'word/document.xml', data: enc.encode(document), date },
  ];
  const pics = [...pictures.values()];
  pics.forEach((p, i) => entries.push({ name: `word/media/image${i + 1}.${p.ext}`, data: p.data, date }));
  if (pics.length) {
    const docRels =
      XML_HEAD +
      '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
      pics.map((p, i) => `<Relationship Id="rIdImg${i + 1}" Type="${REL_TYPES}/image" Target="media/image${i + 1}.${p.ext}"/>`).join('') +
      '</Relationships>';
    entries.push({ name: 'word/_rels/document.xml.rels', data: enc.encode(docRels), date });
  }
  return writeZip(entries);
}
