import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../base/i18n';
import { state } from '../base/state';
import { isLockedNote, noteLock } from '../notes/locked';
import { NoNote, NoteHeader } from '../notes/views/NoteHeader';
import { loadEditor, type EditorParts } from './load';
import { MODULE_BUTTONS_IN_BAR, NoteBar } from './views/NoteBar';
import './modules';
import './pane.css';

// The open note in the editor column: its title field and the rich-text
// editor, which arrives lazily. The pane draws the frame itself, so the title
// field sits at one place in the tree from the first paint on: when the
// editor lands it fills the slots around the title and never rebuilds it, and
// whatever the user was typing there keeps its focus.

let loaded: EditorParts | null = null;

export function NotePane() {
  const id = state.selectedId.value;
  const note = id ? state.notes.value.find((n) => n.id === id) : undefined;
  const [parts, setParts] = useState<EditorParts | null>(() => loaded);
  const [failed, setFailed] = useState(false);
  const scrollRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (parts || !note) return;
    let live = true;
    loadEditor()
      .then((p) => {
        loaded = p;
        if (live) setParts(p);
      })
      .catch((err) => {
        console.error('editor failed to load', err);
        if (live) setFailed(true);
      });
    return () => {
      live = false;
    };
  }, [!!note, parts]);

  if (!note) {
    return (
      <section class="pane editor-pane editor-empty" aria-label={t('Нотатка')}>
        <NoNote />
      </section>
    );
  }
  const trashed = note.deletedAt != null;
  // A locked note's stored text is an encrypted envelope: editing it as text
  // would destroy it. Once unlocked, the editor works on its readable text.
  const lock = noteLock.value;
  const locked = isLockedNote(note);
  const plain = locked ? lock?.plainText(note.id) : note.text;
  if (plain === undefined) {
    const Form = lock?.form;
    return (
      <section class="pane editor-pane note-pane is-locked" aria-label={t('Нотатка')}>
        <NoteBar note={note} toolbarShown={null} />
        <div class="ed is-readonly">
          <div class="ed-scroll">
            <div class="ed-page">
              <NoteHeader note={note} />
              {Form ? <Form key={note.id} note={note} /> : <p class="note-locked">{t('🔒 Нотатка заблокована паролем')}</p>}
            </div>
          </div>
        </div>
      </section>
    );
  }
  const editable = !trashed && !state.preview.value;
  const scroller = () => scrollRef.current;
  const Chrome = parts?.EditorChrome;
  const Body = parts?.Editor;
  return (
    <section class="pane editor-pane note-pane" aria-label={t('Нотатка')}>
      <NoteBar note={note} toolbarShown={editable && !state.phone.value ? MODULE_BUTTONS_IN_BAR : 0} />
      {state.preview.value && !trashed && (
        <button type="button" class="ed-text-btn ed-edit-btn" onClick={() => (state.preview.value = false)}>
          {t('Редагувати')}
        </button>
      )}
      <div class={`ed ${editable ? '' : 'is-readonly'} ${state.typewriter.value ? 'is-typewriter' : ''}`}>
        {Chrome ? <Chrome id={note.id} editable={editable} toolbar={editable} scroller={scroller} /> : null}
        <div class="ed-scroll" ref={scrollRef}>
          <div class="ed-page">
            <NoteHeader note={note} />
            {Body ? (
              <Body key={note.id} id={note.id} text={plain} editable={editable} scroller={scroller} />
            ) : (
              <div class="note-loading">{failed ? t('Не вдалося завантажити редактор') : t('Завантаження')}</div>
            )}
          </div>
        </div>
      </div>
    </section>
  );
}
