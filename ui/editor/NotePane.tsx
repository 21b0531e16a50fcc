import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { t } from '../app/i18n';
import { state } from '../app/state';
import { NoNote, NoteHeader } from '../notes/views/NoteHeader';
import type { EditorProps } from './Editor';
import { loadEditor } from './load';
import './modules';

// The open note in the editor column: its title field and the rich-text
// editor, which arrives lazily. Until it has loaded, the title is already there.

let loaded: ComponentType<EditorProps> | null = null;

export function NotePane() {
  const id = state.selectedId.value;
  const note = id ? state.notes.value.find((n) => n.id === id) : undefined;
  const [Editor, setEditor] = useState<ComponentType<EditorProps> | null>(() => loaded);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    if (Editor || !note) return;
    let live = true;
    loadEditor()
      .then((E) => {
        loaded = E;
        if (live) setEditor(() => E);
      })
      .catch((err) => {
        console.error('editor failed to load', err);
        if (live) setFailed(true);
      });
    return () => {
      live = false;
    };
  }, [!!note, Editor]);

  if (!note) {
    return (
      <section class="pane editor-pane editor-empty" aria-label={t('Нотатка')}>
        <NoNote />
      </section>
    );
  }
  if (note.text.startsWith('tvlock1:')) {
    // the stored text is an encrypted envelope: editing it as text would destroy it
    return (
      <section class="pane editor-pane editor-empty" aria-label={t('Нотатка')}>
        <p>{t('🔒 Нотатка заблокована паролем')}</p>
      </section>
    );
  }
  const trashed = note.deletedAt != null;
  const editable = !trashed && !state.preview.value;
  const title = <NoteHeader note={note} />;
  return (
    <section class="pane editor-pane note-pane" aria-label={t('Нотатка')}>
      {state.preview.value && !trashed && (
        <button type="button" class="ed-text-btn ed-edit-btn" onClick={() => (state.preview.value = false)}>
          {t('Редагувати')}
        </button>
      )}
      {Editor ? (
        <Editor key={note.id} id={note.id} text={note.text} editable={editable} toolbar={editable} header={title} />
      ) : (
        <div class="ed-page">
          {title}
          <div class="note-loading">{failed ? t('Не вдалося завантажити редактор') : t('Завантаження')}</div>
        </div>
      )}
    </section>
  );
}
