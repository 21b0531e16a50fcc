import { useEffect, useRef } from 'preact/hooks';
import { updateNote } from '../../notes/store';
import { t } from '../i18n';
import { state } from '../state';

// A plain title field and text area over the note store. The rich editor
// replaces this component; until then the Markdown text is edited as is.

export function InterimEditor() {
  const id = state.selectedId.value;
  const note = id ? state.notes.value.find((n) => n.id === id) : undefined;
  const textRef = useRef<HTMLTextAreaElement>(null);

  // A freshly created note opens with the cursor in its text.
  useEffect(() => {
    if (note && !note.title && !note.text) textRef.current?.focus();
  }, [note?.id]);

  if (!note) {
    return (
      <section class="pane editor-pane editor-empty" aria-label={t('Нотатка')}>
        <p>{t('Виберіть нотатку або створіть нову')}</p>
      </section>
    );
  }
  const readOnly = note.deletedAt != null;
  return (
    <section class="pane editor-pane" aria-label={t('Нотатка')}>
      <div class="editor-page">
        <input
          class="editor-title"
          type="text"
          value={note.title}
          placeholder={t('Назва')}
          aria-label={t('Назва')}
          readOnly={readOnly}
          onInput={(e) => updateNote(note.id, { title: (e.currentTarget as HTMLInputElement).value })}
        />
        <textarea
          ref={textRef}
          class="editor-text"
          value={note.text}
          placeholder={t('Почніть писати…')}
          aria-label={t('Текст нотатки')}
          readOnly={readOnly}
          onInput={(e) => updateNote(note.id, { text: (e.currentTarget as HTMLTextAreaElement).value })}
        />
      </div>
    </section>
  );
}
