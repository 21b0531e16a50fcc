import { h } from 'preact';
import { defineSetup } from '../base/builtin-modules';
import { t, plural } from '../base/i18n';
import { notify } from '../base/notices';
import { state } from '../base/state';
import { updateNote } from '../notes/store';
import type { Note } from '../base/lib/records';
import { LOCK_PREFIX } from '../format/text';
import { cleanText, countWords } from './clean';
import { editorState } from '../base/editor-state';

// The two core modules that belong to the editor: clean paste and the word
// counter. Their bodies are handed to the registry before the root mounts.

// The editing commands pull in ProseMirror, which must stay out of the first
// script: clean paste loads them when it is first used.
function cleanPaste(): Promise<void> {
  return import('./actions').then((m) => m.cleanPaste());
}

function openNote(): Note | undefined {
  const id = state.selectedId.value;
  return id ? state.notes.value.find((n) => n.id === id) : undefined;
}

/** The word counter's status text for a note and a selection word count. */
export function wordStatus(note: Note | undefined, selWords: number): string {
  if (!note) return '';
  if (note.text.startsWith(LOCK_PREFIX)) return t('заблоковано паролем');
  const c = countWords(note.text);
  const sel = selWords > 0 ? t('виділено {selWords} · ', { selWords }) : '';
  return sel + t('{words} {plural} · ~{minutes} хв читання', { words: c.words, plural: plural(c.words, ['слово', 'слова', 'слів']), minutes: c.minutes });
}

function WordDetails({ note }: { note?: Note }) {
  const n = note ?? openNote();
  if (!n || n.text.startsWith(LOCK_PREFIX)) return null;
  const c = countWords(n.text);
  return h(
    'section',
    { class: 'details-section word-count' },
    h('h3', null, t('Лічильник слів')),
    h(
      'dl',
      null,
      h('dt', null, t('Слова')),
      h('dd', null, String(c.words)),
      h('dt', null, t('Символи')),
      h('dd', null, String(c.characters)),
      h('dt', null, t('Час читання')),
      h('dd', null, t('~{minutes} хв', { minutes: c.minutes })),
    ),
  );
}

defineSetup('paste-clean', (api) => {
  api.addToolbarButton({ id: 'paste-clean', label: 'Чиста вставка', icon: 'eraser', run: () => void cleanPaste() });
  api.addCommand({ id: 'paste-clean', label: 'Чиста вставка', keys: 'Ctrl+Shift+V', run: () => void cleanPaste() });
  api.addNoteAction({
    id: 'clean-note',
    label: 'Очистити пробіли',
    run: (note: Note) => {
      const cleaned = cleanText(note.text);
      if (cleaned === note.text) {
        notify(t('Нотатка вже чиста'));
        return;
      }
      updateNote(note.id, { text: cleaned });
      notify(t('Текст нотатки очищено'));
    },
  });
});

defineSetup('word-count', (api) => {
  api.addStatusItem({ id: 'word-count', text: () => wordStatus(openNote(), editorState.selWords.value) });
  api.addDetailsSection({ id: 'word-count', label: 'Лічильник слів', view: WordDetails });
});
