import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { editorState, findOpenRequests } from '../../base/editor-state';
import { currentIndex, findKey, replaceAll, replaceCurrent, setFind, type FindState } from '../find';
import { EdIcon } from './icons';

// The find-and-replace bar over the open note.

export function counterText(f: FindState | null | undefined): string {
  if (!f || !f.query) return '';
  if (!f.matches.length) return t('Немає');
  return t('{n} з {count}', { n: currentIndex(f) + 1, count: f.matches.length });
}

function scrollToCurrent(pane: HTMLElement | null) {
  const ed = editorState.editor.value;
  if (!ed || !pane) return;
  const f = findKey.getState(ed.view.state);
  if (!f || !f.matches.length) return;
  const m = f.matches[currentIndex(f)];
  try {
    const c = ed.view.coordsAtPos(m.from);
    const box = pane.getBoundingClientRect();
    if (c.top < box.top + 70 || c.bottom > box.bottom - 60) pane.scrollTop += c.top - (box.top + box.height * 0.4);
  } catch {
    /* not laid out */
  }
}

/** Closes the bar and clears its marks; the caret goes back to the text. */
export function closeFind(): void {
  const e = editorState.editor.value;
  if (e) e.view.dispatch(setFind(e.view.state.tr, { query: '', current: 0 }));
  editorState.findOpen.value = false;
  editorState.findReplace.value = false;
  e?.focus();
}

export function FindBar({ scroller, version }: { scroller: () => HTMLElement | null; version: number }) {
  const open = editorState.findOpen.value;
  const showReplace = editorState.findReplace.value;
  const requests = findOpenRequests.value;
  const queryRef = useRef<HTMLInputElement>(null);
  const [replacement, setReplacement] = useState('');
  const ed = editorState.editor.value;
  const f = ed ? findKey.getState(ed.view.state) : null;
  void version;

  const update = (meta: Parameters<typeof setFind>[1]) => {
    const e = editorState.editor.value;
    if (!e) return;
    e.view.dispatch(setFind(e.view.state.tr, meta));
  };

  // In the same task as the render: the caret reaches the query before the
  // next key or click is handled, so a quick typist never types into the field
  // they left a moment ago.
  useLayoutEffect(() => {
    if (!open) return;
    const e = editorState.editor.value;
    if (!e) return;
    const st = e.view.state;
    let q = findKey.getState(st)?.query ?? '';
    if (!st.selection.empty) {
      const s = st.doc.textBetween(st.selection.from, st.selection.to, '\n', '\n');
      if (s && !s.includes('\n')) q = s;
    }
    update({ query: q, current: 0 });
    if (queryRef.current) {
      queryRef.current.value = q;
      queryRef.current.focus();
      queryRef.current.select();
    }
    scrollToCurrent(scroller());
  }, [open, requests]);

  if (!open || !ed) return null;

  const step = (d: number) => {
    const e = editorState.editor.value;
    const cur = e ? findKey.getState(e.view.state) : null;
    if (!cur || !cur.matches.length) return;
    update({ current: currentIndex(cur) + d });
    scrollToCurrent(scroller());
  };
  const close = closeFind;
  const doReplace = () => {
    const e = editorState.editor.value;
    if (!e) return;
    const tr = replaceCurrent(e.view.state, replacement);
    if (tr) e.view.dispatch(tr);
    scrollToCurrent(scroller());
  };
  const doAll = () => {
    const e = editorState.editor.value;
    if (!e) return;
    const r = replaceAll(e.view.state, replacement);
    if (!r) return;
    e.view.dispatch(r.tr);
    notify(t('Замінено: {n}', { n: r.count }));
  };
  const none = !f || !f.matches.length;
  return (
    <div class="ed-find" role="search" aria-label={t('Пошук у нотатці')}>
      <div class="ed-find-row">
        <input
          ref={queryRef}
          class="ed-find-input"
          type="search"
          placeholder={t('Знайти в нотатці')}
          aria-label={t('Знайти в нотатці')}
          onInput={(e) => update({ query: (e.currentTarget as HTMLInputElement).value, current: 0 })}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              step(e.shiftKey ? -1 : 1);
            } else if (e.key === 'Escape') {
              e.preventDefault();
              close();
            }
          }}
        />
        <span class="ed-find-count" aria-live="polite">{counterText(f)}</span>
        <button
          type="button"
          class={`ed-tb-btn ${f?.caseSensitive ? 'is-on' : ''}`}
          aria-pressed={!!f?.caseSensitive}
          title={t('Враховувати регістр')}
          aria-label={t('Враховувати регістр')}
          onClick={() => update({ caseSensitive: !f?.caseSensitive, current: 0 })}
        >
          Aa
        </button>
        <button type="button" class="ed-tb-btn" disabled={none} title={t('Попередній збіг')} aria-label={t('Попередній збіг')} onClick={() => step(-1)}>
          <EdIcon name="up" />
        </button>
        <button type="button" class="ed-tb-btn" disabled={none} title={t('Наступний збіг')} aria-label={t('Наступний збіг')} onClick={() => step(1)}>
          <EdIcon name="down" />
        </button>
        <button
          type="button"
          class={`ed-tb-btn ${showReplace ? 'is-on' : ''}`}
          title={t('Показати заміну')}
          aria-label={t('Показати заміну')}
          onClick={() => (editorState.findReplace.value = !showReplace)}
        >
          <EdIcon name="replace" />
        </button>
        <button type="button" class="ed-tb-btn" title={t('Закрити пошук')} aria-label={t('Закрити пошук')} onClick={close}>
          <EdIcon name="close" />
        </button>
      </div>
      {showReplace && (
        <div class="ed-find-row">
          <input
            class="ed-find-input"
            type="text"
            placeholder={t('Замінити на')}
            aria-label={t('Замінити на')}
            value={replacement}
            onInput={(e) => setReplacement((e.currentTarget as HTMLInputElement).value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                doReplace();
              } else if (e.key === 'Escape') {
                e.preventDefault();
                close();
              }
            }}
          />
          <button type="button" class="ed-text-btn" disabled={none} onClick={doReplace}>
            {t('Замінити')}
          </button>
          <button type="button" class="ed-text-btn" disabled={none} onClick={doAll}>
            {t('Усі')}
          </button>
        </div>
      )}
    </div>
  );
}
