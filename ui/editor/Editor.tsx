import { useEffect, useRef, useState } from 'preact/hooks';
import { effect, signal, untracked } from '@preact/signals';
import { t } from '../base/i18n';
import { state } from '../base/state';
import { confirm } from '../base/dialogs';
import { modules, points, type Contribution } from '../base/modules';
import { openExternal } from '../base/shell';
import { createNote, findNoteByTitle, noteById, noteTyped, openNote, setLiveTextTaker, updateNote } from '../notes/store';
import { INBOX, type Note } from '../base/lib/records';
import { isLockedNote, noteLock } from '../notes/locked';
import { cleanPaste, copyAsMarkdown, copyAsPlainText, paste, selectionActionText } from './actions';
import { editorMounted, editorState, openFind } from '../base/editor-state';
import { createHost, type Host, type HostOptions } from './host';
import { wikiCandidates } from './wiki';
import type { Marker, MarkerSource } from './find';
import { PhoneBar, Toolbar } from './views/Toolbar';
import { FindBar, closeFind } from './views/FindBar';
import { EditorMenuHost, contextItems, editorMenu, type EdMenuItem } from './views/EditorMenu';
import { WikiPopup } from './views/WikiPopup';
import { EmojiPicker, toggleEmojiPicker } from './views/EmojiPicker';
import { editorMedia, type EditorMedia } from './media';
import './editor.css';

// The rich-text editor of the open note. It is loaded lazily (see load.ts):
// everything ProseMirror needs stays out of the first paint. The note pane
// owns the frame around it (the scrolling page and the title field, which
// must exist and keep its focus before this code arrives); this module fills
// in the toolbar and find bar above the page (`EditorChrome`) and the text
// below the title (`Editor`).

export interface EditorProps {
  id: string;
  text: string;
  editable: boolean;
  /** the element that scrolls the note */
  scroller: () => HTMLElement | null;
}

export interface EditorChromeProps {
  id: string;
  editable: boolean;
  /** shown under the title; off in reading mode and for trashed notes */
  toolbar?: boolean;
  scroller: () => HTMLElement | null;
}

function noteOf(id: string): Note | undefined {
  return noteById(id);
}

// the live host, for the chrome's pop-ups; and a counter that moves with the
// document only while the find bar is open, so its count follows typing
// without redrawing the toolbar on every key
let liveHost: Host | null = null;
const findVersion = signal(0);

function isTextField(el: Element | null): boolean {
  if (!el || el === document.body) return false;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || (el as HTMLElement).isContentEditable;
}

/** The image node view the media feature gives, if any. */
function mediaNodeViews(media: EditorMedia): NonNullable<HostOptions['nodeViews']> {
  const view = media.view;
  return view ? { image: (node, v, getPos) => view(node, v, getPos) } : {};
}

function markerSources(note: Note | undefined): MarkerSource[] {
  if (!note) return [];
  const out: MarkerSource[] = [];
  for (const h of modules.highlighters.value as Contribution[]) {
    const fn = h.markers;
    if (typeof fn !== 'function') continue;
    try {
      const markers = (fn as (n: Note) => Marker[])(note);
      if (Array.isArray(markers)) out.push({ id: String(h.id ?? h.module ?? ''), markers });
    } catch (err) {
      console.error('highlighter failed', err);
    }
  }
  return out;
}

export function Editor({ id, text, editable, scroller }: EditorProps) {
  const mountRef = useRef<HTMLDivElement>(null);
  const hostRef = useRef<Host | null>(null);
  const [blank, setBlank] = useState(!text.trim());

  useEffect(() => {
    const mount = mountRef.current;
    if (!mount) return;
    const host = createHost(mount, {
      noteId: id,
      label: t('Текст нотатки'),
      text,
      editable,
      // A locked note's text reaches the store only through the lock, encrypted.
      save: (noteId, md) => {
        if (!noteLock.peek()?.save(noteId, md)) updateNote(noteId, { text: md });
      },
      edited: (noteId) => {
        if (!noteLock.peek()?.typed(noteId)) noteTyped(noteId);
      },
      scroller,
      typewriter: () => state.typewriter.value,
      actions: {
        openFind,
        noteLinkPicker: () => {
          points.noteWindows.peek().linkPicker?.(id);
        },
        cleanPaste: () => void cleanPaste(),
      },
      wikiCandidates: (typed) => wikiCandidates(state.notes.value, typed),
      acceptWiki: async (row) => {
        if (row.create) {
          const cur = noteOf(id);
          createNote({ title: row.title, collectionId: cur?.collectionId ?? INBOX });
        }
        return row.title;
      },
      followNoteLink: async (title) => {
        const found = findNoteByTitle(title);
        if (found) {
          openNote(found.id);
          return;
        }
        const ok = await confirm(t('Нотатки «{title}» ще немає. Створити?', { title }), { ok: t('Створити') });
        if (!ok) return;
        const cur = noteOf(id);
        const created = createNote({ title, collectionId: cur?.collectionId ?? INBOX });
        openNote(created.id);
      },
      openLink: (href) => openExternal(href),
      markerSources: () => markerSources(noteOf(id)),
      openMarker: (hl, markerId) => {
        const h = (modules.highlighters.value as Contribution[]).find((x) => String(x.id ?? x.module ?? '') === hl);
        if (h && typeof h.open === 'function') (h.open as (id: string) => void)(markerId);
      },
      contextMenu: (x, y) => {
        if (state.phone.value) return false;
        editorMenu.value = {
          x,
          y,
          items: contextItems({
            image: editorMedia.peek().pickImages,
            file: editorMedia.peek().pickFiles,
            voice: editorMedia.peek().record,
            newNoteFromSelection: () => {
              const ed = editorState.editor.value;
              if (!ed) return;
              const md = (ed.selectionMarkdown() || ed.wholeMarkdown()).trim();
              if (!md) return;
              const cur = noteOf(id);
              const n = createNote({ text: md, collectionId: cur?.collectionId ?? INBOX });
              openNote(n.id);
              import('../base/notices').then(({ notify }) => notify(t('Створено нову нотатку')));
            },
          }),
        };
        return true;
      },
      onBlank: setBlank,
      onFiles: (_view, files) => {
        const take = editorMedia.peek().files;
        return take ? take(id, files) : false;
      },
      nodeViews: mediaNodeViews(editorMedia.peek()),
      onTransaction: () => {
        if (editorState.findOpen.peek()) findVersion.value = findVersion.peek() + 1;
      },
    });
    hostRef.current = host;
    liveHost = host;
    editorState.editor.value = host;
    editorMounted(id);
    // the store takes the typing whenever it reads or replaces this note's text
    const taker = (noteId?: string) => {
      if (noteId === undefined || noteId === id) host.flush();
    };
    const withdrawTaker = setLiveTextTaker(taker);
    // A text replaced from outside (a merge, a module's action) reaches the
    // editor in the same task, before any further key press is handled.
    // For an unlocked note that is its readable text: a newer envelope from
    // elsewhere reaches the editor once the lock has opened it.
    const stopText = effect(() => {
      void state.notes.value;
      const n = noteById(id);
      if (!n) return;
      const text = isLockedNote(n) ? noteLock.value?.plainText(id) : n.text;
      if (text !== undefined) untracked(() => host.received(text));
    });
    // a freshly created note opens with the caret in its text, unless the
    // user is already typing somewhere (the title, while this code loaded)
    const fresh = noteOf(id);
    if (editable && fresh && !fresh.title && !fresh.text && !isTextField(document.activeElement)) host.view.focus();
    // Ctrl+F and Ctrl+H reach the find bar from anywhere while an editor is open
    const onKey = (e: KeyboardEvent) => {
      // Escape closes the innermost thing first: an open find bar goes before
      // focus mode or anything else the frame would leave, wherever the caret is
      if (e.key === 'Escape' && !e.defaultPrevented && editorState.findOpen.peek()) {
        e.preventDefault();
        closeFind();
        return;
      }
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
      if ((e.target as HTMLElement | null)?.closest?.('.pm')) return;
      if (e.code === 'KeyF' || e.code === 'KeyH') {
        e.preventDefault();
        openFind(e.code === 'KeyH');
      }
    };
    document.addEventListener('keydown', onKey);
    // media code that arrives after the editor replaces the plain image views
    let firstMedia = true;
    const stopMedia = effect(() => {
      const media = editorMedia.value;
      if (firstMedia) {
        firstMedia = false;
        return;
      }
      untracked(() => host.view.setProps({ nodeViews: mediaNodeViews(media) }));
    });
    const stopMarkers = effect(() => {
      // re-read when the highlighters or the note change
      void modules.highlighters.value;
      void state.notes.value;
      untracked(() => host.markersChanged());
    });
    return () => {
      stopText();
      stopMedia();
      document.removeEventListener('keydown', onKey);
      stopMarkers();
      // what was typed is saved before the editor goes (note switch, close)
      host.flush();
      withdrawTaker();
      if (liveHost === host) liveHost = null;
      editorState.findOpen.value = false;
      editorState.findReplace.value = false;
      editorState.headings.value = [];
      editorState.selWords.value = 0;
      if (editorState.editor.value === host) editorState.editor.value = null;
      hostRef.current = null;
      host.destroy();
    };
  }, [id]);

  useEffect(() => {
    hostRef.current?.setEditable(editable);
  }, [editable]);

  return (
    <div class="ed-hint-wrap">
      {blank && editable && <div class="ed-hint" aria-hidden="true">{t('Почніть писати або вставте текст…')}</div>}
      <div ref={mountRef} class="ed-mount" />
    </div>
  );
}

/** The toolbar (or the phone's bar) and the find bar above the page, and the editor's pop-ups. */
export function EditorChrome({ id, editable, toolbar = true, scroller }: EditorChromeProps) {
  const status = (modules.status.value as Contribution[])
    .map((s) => (typeof s.text === 'function' ? String((s.text as () => unknown)() ?? '') : String(s.label ?? '')))
    .filter(Boolean)
    .join(' · ');
  // reading the point's value subscribes, so the button comes with the picker
  const linkPicker = points.noteWindows.value.linkPicker;
  const media = editorMedia.value;

  return (
    <>
      {toolbar && editable && !state.phone.value && (
        <Toolbar
          status={state.details.value ? '' : status}
          extras={{ emoji: toggleEmojiPicker, noteLink: linkPicker && (() => linkPicker(id)), image: media.pickImages, file: media.pickFiles, voice: media.record }}
        />
      )}
      {toolbar && editable && state.phone.value && (
        <PhoneBar
          emoji={toggleEmojiPicker}
          noteLink={linkPicker && (() => linkPicker(id))}
          voice={media.record}
          paste={() => void paste()}
          selectionMenu={(x, y) => {
            const items: EdMenuItem[] = [
              { label: 'Копіювати як…', submenu: [{ label: 'Без форматування', action: copyAsPlainText }, { label: 'Markdown', action: copyAsMarkdown }] },
            ];
            for (const a of modules.selectionActions.value as Contribution[]) {
              items.push({
                label: String(a.label ?? ''),
                action: () => (typeof a.run === 'function' ? (a.run as (s: string, n: unknown) => unknown)(selectionActionText(), noteOf(id)) : undefined),
              });
            }
            editorMenu.value = { x, y, items };
          }}
        />
      )}
      <FindBar scroller={scroller} version={findVersion.value} />
      <WikiPopup
        onPick={(i) => {
          const w = editorState.wiki.value;
          editorState.wiki.value = { ...w, index: i };
          liveHost?.wikiKey('accept');
        }}
      />
      <EditorMenuHost />
      <EmojiPicker />
    </>
  );
}

export default Editor;
