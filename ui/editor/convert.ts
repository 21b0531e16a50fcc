import { DOMParser as PMDOMParser, Node as PMNode, type Fragment } from 'prosemirror-model';
import { normalizeSavedMarkdown, readNote, serializeDocument as writeDocJson, type DocNode } from '../format';
import { schema } from './schema';

// Note text ⇄ editor document. The note format's reader and canonical writer
// work on the JSON form of this editor's documents, so conversion here is
// Node.fromJSON / toJSON plus the parts that need the editor: inert HTML
// parsing and a per-block cache that keeps typing in long notes cheap.

const S = schema;
export { normalizeSavedMarkdown };

/** Inert HTML → schema blocks (DOMParser documents run no scripts and load nothing). */
export function htmlToBlocks(html: string): PMNode[] {
  const dom = new globalThis.DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  dom.querySelectorAll('script,style,template,iframe,object,embed,noscript,meta,link,title').forEach((el) => el.remove());
  const frag = PMDOMParser.fromSchema(S).parse(dom.body).content;
  const out: PMNode[] = [];
  frag.forEach((n) => out.push(n));
  return out;
}

function htmlAsJson(html: string): DocNode[] | null {
  if (typeof globalThis.DOMParser === 'undefined') return null;
  try {
    return htmlToBlocks(html).map((n) => n.toJSON() as DocNode);
  } catch {
    return null;
  }
}

/** Reads note text into an editor document. */
export function markdownToDoc(text: string): PMNode {
  try {
    return PMNode.fromJSON(S, readNote(text, { html: htmlAsJson }));
  } catch (err) {
    // a text the schema cannot hold is shown as plain lines rather than lost
    console.error('note text could not be read', err);
    const lines = text.replace(/\r\n?/g, '\n').split('\n');
    return S.nodes.doc.create(
      null,
      lines.map((l) => S.nodes.paragraph.create(null, l ? S.text(l) : null)),
    );
  }
}

// ---------------------------------------------------------------- writing

function isEmptyPara(n: PMNode | null | undefined): boolean {
  return !!n && n.type === S.nodes.paragraph && n.content.size === 0;
}

type Family = 'bullet' | 'ordered' | null;
const familyOf = (n: PMNode): Family =>
  n.type === S.nodes.bulletList || n.type === S.nodes.taskList ? 'bullet' : n.type === S.nodes.orderedList ? 'ordered' : null;

// A list right after a list of its own kind is written with the other marker
// so the two stay apart; a stand-in list in front gives the writer that context.
const standIn: Record<'bullet' | 'ordered', DocNode> = {
  bullet: { type: 'bulletList', content: [{ type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'x' }] }] }] },
  ordered: { type: 'orderedList', attrs: { start: 1, type: null }, content: [{ type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'x' }] }] }] },
};

// Documents share every block that a change did not touch, so a block's text
// is kept with the block: typing in a long note rewrites one block, not all.
const topBlockCache = new WeakMap<PMNode, [string | undefined, string | undefined]>();

function topBlockText(node: PMNode, alt: boolean): string {
  let entry = topBlockCache.get(node);
  if (!entry) {
    entry = [undefined, undefined];
    topBlockCache.set(node, entry);
  }
  const k = alt ? 1 : 0;
  let s = entry[k];
  if (s === undefined) {
    const json = node.toJSON() as DocNode;
    const fam = familyOf(node);
    if (alt && fam) {
      const lead = writeDocJson({ type: 'doc', content: [standIn[fam]] });
      s = writeDocJson({ type: 'doc', content: [standIn[fam], json] }).slice(lead.length + 2);
    } else {
      s = writeDocJson({ type: 'doc', content: [json] });
    }
    entry[k] = s;
  }
  return s;
}

/** The whole document in canonical form, before normalisation. */
export function serializeDocument(doc: PMNode): string {
  let onlyEmpty = true;
  doc.forEach((n) => {
    if (!isEmptyPara(n)) onlyEmpty = false;
  });
  if (onlyEmpty) return '';
  const out: string[] = [];
  let prev: { family: Family; alt: boolean } | null = null;
  doc.forEach((child, _o, i) => {
    if (isEmptyPara(child)) {
      out.push(i > 0 && isEmptyPara(doc.child(i - 1)) ? '&nbsp;' : '');
      return;
    }
    const fam = familyOf(child);
    const alt = !!(fam && prev && prev.family === fam && !prev.alt);
    out.push(topBlockText(child, alt));
    prev = fam ? { family: fam, alt } : null;
  });
  return out.join('\n\n');
}

/** The uncached writer over the whole document, for checking the cache against. */
export function serializeUncached(doc: PMNode): string {
  return writeDocJson(doc.toJSON() as DocNode);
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
    doc.check();
  } catch {
    const text = content.textBetween(0, content.size, '\n', '\n');
    doc = S.nodes.doc.create(null, S.nodes.paragraph.create(null, text ? S.text(text) : null));
  }
  return normalizeSavedMarkdown(serializeDocument(doc)).trim();
}
