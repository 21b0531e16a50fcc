import { signal } from '@preact/signals';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { state } from '../../base/state';
import { useEscape } from '../../base/views/useEscape';
import { useListKeys } from '../../base/views/useListKeys';
import type { Collection, Note } from '../../base/lib/records';
import { displayTitle } from '../../format';
import { folderPathText } from '../../notes/folders';
import { createNote } from '../../notes/store';
import { pickerNotes, titleToCreate } from '../lib/picker';
import './pages.css';

// One window for choosing a note, for attaching it to a day and for linking
// it to an event. It sits in its own overlay above the event window, so the
// one who asked is told of the choice through a callback rather than owning
// the window.

interface PickerRequest {
  /** Fresh state for every opening. */
  seq: number;
  title: string;
  onPick: (noteId: string) => void;
}

export const pickerRequest = signal<PickerRequest | null>(null);
let opened = 0;

export function openNotePicker(title: string, onPick: (noteId: string) => void): void {
  pickerRequest.value = { seq: ++opened, title, onPick };
}

export const closeNotePicker = (): void => void (pickerRequest.value = null);

export function NotePicker() {
  const req = pickerRequest.value;
  return req ? <PickerWindow key={req.seq} req={req} /> : null;
}

type Row = { note: Note } | { create: string };

function rowsFor(notes: readonly Note[], cols: readonly Collection[], text: string): Row[] {
  const list = pickerNotes(notes, cols, text, Date.now());
  const create = titleToCreate(text, list);
  const rows: Row[] = list.map((note) => ({ note }));
  if (create) rows.push({ create });
  return rows;
}

function PickerWindow({ req }: { req: PickerRequest }) {
  const [text, setText] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const notes = state.notes.value;
  const cols = state.collections.value;
  const all = useMemo(() => rowsFor(notes, cols, text), [notes, cols, text]);
  const keys = useListKeys(text, all, (typed) => rowsFor(notes, cols, typed));
  const shown = keys.active;
  const list = all.flatMap((r) => ('note' in r ? [r.note] : []));
  const last = all[all.length - 1];
  const create = last && 'create' in last ? last.create : null;
  const rows = all.length;
  const highlight = keys.highlight;

  useEffect(() => input.current?.focus(), []);
  useLayoutEffect(() => {
    listRef.current?.querySelector('.is-active')?.scrollIntoView({ block: 'nearest' });
  }, [shown, text]);
  useEscape(closeNotePicker);

  const choose = (row: Row | undefined) => {
    if (!row) return;
    closeNotePicker();
    req.onPick('note' in row ? row.note.id : createNote({ title: row.create }).id);
  };
  const pick = (i: number) => choose(all[i]);
  const onKey = (e: KeyboardEvent) => void keys.onKey(e, e.currentTarget as HTMLInputElement, choose);

  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && closeNotePicker()}>
      <div class="app-window dy-picker" role="dialog" aria-modal="true" aria-labelledby="dy-picker-title">
        <h2 id="dy-picker-title">{req.title}</h2>
        <input
          ref={input}
          class="input"
          type="search"
          name="note-picker-search"
          aria-label={t('Пошук нотатки')}
          placeholder={t('Пошук нотатки')}
          aria-controls="dy-picker-list"
          aria-activedescendant={rows ? `dy-pick-${shown}` : undefined}
          value={text}
          onInput={(e) => {
            setText((e.currentTarget as HTMLInputElement).value);
            highlight(0);
          }}
          onKeyDown={onKey}
        />
        <ul class="dy-pick-list" id="dy-picker-list" role="listbox" ref={listRef} aria-label={req.title}>
          {list.map((n, i) => (
            <li
              key={n.id}
              id={`dy-pick-${i}`}
              role="option"
              aria-selected={i === shown}
              class={`dy-pick-row ${i === shown ? 'is-active' : ''}`}
              data-note={n.id}
              onMouseMove={() => i !== shown && highlight(i)}
              onClick={() => pick(i)}
            >
              <span class="dy-pick-title">{displayTitle(n, { translate: t })}</span>
              <span class="dy-pick-side">{folderPathText(n.collectionId)}</span>
            </li>
          ))}
          {create && (
            <li
              id={`dy-pick-${list.length}`}
              role="option"
              aria-selected={shown === list.length}
              class={`dy-pick-row dy-pick-create ${shown === list.length ? 'is-active' : ''}`}
              onMouseMove={() => shown !== list.length && highlight(list.length)}
              onClick={() => pick(list.length)}
            >
              {t('Створити нотатку «{trim}»', { trim: create })}
            </li>
          )}
        </ul>
        {!rows && <p class="dy-empty">{t('Нічого не знайдено')}</p>}
        <footer class="dy-attach-foot">
          <button type="button" class="btn" onClick={closeNotePicker}>
            {t('Скасувати')}
          </button>
        </footer>
      </div>
    </div>
  );
}
