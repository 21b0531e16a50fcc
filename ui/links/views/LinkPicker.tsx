import { signal } from '@preact/signals';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { editorState } from '../../base/editor-state';
import { t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { state } from '../../base/state';
import { useListKeys } from '../../base/views/useListKeys';
import { Icon } from '../../base/views/Icon';
import { INBOX } from '../../base/lib/records';
import { displayTitle } from '../../format';
import { folderPathText } from '../../notes/folders';
import { searchNotes } from '../../notes/search';
import { createNote, noteById } from '../../notes/store';
import { excerpt, pickerRows, seedQuery, type PickerRow } from '../lib/picker';
import './links.css';

// "Link to a note": find a note by the search rules, or name a new one, and
// put `[[Title]]` in place of the editor's selection.

interface PickerRequest {
  noteId: string;
  seed: string;
}

export const linkPickerFor = signal<PickerRequest | null>(null);

export function openLinkPicker(noteId: string): void {
  const ed = editorState.editor.peek();
  const seed = ed && ed.noteId === noteId ? seedQuery(ed.selectionPlainText()) : '';
  linkPickerFor.value = { noteId, seed };
}

const close = () => (linkPickerFor.value = null);

function choose(req: PickerRequest, row: PickerRow): void {
  let title: string;
  if (row.kind === 'note') title = row.note.title.trim();
  else {
    title = row.title;
    createNote({ title, collectionId: noteById(req.noteId)?.collectionId ?? INBOX });
  }
  close();
  const ed = editorState.editor.peek();
  if (!ed || ed.noteId !== req.noteId) {
    notify(t('Відкрийте нотатку, щоб вставити посилання'));
    return;
  }
  ed.focus();
  ed.insertPlainText(`[[${title}]]`);
}

export function LinkPicker() {
  const req = linkPickerFor.value;
  const [query, setQuery] = useState('');
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!req) return;
    setQuery(req.seed);
    highlight(0);
    requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.select();
    });
  }, [req]);

  const notes = state.notes.value;
  const rows = useMemo(() => (req ? pickerRows(searchNotes(query), query, req.noteId) : []), [req, query, notes]);
  const keys = useListKeys(query, rows, (typed) => (req ? pickerRows(searchNotes(typed), typed, req.noteId) : []));
  const hi = keys.active;
  const highlight = keys.highlight;
  useEffect(() => {
    list.current?.querySelector('.lp-row.is-active')?.scrollIntoView({ block: 'nearest' });
  }, [hi]);

  if (!req) return null;
  const onKey = (e: KeyboardEvent) => {
    if (keys.onKey(e, field.current, (row) => choose(req, row))) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  };
  const opts = { translate: (s: string) => t(s) };

  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div class="app-window lp-win" role="dialog" aria-modal="true" aria-labelledby="lp-title" onKeyDown={onKey}>
        <header class="lp-head">
          <h2 id="lp-title">{t('Посилання на нотатку')}</h2>
          <button type="button" class="icon-btn" aria-label={t('Закрити')} onClick={close}>
            <Icon name="close" />
          </button>
        </header>
        <input
          ref={field}
          class="input lp-field"
          type="search"
          name="link-search"
          value={query}
          placeholder={t('Знайти нотатку для посилання')}
          aria-label={t('Знайти нотатку для посилання')}
          onInput={(e) => {
            setQuery((e.currentTarget as HTMLInputElement).value);
            highlight(0);
          }}
        />
        <div class="lp-rows" role="listbox" aria-label={t('Посилання на нотатку')} ref={list}>
          {rows.map((row, i) => (
            <button
              key={row.kind === 'note' ? row.note.id : '+create'}
              type="button"
              role="option"
              aria-selected={hi === i}
              class={`lp-row ${hi === i ? 'is-active' : ''}`}
              onMouseEnter={() => highlight(i)}
              onClick={() => choose(req, row)}
            >
              {row.kind === 'note' ? (
                <>
                  <span class="lp-title">{displayTitle(row.note, opts)}</span>
                  <span class="lp-meta">
                    {folderPathText(row.note.collectionId)}
                    {excerpt(row.note.text) && ` · ${excerpt(row.note.text)}`}
                  </span>
                </>
              ) : (
                <>
                  <span class="lp-title">{t('Створити нотатку «{trim}»', { trim: row.title })}</span>
                  <span class="lp-meta">{t('і вставити посилання на неї')}</span>
                </>
              )}
            </button>
          ))}
        </div>
        <div class="lp-foot">{t('↑↓ вибір · Enter вставити · Esc закрити')}</div>
      </div>
    </div>
  );
}
