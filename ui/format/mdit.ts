// The Markdown reader for note text: markdown-it with GitHub Flavored Markdown
// settings and this application's own rules (note links, lettered and roman
// ordered lists, task items, media references, the entity subset).
import MarkdownItCtor, { type MarkdownIt, type Token as MdToken } from 'markdown-it';
import { readOrderedMarker, type OrderedMarker } from './markers';
import type { OrderedType } from './doc';
import { CHAR_REF_SOURCE, decodeCharRef, normalizeLineEnds } from './text';

export { decodeNumericReference } from './text';

/* eslint-disable @typescript-eslint/no-explicit-any */
type State = any;
export type Token = MdToken;

const isSpace = (c: number) => c === 0x20 || c === 0x09;

function skipBulletListMarker(state: State, line: number): number {
  const max = state.eMarks[line];
  let pos = state.bMarks[line] + state.tShift[line];
  const marker = state.src.charCodeAt(pos++);
  if (marker !== 0x2a && marker !== 0x2d && marker !== 0x2b) return -1;
  if (pos < max && !isSpace(state.src.charCodeAt(pos))) return -1;
  return pos;
}

/** An ordered marker (digits, letters or a roman numeral, then `.` or `)`); -1 when none. */
function skipOrderedListMarker(state: State, line: number, within: OrderedType | undefined, out: { m?: OrderedMarker }): number {
  const start = state.bMarks[line] + state.tShift[line];
  const max = state.eMarks[line];
  let pos = start;
  while (pos < max && pos - start < 16) {
    const c = state.src.charCodeAt(pos);
    if ((c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a)) pos++;
    else break;
  }
  if (pos === start || pos >= max) return -1;
  const delim = state.src.charCodeAt(pos);
  if (delim !== 0x2e && delim !== 0x29) return -1;
  const m = readOrderedMarker(state.src.slice(start, pos), within);
  if (!m) return -1;
  pos++;
  if (pos < max && !isSpace(state.src.charCodeAt(pos))) return -1;
  out.m = m;
  return pos;
}

function markTightParagraphs(state: State, idx: number): void {
  const level = state.level + 2;
  for (let i = idx + 2, l = state.tokens.length - 2; i < l; i++) {
    if (state.tokens[i].level === level && state.tokens[i].type === 'paragraph_open') {
      state.tokens[i + 2].hidden = true;
      state.tokens[i].hidden = true;
      i += 2;
    }
  }
}

// markdown-it's list rule, with ordered markers that may also be letters or
// roman numerals. The list's style comes from its first marker; later items
// must use the same style and delimiter.
function list(state: State, startLine: number, endLine: number, silent: boolean): boolean {
  let max: number, pos: number, start = 0, token: Token;
  let nextLine = startLine;
  let tight = true;
  if (state.sCount[nextLine] - state.blkIndent >= 4) return false;
  if (state.listIndent >= 0 && state.sCount[nextLine] - state.listIndent >= 4 && state.sCount[nextLine] < state.blkIndent) return false;
  let isTerminatingParagraph = false;
  if (silent && state.parentType === 'paragraph' && state.sCount[nextLine] >= state.blkIndent) isTerminatingParagraph = true;
  let isOrdered: boolean;
  let posAfterMarker: number;
  const found: { m?: OrderedMarker } = {};
  let style: OrderedType | undefined;
  if ((posAfterMarker = skipOrderedListMarker(state, nextLine, undefined, found)) >= 0) {
    isOrdered = true;
    start = state.bMarks[nextLine] + state.tShift[nextLine];
    style = found.m!.type ?? '1';
    if (isTerminatingParagraph && found.m!.value !== 1) return false;
  } else if ((posAfterMarker = skipBulletListMarker(state, nextLine)) >= 0) isOrdered = false;
  else return false;
  if (isTerminatingParagraph && state.skipSpaces(posAfterMarker) >= state.eMarks[nextLine]) return false;
  if (silent) return true;
  const markerCharCode = state.src.charCodeAt(posAfterMarker - 1);
  const listTokIdx = state.tokens.length;
  if (isOrdered) {
    token = state.push('ordered_list_open', 'ol', 1);
    const attrs: [string, string][] = [];
    if (found.m!.value !== 1) attrs.push(['start', String(found.m!.value)]);
    if (found.m!.type) attrs.push(['type', found.m!.type]);
    if (attrs.length) token.attrs = attrs;
  } else token = state.push('bullet_list_open', 'ul', 1);
  const listLines: [number, number] = [nextLine, 0];
  token.map = listLines;
  token.markup = String.fromCharCode(markerCharCode);
  let prevEmptyEnd = false;
  const terminatorRules = state.md.block.ruler.getRules('list');
  const oldParentType = state.parentType;
  state.parentType = 'list';
  while (nextLine < endLine) {
    pos = posAfterMarker;
    max = state.eMarks[nextLine];
    const initial = state.sCount[nextLine] + posAfterMarker - (state.bMarks[nextLine] + state.tShift[nextLine]);
    let offset = initial;
    while (pos < max) {
      const ch = state.src.charCodeAt(pos);
      if (ch === 0x09) offset += 4 - ((offset + state.bsCount[nextLine]) % 4);
      else if (ch === 0x20) offset++;
      else break;
      pos++;
    }
    const contentStart = pos;
    let indentAfterMarker = contentStart >= max ? 1 : offset - initial;
    if (indentAfterMarker > 4) indentAfterMarker = 1;
    const indent = initial + indentAfterMarker;
    token = state.push('list_item_open', 'li', 1);
    token.markup = String.fromCharCode(markerCharCode);
    const itemLines: [number, number] = [nextLine, 0];
    token.map = itemLines;
    if (isOrdered) token.info = state.src.slice(start, posAfterMarker - 1);
    const oldTight = state.tight;
    const oldTShift = state.tShift[nextLine];
    const oldSCount = state.sCount[nextLine];
    const oldListIndent = state.listIndent;
    state.listIndent = state.blkIndent;
    state.blkIndent = indent;
    state.tight = true;
    state.tShift[nextLine] = contentStart - state.bMarks[nextLine];
    state.sCount[nextLine] = offset;
    if (contentStart >= max && state.isEmpty(nextLine + 1)) state.line = Math.min(state.line + 2, endLine);
    else state.md.block.tokenize(state, nextLine, endLine);
    if (!state.tight || prevEmptyEnd) tight = false;
    prevEmptyEnd = state.line - nextLine > 1 && state.isEmpty(state.line - 1);
    state.blkIndent = state.listIndent;
    state.listIndent = oldListIndent;
    state.tShift[nextLine] = oldTShift;
    state.sCount[nextLine] = oldSCount;
    state.tight = oldTight;
    token = state.push('list_item_close', 'li', -1);
    token.markup = String.fromCharCode(markerCharCode);
    nextLine = state.line;
    itemLines[1] = nextLine;
    if (nextLine >= endLine) break;
    if (state.sCount[nextLine] < state.blkIndent) break;
    if (state.sCount[nextLine] - state.blkIndent >= 4) break;
    let terminate = false;
    for (let i = 0, l = terminatorRules.length; i < l; i++) {
      if (terminatorRules[i](state, nextLine, endLine, true)) {
        terminate = true;
        break;
      }
    }
    if (terminate) break;
    if (isOrdered) {
      posAfterMarker = skipOrderedListMarker(state, nextLine, style, {});
      if (posAfterMarker < 0) break;
      start = state.bMarks[nextLine] + state.tShift[nextLine];
    } else {
      posAfterMarker = skipBulletListMarker(state, nextLine);
      if (posAfterMarker < 0) break;
    }
    if (markerCharCode !== state.src.charCodeAt(posAfterMarker - 1)) break;
  }
  token = state.push(isOrdered ? 'ordered_list_close' : 'bullet_list_close', isOrdered ? 'ol' : 'ul', -1);
  token.markup = String.fromCharCode(markerCharCode);
  listLines[1] = nextLine;
  state.line = nextLine;
  state.parentType = oldParentType;
  if (tight) markTightParagraphs(state, listTokIdx);
  return true;
}

/** `[[title]]`: a note link, kept as one token whose content is the link as the user sees it. */
function wikilink(state: State, silent: boolean): boolean {
  const src: string = state.src;
  const pos: number = state.pos;
  if (src.charCodeAt(pos) !== 0x5b || src.charCodeAt(pos + 1) !== 0x5b) return false;
  let end = pos + 2;
  while (end < state.posMax) {
    const c = src.charCodeAt(end);
    if (c === 0x5d || c === 0x5b || c === 0x0a) break;
    end++;
  }
  if (end === pos + 2 || src.charCodeAt(end) !== 0x5d || src.charCodeAt(end + 1) !== 0x5d) return false;
  if (!silent) {
    const inner = state.md.utils.unescapeAll(src.slice(pos + 2, end)) as string;
    const token = state.push('wikilink', '', 0);
    token.content = `[[${inner}]]`;
    token.markup = src.slice(pos, end + 2);
    token.meta = { title: inner, target: (inner.split('|')[0] ?? '').trim().toLowerCase() };
  }
  state.pos = end + 2;
  return true;
}

const ENTITY_RE = new RegExp(`^${CHAR_REF_SOURCE}`);

/** Only the entities that note text uses are decoded; others stay as typed. */
function entity(state: State, silent: boolean): boolean {
  if (state.src.charCodeAt(state.pos) !== 0x26) return false;
  const m = ENTITY_RE.exec(state.src.slice(state.pos, state.pos + 12));
  if (!m) return false;
  if (!silent) {
    const token = state.push('text_special', '', 0);
    token.content = decodeCharRef(m[1], m[2], m[3]);
    token.markup = m[0];
    token.info = 'entity';
  }
  state.pos += m[0].length;
  return true;
}

type BlockRule = (state: State, startLine: number, endLine: number, silent: boolean) => boolean;

/**
 * Blanks at the end of a paragraph or heading are text the user typed (a
 * space typed before a pause, the next word not yet there), so they stay in
 * the inline content instead of being trimmed away as CommonMark does.
 */
function keepTrailingBlanks(rule: BlockRule, isHeading: boolean): BlockRule {
  return (state, startLine, endLine, silent) => {
    const first = state.tokens.length;
    if (!rule(state, startLine, endLine, silent)) return false;
    if (silent) return true;
    const inline: Token | undefined = state.tokens[first + 1];
    if (!inline || inline.type !== 'inline' || !inline.content) return true;
    let untrimmed: string;
    if (isHeading) {
      const line: string = state.src.slice(state.bMarks[startLine] + state.tShift[startLine], state.eMarks[startLine]);
      const rest = line.replace(/^#+/, '');
      // a closing sequence and the blanks around it are not text
      if (/[ \t]#+[ \t]*$/.test(rest)) return true;
      untrimmed = rest;
    } else {
      untrimmed = state.getLines(startLine, state.line, state.blkIndent, false);
    }
    // only blanks and line feeds lead a block; a leading no-break space is text
    inline.content = untrimmed.replace(/^[ \t\n]+/, '');
    return true;
  };
}

const TASK_RE = /^\[([ xX])\](?:[ \t]+|$)/;

/**
 * Marks task items (`- [ ]`, `- [x]`) with a `task` meta and a `checked`
 * attribute; the marker itself is left in the text, where every reader of
 * the token stream can see and strip it.
 */
function taskItems(state: State): void {
  const tokens: Token[] = state.tokens;
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.type !== 'list_item_open' || t.markup === '.' || t.markup === ')') continue;
    const para = tokens[i + 1];
    const inline = tokens[i + 2];
    if (!para || para.type !== 'paragraph_open' || !inline || inline.type !== 'inline') continue;
    // the marker is measured before text tokens are joined, so that a
    // character reference right after it counts as item text
    const first = inline.children?.[0];
    const m = first && first.type === 'text' ? TASK_RE.exec(first.content) : null;
    if (!m) continue;
    t.meta = { ...(t.meta ?? {}), task: true, checked: m[1] !== ' ', markerLength: m[0].length };
    t.attrSet('class', 'task-list-item');
    if (m[1] !== ' ') t.attrSet('data-checked', 'true');
  }
}

/** Image sources that point at this app's files: `tv:` + id, or `missing`. */
export const MEDIA_SRC_RE = /^(?:tv:([A-Za-z0-9_-]+)|missing)$/;

export type MediaKind = 'voice' | 'file' | 'picture';
export function mediaKindOf(alt: string): MediaKind {
  return alt.startsWith('🎙') ? 'voice' : alt.startsWith('📎') ? 'file' : 'picture';
}

/** Tags media references with what they are, for readers that want to know. */
function mediaRefs(state: State): void {
  for (const block of state.tokens as Token[]) {
    if (block.type !== 'inline' || !block.children) continue;
    for (const t of block.children) {
      if (t.type !== 'image') continue;
      const src = String(t.attrGet('src') ?? '');
      const m = MEDIA_SRC_RE.exec(src);
      const alt = t.children ? t.children.map((c: Token) => c.content).join('') : t.content;
      t.meta = { ...(t.meta ?? {}), kind: mediaKindOf(alt), fileId: m ? (m[1] ?? null) : undefined, media: !!m };
    }
  }
}

/**
 * Bare-address links as GitHub reads them: only addresses that start with a
 * scheme or `www.`, and e-mail addresses; plain `example.com` stays text.
 */
function strictLinkify(state: State): void {
  for (const block of state.tokens as Token[]) {
    if (block.type !== 'inline' || !block.children) continue;
    const kids = block.children;
    for (let i = 0; i < kids.length; i++) {
      const t = kids[i];
      if (t.type !== 'link_open' || t.markup !== 'linkify') continue;
      const text = kids[i + 1];
      const href = String(t.attrGet('href') ?? '');
      if (/^(?:https?:|mailto:|ftp:)/i.test(href) && (!text || /^(?:[a-z][a-z0-9+.-]*:|www\.|[^\s@]+@)/i.test(text.content))) continue;
      // undo the link: its text stays as it was typed
      const close = kids.findIndex((k: Token, j: number) => j > i && k.type === 'link_close');
      const plain = kids.slice(i + 1, close).map((k: Token) => k.content).join('');
      const tok = new state.Token('text', '', 0);
      tok.content = plain;
      kids.splice(i, close - i + 1, tok);
    }
  }
}

/** Schemes a link or image in a note may use (`tv:` is a file of this app). */
const SAFE_SCHEMES = new Set(['http', 'https', 'mailto', 'tel', 'tv']);

export function createNoteMarkdownIt(): MarkdownIt {
  const md = new MarkdownItCtor('default', { html: true, breaks: true, linkify: true });
  // www. addresses need fuzzy matching; bare domains are dropped again below
  md.linkify.set({ fuzzyLink: true });
  // fuzzy matching is costly; text without a scheme, `www.` or `@` has no address
  const test = md.linkify.test.bind(md.linkify);
  md.linkify.test = (text: string) => /:\/\/|www\.|@/i.test(text) && test(text);
  md.block.ruler.at('list', list, { alt: ['paragraph', 'reference', 'blockquote'] });
  const rules = md.block.ruler as unknown as { __rules__: { name: string; fn: BlockRule }[] };
  const ruleFn = (name: string) => rules.__rules__.find((r) => r.name === name)!.fn;
  md.block.ruler.at('paragraph', keepTrailingBlanks(ruleFn('paragraph'), false));
  md.block.ruler.at('heading', keepTrailingBlanks(ruleFn('heading'), true), { alt: ['paragraph', 'reference', 'blockquote'] });
  md.inline.ruler.before('link', 'wikilink', wikilink);
  md.inline.ruler.at('entity', entity);
  md.core.ruler.after('linkify', 'strict_linkify', strictLinkify);
  md.core.ruler.after('inline', 'task_items', taskItems);
  md.core.ruler.after('inline', 'media_refs', mediaRefs);
  // Addresses are kept as written (no percent-encoding or punycode), so that
  // what is read is what gets written back.
  md.normalizeLink = (url: string) => url;
  md.normalizeLinkText = (url: string) => url;
  // Kept unencoded, an address must be checked the way a browser reads it:
  // browsers drop blanks and control characters, so "java\tscript:" counts.
  md.validateLink = (url: string) => {
    const s = url.replace(/[\u0000-\u0020\u007f]/g, '').toLowerCase();
    const scheme = /^([a-z][a-z0-9+.-]*):/.exec(s);
    if (!scheme) return true;
    return SAFE_SCHEMES.has(scheme[1]) || /^data:image\/(?:gif|png|jpeg|webp);/.test(s);
  };
  return md;
}

let shared: MarkdownIt | null = null;
export function noteMarkdownIt(): MarkdownIt {
  return (shared ??= createNoteMarkdownIt());
}

/** The token stream of a note text (line ends normalised first). */
export function noteTokens(text: string): Token[] {
  return noteMarkdownIt().parse(normalizeLineEnds(text), {});
}
