// The note renderer: note text → HTML for printing, the shared-note page and
// the changelogs. Every piece of markup is generated here from escaped text;
// whatever a rule generates is set aside behind a placeholder, so no later
// rule can see or rewrite it (no emphasis or address inside an attribute).
import { splitTableRow } from './plain';
import { CHAR_REF_SOURCE, decodeCharRef, normalizeLineEnds } from './text';

export interface RenderOptions {
  /**
   * A second line of defence run over the finished HTML (an allow-list
   * sanitiser; see `createNoteSanitizer`). The output is safe without it.
   */
  sanitize?: (html: string) => string;
}

const HTML_ESC: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const escapeHtml = (s: string): string => s.replace(/[&<>"']/g, (c) => HTML_ESC[c]);

// ---------------------------------------------------------------- inline

interface Frag {
  html: string;
  text: string;
  anchor?: boolean;
}

const OPEN = '\uE000';
const CLOSE = '\uE001';
const PH_SPLIT = /(\uE000\d+\uE001)/;
const PH_ONE = /^\uE000(\d+)\uE001$/;
const PH_ALL = /\uE000(\d+)\uE001/g;
const CHAR_REF = new RegExp(CHAR_REF_SOURCE, 'g');
const MEDIA_IMAGE = /!\[([^\]\n]*)\]\((tv:[A-Za-z0-9_-]+|missing)(?:[ \t]+"[^"\n]*")?\)/g;
const AUDIO_IMAGE = /!\[([^\]\n]*)\]\((data:audio\/(?:webm|ogg|mp4)(?:;[A-Za-z0-9=.+-]+)*;base64,[A-Za-z0-9+/=]+)\)/g;
const PICTURE_IMAGE = /!\[([^\]\n]*)\]\((data:image\/(?:webp|jpeg|png|gif);base64,[A-Za-z0-9+/=]+)\)/g;
// addresses never take in a placeholder, a quote or an angle bracket
const LINK = /(?<!!)\[([^\]\n]*)\]\(((?:https?:\/\/|mailto:|tel:)[^\s)"<>\uE000\uE001]+)\)/g;
const BARE_URL = /(^|[\s(])(https?:\/\/[^\s<)"\uE000\uE001]+)/g;

function renderInline(source: string): string {
  const frags: Frag[] = [];
  const hold = (f: Frag) => `${OPEN}${frags.push(f) - 1}${CLOSE}`;
  const html = (s: string, flatAnchors = false): string =>
    s
      .split(PH_SPLIT)
      .map((p) => {
        const m = PH_ONE.exec(p);
        if (!m) return escapeHtml(p);
        const f = frags[Number(m[1])];
        return flatAnchors && f.anchor ? escapeHtml(f.text) : f.html;
      })
      .join('');
  const text = (s: string): string => s.replace(PH_ALL, (_m, i: string) => frags[Number(i)].text);
  const emphasize = (s: string): string =>
    s
      .replace(/\*\*([^*]+)\*\*/g, (_m, x: string) => hold({ html: `<strong>${html(x)}</strong>`, text: text(x) }))
      .replace(/~~([^~]+)~~/g, (_m, x: string) => hold({ html: `<del>${html(x)}</del>`, text: text(x) }))
      .replace(/(?<!\*)\*(?![\s*])([^*]+)\*/g, (_m, x: string) => hold({ html: `<em>${html(x)}</em>`, text: text(x) }));
  const anchor = (href: string, label: string, labelText: string) =>
    hold({ html: `<a href="${escapeHtml(href)}" target="_blank" rel="noopener noreferrer">${label}</a>`, text: labelText, anchor: true });

  let s = source.replace(/[\uE000\uE001]/g, '\ufffd');
  // one pass: an escaped backtick does not open a code span, and a backslash
  // inside a code span escapes nothing
  s = s.replace(/\\([!-/:-@[-`{-~])|`([^`]+)`/g, (_m, ch: string | undefined, c: string | undefined) =>
    ch !== undefined ? hold({ html: escapeHtml(ch), text: ch }) : hold({ html: `<code>${escapeHtml(c!)}</code>`, text: c! }),
  );
  s = s.replace(CHAR_REF, (m, hex?: string, dec?: string, name?: string) => {
    const ch = decodeCharRef(hex, dec, name);
    return hold({ html: name ? m : escapeHtml(ch), text: ch });
  });
  s = s.replace(AUDIO_IMAGE, (_m, alt: string, src: string) =>
    hold({ html: `${html(alt)} <audio controls src="${escapeHtml(src)}"></audio>`, text: text(alt) }),
  );
  s = s.replace(PICTURE_IMAGE, (_m, alt: string, src: string) =>
    hold({ html: `<img alt="${escapeHtml(text(alt))}" src="${escapeHtml(src)}">`, text: text(alt) }),
  );
  s = s.replace(MEDIA_IMAGE, (_m, alt: string) => {
    const a = text(alt);
    const marked = a.startsWith('🎙') || a.startsWith('📎');
    // the placeholder text is the same in every interface language
    return hold({ html: `<span class="noimg">${marked ? html(alt) : '[картинка]'}</span>`, text: marked ? a : '[картинка]' });
  });
  s = s.replace(/\[\[([^\]\n]+)\]\]/g, (_m, x: string) =>
    hold({ html: `<a href="#" class="wikilink" data-link="${escapeHtml(text(x))}">${html(x, true)}</a>`, text: text(x), anchor: true }),
  );
  s = s.replace(LINK, (_m, label: string, url: string) => {
    // links do not nest: a note link inside the label shows as its text
    const flat = label.replace(PH_ALL, (m, i: string) => {
      const f = frags[Number(i)];
      return f.anchor ? hold({ html: escapeHtml(f.text), text: f.text }) : m;
    });
    return anchor(url, html(emphasize(flat)), text(label));
  });
  s = s.replace(BARE_URL, (_m, pre: string, url: string) => pre + anchor(url, escapeHtml(url), url));
  return html(emphasize(s));
}

// ----------------------------------------------------------------- blocks

const FENCE = /^```/;
const HEADING = /^(#{1,6})[ \t]+(\S.*)$/;
const RULE = /^[ \t]*(?:-{3,}|\*{3,}|_{3,})[ \t]*$/;
const QUOTE = /^>/;
const LIST_ITEM = /^([ \t]*)([-*+]|\d+\.)[ \t]+(.*)$/;
const DELIM_ROW = /^[ \t]*\|?[ \t]*:?-{3,}:?[ \t]*(?:\|[ \t]*:?-{3,}:?[ \t]*)*\|?[ \t]*$/;
const TASK = /^\[([ xX])\](?:[ \t]+(.*))?$/;

const isTableStart = (lines: string[], i: number) => lines[i].includes('|') && i + 1 < lines.length && DELIM_ROW.test(lines[i + 1]);
const startsBlock = (lines: string[], i: number) =>
  FENCE.test(lines[i]) || HEADING.test(lines[i]) || RULE.test(lines[i]) || QUOTE.test(lines[i]) || LIST_ITEM.test(lines[i]) || isTableStart(lines, i);

const withBreaks = (html: string) => html.replace(/\n/g, '<br>');

interface Item {
  indent: number;
  ordered: boolean;
  text: string;
  line: number;
}

function indentWidth(ws: string): number {
  let n = 0;
  for (const ch of ws) n += ch === '\t' ? 4 : 1;
  return n;
}

function renderItem(item: Item, nested: string): string {
  const m = TASK.exec(item.text);
  if (m) {
    const checked = m[1] !== ' ' ? ' checked' : '';
    return `<li class="task"><input type="checkbox" data-line="${item.line}"${checked}> <span>${renderInline(m[2] ?? '')}</span>${nested}</li>`;
  }
  return `<li>${renderInline(item.text)}${nested}</li>`;
}

/** One list from `start`: every following item at least as deep as the first. Returns the HTML and the next index. */
function renderList(items: Item[], start: number): [string, number] {
  const base = items[start].indent;
  const tag = items[start].ordered ? 'ol' : 'ul';
  let out = `<${tag}>`;
  let i = start;
  while (i < items.length && items[i].indent >= base) {
    const item = items[i++];
    let nested = '';
    if (i < items.length && items[i].indent > base) {
      // the deeper run nests inside this item; a run that comes back
      // shallower but still deeper than this list nests here too
      while (i < items.length && items[i].indent > base) {
        const [html, next] = renderList(items, i);
        nested += html;
        i = next;
      }
    }
    out += renderItem(item, nested);
  }
  return [`${out}</${tag}>`, i];
}

function renderTable(lines: string[], i: number): [string, number] {
  const header = splitTableRow(lines[i]);
  const cols = header.length;
  let out = `<table><thead><tr>${header.map((c) => `<th>${renderInline(c)}</th>`).join('')}</tr></thead><tbody>`;
  let j = i + 2;
  while (j < lines.length && lines[j].includes('|') && lines[j].trim()) {
    const cells = splitTableRow(lines[j]);
    out += `<tr>${Array.from({ length: cols }, (_, c) => `<td>${renderInline(cells[c] ?? '')}</td>`).join('')}</tr>`;
    j++;
  }
  return [`${out}</tbody></table>`, j];
}

/** Note text → HTML; see the module comment. */
export function renderNoteHtml(input: string, opts: RenderOptions = {}): string {
  const lines = normalizeLineEnds(input).split('\n');
  const blocks: string[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (FENCE.test(line)) {
      let j = i + 1;
      while (j < lines.length && !FENCE.test(lines[j])) j++;
      blocks.push(`<pre><code>${escapeHtml(lines.slice(i + 1, j).join('\n'))}</code></pre>`);
      i = j + 1;
      continue;
    }
    const h = HEADING.exec(line);
    if (h) {
      const n = h[1].length;
      blocks.push(`<h${n}>${renderInline(h[2])}</h${n}>`);
      i++;
      continue;
    }
    if (RULE.test(line)) {
      blocks.push('<hr>');
      i++;
      continue;
    }
    if (QUOTE.test(line)) {
      const quoted: string[] = [];
      while (i < lines.length && QUOTE.test(lines[i])) quoted.push(lines[i++].replace(/^> ?/, ''));
      blocks.push(`<blockquote>${withBreaks(renderInline(quoted.join('\n')))}</blockquote>`);
      continue;
    }
    if (LIST_ITEM.test(line)) {
      const items: Item[] = [];
      for (let m = LIST_ITEM.exec(lines[i]); i < lines.length && m; m = i < lines.length ? LIST_ITEM.exec(lines[i]) : null) {
        items.push({ indent: indentWidth(m[1]), ordered: m[2] !== '-' && m[2] !== '*' && m[2] !== '+', text: m[3], line: i });
        i++;
      }
      let k = 0;
      let html = '';
      // a dedent below the first item's indent starts another list
      while (k < items.length) {
        const [list, next] = renderList(items, k);
        html += list;
        k = next;
      }
      blocks.push(html);
      continue;
    }
    if (!line.trim()) {
      i++;
      continue;
    }
    if (isTableStart(lines, i)) {
      const [table, next] = renderTable(lines, i);
      blocks.push(table);
      i = next;
      continue;
    }
    const para = [line];
    i++;
    while (i < lines.length && lines[i].trim() && !startsBlock(lines, i)) para.push(lines[i++]);
    blocks.push(`<p>${withBreaks(renderInline(para.join('\n')))}</p>`);
  }
  const html = blocks.join('\n');
  return opts.sanitize ? opts.sanitize(html) : html;
}
