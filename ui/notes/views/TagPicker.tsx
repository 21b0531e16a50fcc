import { signal } from '@preact/signals';
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { useListKeys } from '../../base/views/useListKeys';
import { state } from '../../base/state';
import { noteById } from '../noteIndex';
import { shownColour } from '../lib/folders';
import { pickerCreates, pickerRows } from '../lib/tags';
import { ensureTag, tagColour, tagCountList, toggleNoteTag } from '../tags';
import { NamedIcon } from './glyphs';

// The note's tag picker: type to narrow, click or Enter to toggle a tag,
// a last row creates the typed tag.

export interface TagPickerTarget {
  noteId: string;
}

/** The note whose tags the picker shows, while it is open. */
export const tagPickerTarget = signal<TagPickerTarget | null>(null);

export function openTagPicker(noteId: string): void {
  if (noteById(noteId)) tagPickerTarget.value = { noteId };
}

export function closeTagPicker(): void {
  tagPickerTarget.value = null;
}

export function TagPicker() {
  const tg = tagPickerTarget.value;
  if (!tg) return null;
  return <TagPickerWindow key={tg.noteId} noteId={tg.noteId} />;
}

type Choice = { path: string } | { create: string };

function TagPickerWindow({ noteId }: { noteId: string }) {
  const [query, setQuery] = useState('');
  const field = useRef<HTMLInputElement>(null);
  void state.notes.value;
  const note = noteById(noteId);
  const counts = tagCountList.value;
  const own = note?.tags ?? [];
  const rows = pickerRows(counts, own, query);
  const create = pickerCreates(counts, own, query);
  const total = rows.length + (create ? 1 : 0);
  const choicesFor = (text: string): Choice[] => {
    const list: Choice[] = pickerRows(counts, own, text).map((r) => ({ path: r.path }));
    const made = pickerCreates(counts, own, text);
    if (made) list.push({ create: made });
    return list;
  };
  const keys = useListKeys<Choice>(query, [...rows.map((r) => ({ path: r.path })), ...(create ? [{ create }] : [])], choicesFor);
  const hi = keys.active;
  const setHi = keys.highlight;

  useEffect(() => field.current?.focus(), []);

  if (!note) {
    closeTagPicker();
    return null;
  }

  const choose = (c: Choice) => {
    if ('path' in c) toggleNoteTag(noteId, c.path);
    else {
      const path = ensureTag(c.create);
      if (path && !noteById(noteId)?.tags.includes(path)) toggleNoteTag(noteId, path);
    }
    if (field.current) field.current.value = '';
    setQuery('');
    setHi(0);
    field.current?.focus();
  };
  const apply = (i: number) => {
    if (i < rows.length) choose({ path: rows[i].path });
    else if (create) choose({ create });
  };

  const onKey = (e: KeyboardEvent) => {
    if (keys.onKey(e, field.current, choose, { wrap: true, empty: closeTagPicker })) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeTagPicker();
    }
  };

  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && closeTagPicker()}>
      <div class="tag-win" role="dialog" aria-modal="true" aria-labelledby="tag-picker-title" onKeyDown={onKey}>
        <div class="tag-win-head">
          <h2 id="tag-picker-title">{t('Теги нотатки')}</h2>
          <button type="button" class="icon-btn" aria-label={t('Закрити')} onClick={closeTagPicker}>
            <NamedIcon name="X" />
          </button>
        </div>
        <div class="tag-win-fields">
          <input
            ref={field}
            class="tag-field"
            value={query}
            placeholder={t('Знайти або створити тег')}
            aria-label={t('Знайти або створити тег')}
            onInput={(e) => {
              setQuery((e.currentTarget as HTMLInputElement).value);
              setHi(0);
            }}
          />
        </div>
        <div class="tag-win-body" role="listbox" aria-label={t('Теги нотатки')}>
          {rows.map((r, i) => {
            const on = own.includes(r.path);
            return (
              <button
                key={r.path}
                type="button"
                role="option"
                aria-selected={on}
                class={`tag-row ${hi === i ? 'is-active' : ''}`}
                style={{ width: '100%' }}
                onMouseEnter={() => setHi(i)}
                onClick={() => apply(i)}
              >
                <span class="tag-dot" style={{ background: shownColour(tagColour(r.path), state.dark.value) }} />
                <span class="tag-name">#{r.path}</span>
                <span class="tag-count">{r.count}</span>
                <span class="tag-tick">{on ? <NamedIcon name="Check" size={15} /> : null}</span>
              </button>
            );
          })}
          {create && (
            <button
              type="button"
              role="option"
              aria-selected={false}
              class={`tag-row ${hi === rows.length ? 'is-active' : ''}`}
              style={{ width: '100%' }}
              onMouseEnter={() => setHi(rows.length)}
              onClick={() => apply(rows.length)}
            >
              <NamedIcon name="Plus" size={14} />
              <span class="tag-name">{t('Створити тег «{clean}»', { clean: create })}</span>
            </button>
          )}
        </div>
        <div class="tag-hint">{t('Клік додає або прибирає тег · ↑↓ вибір · Enter застосувати · Esc закрити')}</div>
      </div>
    </div>
  );
}
