import type { Node as PMNode } from 'prosemirror-model';
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { closeHistory } from 'prosemirror-history';

// Text search inside the document: the find bar's matches and the markers
// highlighter both stand on it. Matching is done on the original text, so a
// character whose lower case is longer (the Turkish dotted İ, for one) never
// shifts a match or hides a block.

export interface Range {
  from: number;
  to: number;
}

interface BlockText {
  text: string;
  /** document position of each UTF-16 unit of `text`, plus one past the end */
  pos: number[];
}

/** Each text block's text: text nodes as they are, other inline leaves as one line feed. */
export function blockTexts(doc: PMNode): BlockText[] {
  const out: BlockText[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    let text = '';
    const map: number[] = [];
    node.forEach((child, offset) => {
      const at = pos + 1 + offset;
      if (child.isText) {
        const s = child.text ?? '';
        for (let i = 0; i < s.length; i++) map.push(at + i);
        text += s;
      } else {
        map.push(at);
        text += '\n';
      }
    });
    map.push(pos + 1 + node.content.size);
    out.push({ text, pos: map });
    return false;
  });
  return out;
}

interface Folded {
  text: string;
  /** for each unit of the folded text, the original index where its character starts */
  start: number[];
  /** for each unit of the folded text, whether it is the last unit of its character's folding */
  last: boolean[];
  /** original index just after the character a folded unit came from */
  end: number[];
}

/** Lower-cases code point by code point, remembering where each piece came from. */
function fold(text: string): Folded {
  const f: Folded = { text: '', start: [], last: [], end: [] };
  let i = 0;
  for (const ch of text) {
    const low = lowerChar(ch);
    for (let k = 0; k < low.length; k++) {
      f.start.push(i);
      f.end.push(i + ch.length);
      f.last.push(k === low.length - 1);
    }
    f.text += low;
    i += ch.length;
  }
  return f;
}

// final sigma is only a spelling of sigma; compare them as one letter
function lowerChar(ch: string): string {
  const low = ch.toLowerCase();
  return low === 'ς' ? 'σ' : low;
}

function foldQuery(q: string): string {
  let s = '';
  for (const ch of q) s += lowerChar(ch);
  return s;
}

/** Offsets [start, end) of every non-overlapping occurrence, left to right. */
export function findInText(text: string, query: string, caseSensitive: boolean): [number, number][] {
  const out: [number, number][] = [];
  if (!query) return out;
  if (caseSensitive) {
    let at = text.indexOf(query);
    while (at >= 0) {
      out.push([at, at + query.length]);
      at = text.indexOf(query, at + query.length);
    }
    return out;
  }
  const f = fold(text);
  const q = foldQuery(query);
  if (!q) return out;
  let at = f.text.indexOf(q);
  while (at >= 0) {
    const endUnit = at + q.length - 1;
    const startsClean = at === 0 || f.last[at - 1];
    // a match must cover whole characters of the original text
    if (startsClean && f.last[endUnit]) {
      out.push([f.start[at], f.end[endUnit]]);
      at = f.text.indexOf(q, at + q.length);
    } else {
      at = f.text.indexOf(q, at + 1);
    }
  }
  return out;
}

export function findMatches(doc: PMNode, query: string, caseSensitive: boolean): Range[] {
  const out: Range[] = [];
  if (!query) return out;
  for (const b of blockTexts(doc)) {
    for (const [s, e] of findInText(b.text, query, caseSensitive)) out.push({ from: b.pos[s], to: b.pos[e - 1] + 1 });
  }
  return out;
}

// ---------------------------------------------------------------- find plugin

export interface FindState {
  query: string;
  caseSensitive: boolean;
  current: number;
  matches: Range[];
}

type FindMeta = Partial<Pick<FindState, 'query' | 'caseSensitive' | 'current'>>;

export const findKey = new PluginKey<FindState>('find');

export function currentIndex(f: FindState): number {
  const n = f.matches.length;
  if (!n) return -1;
  return ((f.current % n) + n) % n;
}

export function findPlugin(): Plugin<FindState> {
  return new Plugin<FindState>({
    key: findKey,
    state: {
      init: () => ({ query: '', caseSensitive: false, current: 0, matches: [] }),
      apply(tr, prev, _old, next) {
        const meta = tr.getMeta(findKey) as FindMeta | undefined;
        if (!meta && !tr.docChanged) return prev;
        const query = meta?.query ?? prev.query;
        const caseSensitive = meta?.caseSensitive ?? prev.caseSensitive;
        const current = meta?.current ?? prev.current;
        const matches =
          tr.docChanged || query !== prev.query || caseSensitive !== prev.caseSensitive
            ? findMatches(next.doc, query, caseSensitive)
            : prev.matches;
        return { query, caseSensitive, current, matches };
      },
    },
    props: {
      decorations(state) {
        const f = findKey.getState(state);
        if (!f || !f.matches.length) return null;
        const cur = currentIndex(f);
        return DecorationSet.create(
          state.doc,
          f.matches.map((m, i) => Decoration.inline(m.from, m.to, { class: i === cur ? 'fm fm-cur' : 'fm' })),
        );
      },
    },
  });
}

export function setFind(tr: Transaction, meta: FindMeta): Transaction {
  return tr.setMeta(findKey, meta);
}

/** Replaces the current match; the index stays, so the following match becomes current. */
export function replaceCurrent(state: EditorState, replacement: string): Transaction | null {
  const f = findKey.getState(state);
  if (!f || !f.matches.length) return null;
  const m = f.matches[currentIndex(f)];
  // a replacement is its own undo step, never merged into the typing before it
  const tr = closeHistory(state.tr);
  if (replacement) tr.insertText(replacement, m.from, m.to);
  else tr.delete(m.from, m.to);
  tr.setSelection(TextSelection.create(tr.doc, tr.mapping.map(m.to)));
  return setFind(tr, { current: currentIndex(f) });
}

/** Replaces every match, last to first, in one transaction (one undo step). */
export function replaceAll(state: EditorState, replacement: string): { tr: Transaction; count: number } | null {
  const f = findKey.getState(state);
  if (!f || !f.matches.length) return null;
  const tr = closeHistory(state.tr);
  for (let i = f.matches.length - 1; i >= 0; i--) {
    const m = f.matches[i];
    if (replacement) tr.insertText(replacement, m.from, m.to);
    else tr.delete(m.from, m.to);
  }
  return { tr: setFind(tr, { current: 0 }), count: f.matches.length };
}

// ---------------------------------------------------------------- markers highlighter

export interface Marker {
  id: string;
  texts: string[];
  color: string;
  title: string;
}

export interface MarkerSource {
  id: string;
  markers: Marker[];
}

export const markersKey = new PluginKey<DecorationSet>('markers');

function markerDecorations(doc: PMNode, sources: MarkerSource[]): DecorationSet {
  if (!sources.some((src) => src.markers.length)) return DecorationSet.empty;
  const decos: Decoration[] = [];
  const blocks = blockTexts(doc);
  for (const src of sources) {
    for (const mk of src.markers) {
      for (const raw of mk.texts) {
        const needle = raw.trim();
        if (!needle) continue;
        for (const b of blocks) {
          const hit = findInText(b.text, needle, false)[0];
          if (!hit) continue;
          decos.push(
            Decoration.inline(
              b.pos[hit[0]],
              b.pos[hit[1] - 1] + 1,
              {
                class: 'ev-hl',
                style: `--hc: ${mk.color.replace(/[;"<>]/g, '')}`,
                // data-tip, not title: the app's tooltip shows it without touching the node
                'data-tip': mk.title,
                'data-hl': src.id,
                'data-marker': mk.id,
              },
            ),
          );
        }
      }
    }
  }
  return DecorationSet.create(doc, decos);
}

/** Underlays text named by the registered highlighters; `getSources` is read on every rebuild. */
export function markersPlugin(getSources: () => MarkerSource[]): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key: markersKey,
    state: {
      init: (_c, state) => markerDecorations(state.doc, getSources()),
      apply(tr, prev, _o, next) {
        if (tr.docChanged || tr.getMeta(markersKey)) return markerDecorations(next.doc, getSources());
        return prev;
      },
    },
    props: {
      decorations: (state) => markersKey.getState(state),
    },
  });
}
