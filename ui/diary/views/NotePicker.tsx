import { signal } from '@preact/signals';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { state } from '../../base/state';
import { useEscape } from '../../base/views/useEscape';
import { displayTitle } from '../../format';
import { folderPathText } from '../../notes/folders';
import { createNote } from '../../notes/store';
import { pickerNotes, stepHighlight, titleToCreate } from '../lib/picker';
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

function PickerWindow({ req }: { req: PickerRequest }) {
  const [text, setText] = useState('');
  const [active, setActive] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const notes = state.notes.value;
  const cols = state.collections.value;
  const list = useMemo(() => pickerNotes(notes, cols, text, Date.now()), [notes, cols, text]);
  const create = titleToCreate(text, list);
  const rows = list.length + (create ? 1 : 0);
  const shown = Math.min(active, Math.max(0, rows - 1));

  useEffect(() => input.current?.focus(), []);
  useLayoutEffect(() => {
    listRef.current?.querySelector('.is-active')?.scrollIntoView({ block: 'nearest' });
  }, [shown, text]);
  useEscape(closeNotePicker);

  const choose = (id: string) => {
    closeNotePicker();
    req.onPick(id);
  };
  const pick = (i: number) => {
    const n = list[i];
    if (n) choose(n.id);
    else if (create && i === list.length) choose(createNote({ title: create }).id);
  };
  // Keys can arrive before the render of what was just typed, or of the last
  // arrow: they work from the field's own text and the highlight as last set,
  // so Enter never picks a row of an older list.
  const activeNow = useRef(0);
  const highlight = (i: number) => {
    activeNow.current = i;
    setActive(i);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp' && !(e.key === 'Enter' && !e.isComposing)) return;
    e.preventDefault();
    const typed = (e.currentTarget as HTMLInputElement).value;
    const l = typed === text ? list : pickerNotes(notes, cols, typed, Date.now());
    const c = typed === text ? create : titleToCreate(typed, l);
    const count = l.length + (c ? 1 : 0);
    const at = Math.min(activeNow.current, Math.max(0, count - 1));
    if (e.key === 'Enter') {
      if (l[at]) choose(l[at].id);
      else if (c && at === l.length) choose(createNote({ title: c }).id);
    } else highlight(stepHighlight(at, e.key === 'ArrowDown' ? 1 : -1, count));
  };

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
