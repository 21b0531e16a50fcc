import { EditorState, Selection, TextSelection, type Transaction } from 'prosemirror-state';
import type { Node as PMNode } from 'prosemirror-model';
import { EditorView, type EditorProps } from 'prosemirror-view';
import { dropCursor } from 'prosemirror-dropcursor';
import { gapCursor } from 'prosemirror-gapcursor';
import { tableEditing } from 'prosemirror-tables';
import { docToMarkdown, fragmentToMarkdown, markdownToDoc, normalizeSavedMarkdown, serializeDocument } from './convert';
import {
  caretIntoHeading,
  insertPlainText as insertPlainTextCmd,
  outlineOf,
  selectionPlainText,
  selectionWordCount,
  textBeforeCaret,
  toggleBold,
  toggleCode,
  toggleItalic,
  toggleStrike,
  wholePlainText,
} from './commands';
import { findPlugin, markersKey, markersPlugin, type MarkerSource } from './find';
import {
  baseKeys,
  buildInputRules,
  editorShortcuts,
  historyPlugin,
  pastePlugin,
  physicalKeyName,
  physicalKeymap,
  structuralKeymap,
  taskClickPlugin,
  trailingParagraph,
  type HostActions,
} from './plugins';
import { safeHref, schema } from './schema';
import { CLOSED_WIKI, editorState, type LiveEditor, type WikiRow } from '../base/editor-state';
import { rebaseText } from './rebase';

// The editor host: one live editor for one open note. It decides when the
// document is saved, takes in changes made elsewhere without disturbing the
// caret, and answers the keys and clicks that belong to the application
// rather than to the editing component.
//
// A keystroke only marks the document as edited and starts the store's save
// timer; the document is turned into note text when that timer fires or when
// someone asks for the text first (`flush`). Converting a long note on every
// key press is what made typing slow.

/**
 * The save decision. It compares against one value only, the last text the
 * store knows (what we saved, or what came in from outside, whichever was
 * later); comparing against two values loses an edit that types back an
 * earlier text after an outside change.
 */
export class SaveTracker {
  constructor(public lastKnown: string) {}

  /** Called with the editor's text after a change; true when it must be saved. */
  changed(markdown: string): boolean {
    if (markdown === this.lastKnown) return false;
    this.lastKnown = markdown;
    return true;
  }

  /** Called with a text that arrived from the store; true when the editor must be replaced. */
  received(text: string, editorMarkdown: string): boolean {
    if (text === this.lastKnown) return false;
    this.lastKnown = text;
    return normalizeSavedMarkdown(text) !== editorMarkdown;
  }
}

export interface HostOptions {
  noteId: string;
  /** accessible name of the editable element */
  label: string;
  text: string;
  editable: boolean;
  /** stores the note's new text; only called for a user's edit */
  save(id: string, text: string): void;
  /** after each edit by the user: the store schedules its save, which calls `flush` */
  edited?(id: string): void;
  /** the element that scrolls the note; used for caret margins and typewriter mode */
  scroller(): HTMLElement | null;
  typewriter(): boolean;
  actions: HostActions;
  /** rows for the text typed after `[[` */
  wikiCandidates(typed: string): WikiRow[];
  acceptWiki(row: WikiRow): Promise<string | null>;
  followNoteLink(title: string): void;
  openLink(href: string): void;
  markerSources(): MarkerSource[];
  openMarker(highlighter: string, id: string): void;
  contextMenu(x: number, y: number): boolean;
  /** after each document change: whether the document is empty now */
  onBlank(blank: boolean): void;
  /** after every transaction (the find bar's counter follows it) */
  onTransaction?: () => void;
  onFiles?: (view: EditorView, files: File[], at: number | null) => boolean;
  /** node views by node name (the media feature shows images) */
  nodeViews?: EditorProps['nodeViews'];
}

export interface Host extends LiveEditor {
  received(text: string): void;
  /** Converts and saves the document now when the user edited it since the last save. */
  flush(): void;
  setEditable(on: boolean): void;
  markersChanged(): void;
  wikiKey(dir: 'next' | 'prev' | 'accept' | 'close'): void;
  destroy(): void;
}

const WIKI_RE = /\[\[([^[\]\n]*)$/;

export function createHost(mount: HTMLElement, opts: HostOptions): Host {
  let editable = opts.editable;
  const tracker = new SaveTracker(opts.text);
  let lastKeyAt = 0;
  let destroyed = false;
  // the user changed the document since it was last converted and saved
  let dirty = false;
  // the document as it was when its text last matched `tracker.lastKnown`
  let baseDoc: PMNode;

  const plugins = [
    buildInputRules(),
    physicalKeymap(editorShortcuts(opts.actions)),
    structuralKeymap(),
    baseKeys(),
    historyPlugin(),
    dropCursor({ width: 1, color: 'currentColor' }),
    gapCursor(),
    tableEditing(),
    trailingParagraph(),
    taskClickPlugin(),
    pastePlugin((view, files, at) => {
      if (!opts.onFiles) return false;
      // a read-only note takes no files, and the browser must not open them in place of the app
      if (!editable) return true;
      // dropped files land where they were dropped, pasted ones at the caret
      if (at != null) {
        const tr = view.state.tr;
        tr.setSelection(Selection.near(tr.doc.resolve(Math.min(at, tr.doc.content.size))));
        view.dispatch(tr);
      }
      return opts.onFiles(view, files, at);
    }),
    findPlugin(),
    markersPlugin(() => {
      try {
        return opts.markerSources();
      } catch (err) {
        console.error('highlighter failed', err);
        return [];
      }
    }),
  ];

  const state = EditorState.create({ doc: markdownToDoc(opts.text), plugins });
  baseDoc = state.doc;

  const refreshOutline = () => {
    editorState.headings.value = outlineOf(view.state.doc);
  };

  const scrollCaret = (force: boolean) => {
    if (!view.hasFocus()) return;
    if (!force && Date.now() - lastKeyAt > 1500) return;
    requestAnimationFrame(() => {
      if (destroyed) return;
      try {
        const pane = opts.scroller();
        if (!pane) return;
        const caret = view.coordsAtPos(view.state.selection.head);
        const box = pane.getBoundingClientRect();
        if (opts.typewriter()) {
          const want = box.top + box.height * 0.45;
          const diff = caret.top - want;
          if (Math.abs(diff) > 4) pane.scrollTop += diff;
          return;
        }
        const bottomMargin = Math.min(140, box.height / 4);
        if (caret.bottom > box.bottom - bottomMargin) pane.scrollTop += caret.bottom - (box.bottom - bottomMargin);
        else if (caret.top < box.top + 40) pane.scrollTop -= box.top + 40 - caret.top;
      } catch {
        /* a position that cannot be measured is simply not followed */
      }
    });
  };

  const checkWiki = () => {
    const st = view.state;
    if (!editable || !st.selection.empty) return closeWiki();
    const m = WIKI_RE.exec(textBeforeCaret(st));
    if (!m) return closeWiki();
    const typed = m[1];
    const query = typed.trim().toLowerCase();
    const items = opts.wikiCandidates(typed);
    if (!items.length) return closeWiki();
    const from = st.selection.from - typed.length - 2;
    let x = 0;
    let y = 0;
    try {
      const c = view.coordsAtPos(st.selection.from);
      const w = typeof window !== 'undefined' ? window.innerWidth : 1000;
      const h = typeof window !== 'undefined' ? window.innerHeight : 800;
      x = Math.max(8, Math.min(c.left, w - 280));
      y = c.bottom + 6;
      if (y + 220 > h) y = Math.max(8, c.top - 6 - 220);
    } catch {
      /* keep 0,0 */
    }
    const prev = editorState.wiki.value;
    editorState.wiki.value = { open: true, from, x, y, query, items, index: Math.min(prev.open ? prev.index : 0, items.length - 1) };
  };

  function closeWiki() {
    if (editorState.wiki.value.open) editorState.wiki.value = CLOSED_WIKI;
  }

  const dispatchTransaction = (tr: Transaction) => {
    if (destroyed) return;
    const before = view.state;
    const { state: next } = before.applyTransaction(tr);
    view.updateState(next);
    const docChanged = next.doc !== before.doc;
    // Only a change the user asked for is an edit. What plug-ins append on
    // their own (the trailing paragraph, table repairs) and text taken in from
    // outside are not: a device saves nothing for a note nobody edited on it,
    // and a read-only note is never written.
    if (docChanged) opts.onBlank(isBlank(next.doc));
    if (docChanged && editable && tr.docChanged && !tr.getMeta('outside')) {
      dirty = true;
      opts.edited?.(opts.noteId);
      scrollCaret(false);
    }
    if (docChanged || !next.selection.eq(before.selection)) {
      checkWiki();
      if (!next.selection.eq(before.selection)) {
        editorState.selWords.value = selectionWordCount(next);
        if (!docChanged) scrollCaret(false);
      }
    }
    opts.onTransaction?.();
  };

  const isMod = (e: KeyboardEvent | MouseEvent) => e.ctrlKey || e.metaKey;

  function flush(): void {
    if (!dirty) return;
    dirty = false;
    const doc = view.state.doc;
    const md = docToMarkdown(doc);
    baseDoc = doc;
    if (tracker.changed(md)) opts.save(opts.noteId, md);
    if (!destroyed) refreshOutline();
  }

  /**
   * Puts a new document in place of the current one by replacing only the
   * stretch where the two differ, so the selection, the undo history and the
   * scroll position map through the change like through any other edit.
   */
  function replaceDocument(next: PMNode): void {
    const st = view.state;
    const pane = opts.scroller();
    const scrollTop = pane ? pane.scrollTop : 0;
    const start = st.doc.content.findDiffStart(next.content);
    if (start == null) return;
    let tr = st.tr;
    const end = st.doc.content.findDiffEnd(next.content);
    if (end) {
      let { a: endA, b: endB } = end;
      const overlap = start - Math.min(endA, endB);
      if (overlap > 0) {
        endA += overlap;
        endB += overlap;
      }
      try {
        tr.replace(start, endA, next.slice(start, endB));
      } catch {
        /* replaced whole below */
      }
    }
    if (!tr.doc.eq(next)) {
      const { from, to } = st.selection;
      tr = st.tr.replaceWith(0, st.doc.content.size, next.content);
      const size = tr.doc.content.size;
      try {
        tr.setSelection(TextSelection.between(tr.doc.resolve(Math.min(from, size)), tr.doc.resolve(Math.min(to, size))));
      } catch {
        tr.setSelection(Selection.atStart(tr.doc));
      }
    }
    tr.setMeta('outside', true).setMeta('addToHistory', false);
    view.dispatch(tr);
    if (pane) pane.scrollTop = scrollTop;
    refreshOutline();
  }

  const view: EditorView = new EditorView(mount, {
    state,
    dispatchTransaction,
    nodeViews: opts.nodeViews ?? {},
    editable: () => editable,
    attributes: {
      class: 'pm',
      'aria-label': opts.label,
      spellcheck: 'true',
      role: 'textbox',
      'aria-multiline': 'true',
    },
    scrollMargin: { top: 40, bottom: 140, left: 5, right: 5 },
    scrollThreshold: { top: 40, bottom: 140, left: 0, right: 0 },
    handleKeyDown(v, event) {
      lastKeyAt = Date.now();
      const wiki = editorState.wiki.value;
      if (wiki.open) {
        const k = event.key;
        if (k === 'ArrowDown') return wikiKey('next'), true;
        if (k === 'ArrowUp') return wikiKey('prev'), true;
        if (k === 'Enter' || k === 'Tab') return wikiKey('accept'), true;
        if (k === 'Escape') return wikiKey('close'), true;
      }
      if (!isMod(event)) return false;
      const name = physicalKeyName(event);
      switch (name) {
        case 'Mod-f':
          opts.actions.openFind(false);
          return true;
        case 'Mod-h':
          opts.actions.openFind(true);
          return true;
        case 'Mod-e':
          toggleCode(v.state, v.dispatch);
          return true;
        case 'Mod-Shift-x':
          toggleStrike(v.state, v.dispatch);
          return true;
        case 'Mod-b':
          toggleBold(v.state, v.dispatch);
          return true;
        case 'Mod-i':
          toggleItalic(v.state, v.dispatch);
          return true;
        default:
          return false;
      }
    },
    handleTextInput() {
      lastKeyAt = Date.now();
      return false;
    },
    handleClick(v, pos, event) {
      const target = event.target as HTMLElement | null;
      // a highlighted marker opens what it stands for
      const hl = target?.closest?.('.ev-hl') as HTMLElement | null;
      if (hl && v.state.selection.empty && hl.dataset.hl && hl.dataset.marker) {
        opts.openMarker(hl.dataset.hl, hl.dataset.marker);
        return true;
      }
      const follow = isMod(event) || !editable;
      if (!follow) return false;
      const anchor = target?.closest?.('a[href]') as HTMLAnchorElement | null;
      if (anchor) {
        const href = safeHref(anchor.getAttribute('href'));
        if (href) opts.openLink(href);
        return true;
      }
      const title = noteLinkAt(v.state, pos);
      if (title != null) {
        opts.followNoteLink(title);
        return true;
      }
      return false;
    },
    handleDOMEvents: {
      keydown(_v, event) {
        // The component swallows every Escape (it cancels the key's default
        // even when no command used it), which would hide the key from the
        // frame, where it leaves distraction-free mode. The editor uses it
        // only to close the note-link pop-up; otherwise it passes through.
        return event.key === 'Escape' && !event.isComposing && !editorState.wiki.value.open;
      },
      click(_v, event) {
        // never let the page itself navigate away on a link
        const target = event.target as HTMLElement | null;
        if (target?.closest?.('a[href]')) event.preventDefault();
        return false;
      },
      contextmenu(_v, event) {
        if (opts.contextMenu(event.clientX, event.clientY)) {
          event.preventDefault();
          return true;
        }
        return false;
      },
      blur() {
        setTimeout(() => {
          if (!destroyed && !view.hasFocus()) closeWiki();
        }, 0);
        return false;
      },
    },
  });

  function wikiKey(dir: 'next' | 'prev' | 'accept' | 'close') {
    const w = editorState.wiki.value;
    if (!w.open) return;
    const n = w.items.length;
    if (dir === 'close') return closeWiki();
    if (dir === 'next') editorState.wiki.value = { ...w, index: (w.index + 1) % n };
    else if (dir === 'prev') editorState.wiki.value = { ...w, index: (w.index - 1 + n) % n };
    else void acceptWikiRow(w.items[w.index]);
  }

  async function acceptWikiRow(row: WikiRow | undefined) {
    if (!row) return;
    const w = editorState.wiki.value;
    const title = await opts.acceptWiki(row);
    if (title == null || destroyed) return;
    const st = view.state;
    const to = st.selection.from;
    const from = Math.min(w.from, to);
    const text = `[[${title}]]`;
    const tr = st.tr.insertText(text, from, to);
    tr.setSelection(TextSelection.create(tr.doc, from + text.length));
    closeWiki();
    view.dispatch(tr);
    view.focus();
  }

  const onViewport = () => scrollCaret(true);
  if (typeof window !== 'undefined' && window.visualViewport) window.visualViewport.addEventListener('resize', onViewport);

  const host: Host = {
    view,
    noteId: opts.noteId,
    serializeDocument: () => serializeDocument(view.state.doc),
    wholeMarkdown: () => docToMarkdown(view.state.doc).trim(),
    selectionMarkdown: () => {
      const sel = view.state.selection;
      if (sel.empty) return '';
      return fragmentToMarkdown(sel.content().content);
    },
    selectionPlainText: () => selectionPlainText(view.state),
    wholePlainText: () => wholePlainText(view.state.doc),
    insertPlainText: (text) => {
      insertPlainTextCmd(text)(view.state, view.dispatch);
    },
    insertImage(src, alt, paragraphAfter = false) {
      const st = view.state;
      const schemaNodes = st.schema.nodes;
      const tr = st.tr.replaceSelectionWith(schemaNodes.image.create({ src, alt }), false);
      // the inserted node, found by its reference (ids are unique)
      let end = -1;
      tr.doc.descendants((node, pos) => {
        if (end >= 0) return false;
        if (node.type === schemaNodes.image && node.attrs.src === src) end = pos + node.nodeSize;
        return true;
      });
      if (end >= 0) {
        if (paragraphAfter) {
          // an attached file is followed by a fresh paragraph for the caret
          tr.insert(end, schemaNodes.paragraph.create());
          tr.setSelection(TextSelection.create(tr.doc, end + 1));
        } else {
          tr.setSelection(Selection.near(tr.doc.resolve(end)));
        }
      }
      view.dispatch(tr.scrollIntoView());
    },
    jumpToHeading(pos) {
      const tr = caretIntoHeading(view.state, pos);
      if (!tr) return;
      view.dispatch(tr);
      view.focus();
      try {
        const pane = opts.scroller();
        const dom = view.nodeDOM(pos) as HTMLElement | null;
        if (pane && dom) {
          const top = dom.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop;
          pane.scrollTo({ top, behavior: 'smooth' });
        }
      } catch {
        /* nothing to scroll to */
      }
    },
    focus: () => view.focus(),
    received(text) {
      if (destroyed || text === tracker.lastKnown) return;
      const current = docToMarkdown(view.state.doc);
      if (!dirty) {
        if (tracker.received(text, current)) replaceDocument(markdownToDoc(text));
        baseDoc = view.state.doc;
        return;
      }
      // Typing not yet handed over meets a text from elsewhere: keep both.
      const old = tracker.lastKnown;
      const baseText = docToMarkdown(baseDoc);
      const merged = rebaseText(baseText === normalizeSavedMarkdown(old) ? baseText : old, current, text);
      tracker.received(text, current);
      if (normalizeSavedMarkdown(merged) !== current) replaceDocument(markdownToDoc(merged));
      baseDoc = markdownToDoc(text);
      if (normalizeSavedMarkdown(merged) === normalizeSavedMarkdown(text)) dirty = false;
      else opts.edited?.(opts.noteId);
    },
    flush,
    setEditable(on) {
      editable = on;
      view.setProps({ editable: () => editable });
      if (!on) closeWiki();
    },
    markersChanged() {
      view.dispatch(view.state.tr.setMeta(markersKey, true));
    },
    wikiKey,
    destroy() {
      flush();
      destroyed = true;
      if (typeof window !== 'undefined' && window.visualViewport) window.visualViewport.removeEventListener('resize', onViewport);
      closeWiki();
      setTimeout(() => {
        try {
          view.destroy();
        } catch {
          /* already gone */
        }
      }, 0);
    },
  };
  refreshOutline();
  return host;
}

function isBlank(doc: PMNode): boolean {
  for (let i = 0; i < doc.childCount; i++) {
    const n = doc.child(i);
    if (n.type !== schema.nodes.paragraph || n.content.size) return false;
  }
  return true;
}

/** The note link under a position: `[[title]]` around it within its block, title trimmed. */
export function noteLinkAt(state: EditorState, pos: number): string | null {
  const $pos = state.doc.resolve(pos);
  if (!$pos.parent.isTextblock) return null;
  const text = $pos.parent.textBetween(0, $pos.parent.content.size, undefined, '\u0000');
  const off = $pos.parentOffset;
  const re = /\[\[([^\]\n]+)\]\]/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(text))) {
    if (off >= m.index && off <= m.index + m[0].length) return m[1].trim();
  }
  return null;
}

