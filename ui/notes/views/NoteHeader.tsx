// Above the editor: the trash line, the title row (icon and a growing title
// field) and the property chips; beside the pane, the details panel. Both
// change a note only through the store and the pickers.
import type { ComponentType } from 'preact';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { locale, t } from '../../base/i18n';
import { modules, type Contribution } from '../../base/modules';
import { state } from '../../base/state';
import { Icon } from '../../base/views/Icon';
import { editorState, jumpToHeading } from '../../base/editor-state';
import { displayTitle } from '../../format';
import { linkTargets } from '../../format/text';
import { folderPath, openNoteIconPicker } from '../folders';
import { PATH_SEPARATOR, shownColour } from '../lib/folders';
import { INBOX, type Note } from '../../base/lib/records';
import { relativeTime } from '../list';
import { openNote, restoreNote, updateNote } from '../store';
import { showTag, tagColour, toggleNoteTag } from '../tags';
import { moveNoteAsked } from './FolderPicker';
import { Glyph } from './glyphs';
import { openTagPicker } from './TagPicker';
import './list.css';

// Drawn inline so that no emoji font is needed.
function SmileMark() {
  return (
    <svg class="np-smile" width="26" height="26" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" aria-hidden="true">
      <circle cx="12" cy="12" r="9" />
      <path d="M8.5 14.5s1.3 1.8 3.5 1.8 3.5-1.8 3.5-1.8" />
      <path d="M9 9.5h.01M15 9.5h.01" stroke-width="2.4" />
    </svg>
  );
}

function GlobeMark() {
  return (
    <svg width="15" height="15" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" aria-hidden="true">
      <circle cx="12" cy="12" r="9" />
      <path d="M3 12h18M12 3c2.5 2.6 3.8 5.6 3.8 9s-1.3 6.4-3.8 9c-2.5-2.6-3.8-5.6-3.8-9S9.5 5.6 12 3z" />
    </svg>
  );
}

const isDayPage = (n: Note) => n.meta?.diary !== undefined && n.meta?.diary !== null;

interface ChipEntry {
  text: string;
  tooltip?: string;
  action?: () => unknown;
}

function moduleChipEntries(c: Contribution, note: Note): ChipEntry[] {
  const fn = c.items;
  if (typeof fn !== 'function') return [];
  try {
    const out = (fn as (n: Note) => ChipEntry[] | null | undefined)(note);
    return Array.isArray(out) ? out : [];
  } catch (err) {
    console.error('module chip failed', err);
    return [];
  }
}

export function FolderChip({ note, disabled }: { note: Note; disabled: boolean }) {
  const chain = note.collectionId === INBOX ? [] : folderPath(note.collectionId);
  const own = chain[chain.length - 1];
  return (
    <button type="button" class="np-chip np-folder" aria-label={t('Змінити теку')} title={t('Змінити теку')} disabled={disabled} onClick={() => void moveNoteAsked(note.id)}>
      <span class="nl-dot" style={own ? { background: shownColour(own.color, state.dark.value) } : undefined} />
      {chain.length ? chain.map((c) => c.name).join(PATH_SEPARATOR) : t('Без теки')}
    </button>
  );
}

export function TagChips({ note, trashed }: { note: Note; trashed: boolean }) {
  return (
    <>
      {(note.tags ?? []).map((tag) => (
        <span key={tag} class="np-chip np-tag" style={{ background: `color-mix(in srgb, ${shownColour(tagColour(tag), state.dark.value)} 22%, transparent)` }}>
          <button type="button" class="np-tag-name" onClick={() => showTag(tag)}>
            #{tag}
          </button>
          {!trashed && (
            <button type="button" class="np-tag-x" aria-label={t('Прибрати тег {t}', { t: tag })} title={t('Прибрати тег {t}', { t: tag })} onClick={() => toggleNoteTag(note.id, tag)}>
              ×
            </button>
          )}
        </span>
      ))}
      {!trashed && (
        <button type="button" class="np-chip np-add-tag" aria-label={t('Додати тег')} title={t('Додати тег')} onClick={() => openTagPicker(note.id)}>
          + {t('тег')}
        </button>
      )}
    </>
  );
}

function fitTitle(el: HTMLTextAreaElement): void {
  el.style.height = 'auto';
  el.style.height = `${el.scrollHeight}px`;
}

function TitleField({ note, readOnly }: { note: Note; readOnly: boolean }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  // The field grows with its content instead of scrolling. Measuring forces a
  // layout, so it happens only when the title or the width changes, not on
  // every redraw of the pane.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    fitTitle(el);
  }, [note.title]);
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    let width = el.clientWidth;
    const ro = new ResizeObserver(() => {
      if (el.clientWidth === width) return;
      width = el.clientWidth;
      fitTitle(el);
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  return (
    <textarea
      ref={ref}
      class="note-title np-title"
      rows={1}
      value={note.title}
      placeholder={t('Заголовок')}
      aria-label={t('Заголовок нотатки')}
      readOnly={readOnly}
      onInput={(e) => {
        const el = e.currentTarget as HTMLTextAreaElement;
        const clean = el.value.replace(/\r?\n/g, ' ');
        if (clean !== el.value) el.value = clean;
        updateNote(note.id, { title: clean });
      }}
      onKeyDown={(e) => {
        if (e.key !== 'Enter' || e.isComposing) return;
        // Enter goes on into the text instead of breaking the title.
        e.preventDefault();
        const live = editorState.editor.peek();
        if (live && live.noteId === note.id) {
          live.focus();
          const view = live.view;
          const sel = view.state.selection.constructor as unknown as { atStart(doc: unknown): unknown };
          try {
            view.dispatch(view.state.tr.setSelection(sel.atStart(view.state.doc) as never));
          } catch {
            /* the caret stays where the editor put it */
          }
          return;
        }
        const pm = (e.currentTarget as HTMLElement).closest('.ed, .note-pane')?.querySelector('.pm, [contenteditable="true"]') as HTMLElement | null;
        pm?.focus();
      }}
    />
  );
}

/** The trash line, the title row, the chips and the modules' panels. */
export function NoteHeader({ note }: { note: Note }) {
  const trashed = note.deletedAt != null;
  const day = isDayPage(note);
  const chips = modules.chips.value;
  const panels = modules.panels.value;
  return (
    <div class="np-head">
      {trashed && (
        <div class="np-trash" role="status">
          <span>{t('Нотатка в кошику. Редагувати можна після відновлення.')}</span>
          <button type="button" class="btn btn-small" onClick={() => restoreNote(note.id)}>
            {t('Відновити')}
          </button>
        </div>
      )}
      {!day && (
        <div class="np-title-row">
          <button
            type="button"
            class="np-icon"
            aria-label={note.icon ? t('Змінити іконку нотатки') : t('Додати іконку нотатки')}
            title={note.icon ? t('Змінити іконку') : t('Додати емодзі або іконку')}
            disabled={trashed}
            onClick={() => openNoteIconPicker(note.id)}
          >
            {note.icon ? <Glyph value={note.icon} size={34} fallback="none" /> : <SmileMark />}
          </button>
          <TitleField note={note} readOnly={trashed} />
        </div>
      )}
      <div class="np-chips">
        {!day && <FolderChip note={note} disabled={trashed} />}
        {!day && <TagChips note={note} trashed={trashed} />}
        {chips.map((c, i) => {
          const View = c.view as ComponentType<{ note: Note }> | undefined;
          if (View) return <View key={`${c.module}:${c.id ?? i}`} note={note} />;
          return moduleChipEntries(c, note).map((it, k) =>
            it.action && !trashed ? (
              <button key={`${c.module}:${i}:${k}`} type="button" class="np-chip" title={it.tooltip} onClick={() => void it.action!()}>
                {it.text}
              </button>
            ) : (
              <span key={`${c.module}:${i}:${k}`} class="np-chip np-plain" title={it.tooltip}>
                {it.text}
              </span>
            ),
          );
        })}
        {note.source?.trim() && <span class="np-source">{note.source}</span>}
        <span class="np-modified">{t('Змінено {dateTime}', { dateTime: relativeTime(note.updated) })}</span>
        {!state.phone.value && (
          <button
            type="button"
            class={`np-chip np-details ${state.details.value ? 'is-on' : ''}`}
            aria-pressed={state.details.value}
            title={t('Відомості')}
            onClick={() => (state.details.value = !state.details.peek())}
          >
            <Icon name="info" size={13} /> {t('Відомості')}
          </button>
        )}
      </div>
      {panels.map((p, i) => {
        const View = p.view as ComponentType<{ note: Note }> | undefined;
        return View ? <View key={`${p.module}:${p.id ?? i}`} note={note} /> : null;
      })}
    </div>
  );
}

/** "No note selected". */
export function NoNote() {
  return (
    <div class="np-empty">
      <p class="np-empty-title">{t('Нотатку не вибрано')}</p>
      <p>{t('Виберіть нотатку зі списку або створіть нову.')}</p>
    </div>
  );
}

/** The notes whose text links to this one by its title. */
export function backlinksOf(note: Note, notes: readonly Note[]): Note[] {
  const own = (note.title ?? '').trim().toLowerCase();
  if (!own) return [];
  return notes.filter((n) => n.id !== note.id && n.deletedAt == null && n.text.includes('[[') && linkTargets(n.text).includes(own));
}

export function DetailsPanel() {
  const id = state.selectedId.value;
  const note = id ? state.notes.value.find((n) => n.id === id) : undefined;
  const close = (
    <button type="button" class="icon-btn" aria-label={t('Закрити панель')} title={t('Закрити панель')} onClick={() => (state.details.value = false)}>
      ×
    </button>
  );
  if (!note)
    return (
      <aside class="pane details-pane" aria-label={t('Відомості')}>
        <header class="pane-head">
          <h2>{t('Відомості')}</h2>
          {close}
        </header>
        <p class="dp-empty">{t('Відкрийте нотатку, щоб побачити її відомості.')}</p>
      </aside>
    );
  const trashed = note.deletedAt != null;
  const headings = editorState.editor.value?.noteId === note.id ? editorState.headings.value : [];
  const links = backlinksOf(note, state.notes.value);
  const title = note.title.trim();
  const dateFmt = new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'long', year: 'numeric' });
  return (
    <aside class="pane details-pane" aria-label={t('Відомості')}>
      <header class="pane-head">
        <h2>{t('Відомості')}</h2>
        {close}
      </header>
      <div class="dp-body">
        {headings.length > 0 && (
          <section class="dp-sec" aria-label={t('Структура нотатки')}>
            <h3>{t('Структура')}</h3>
            {headings.map((h, i) => (
              <button key={i} type="button" class="dp-outline" style={{ paddingLeft: `${(h.level - 1) * 12 + 6}px` }} onClick={() => jumpToHeading(h.pos)}>
                {h.text || t('Без назви')}
              </button>
            ))}
          </section>
        )}
        <section class="dp-sec">
          <h3>{t('Тека')}</h3>
          <FolderChip note={note} disabled={trashed} />
        </section>
        <section class="dp-sec">
          <h3>{t('Зворотні посилання{n}', { n: links.length ? ` · ${links.length}` : '' })}</h3>
          {links.length ? (
            links.map((n) => (
              <button key={n.id} type="button" class="dp-link" onClick={() => openNote(n.id)}>
                {displayTitle(n, { translate: t })}
              </button>
            ))
          ) : (
            <p class="dp-hint">
              {title
                ? t('Жодна нотатка ще не посилається на цю через [[{title}]]', { title })
                : t('Дайте нотатці назву, щоб на неї можна було послатися')}
            </p>
          )}
        </section>
        <section class="dp-sec">
          <h3>{t('Теги')}</h3>
          <div class="np-chips">
            <TagChips note={note} trashed={trashed} />
          </div>
        </section>
        <section class="dp-sec">
          <h3>{t('Джерело')}</h3>
          <label class="dp-source">
            <GlobeMark />
            <input
              type="text"
              value={note.source}
              placeholder={t('Сайт або месенджер')}
              aria-label={t('Джерело')}
              readOnly={trashed}
              onInput={(e) => updateNote(note.id, { source: (e.currentTarget as HTMLInputElement).value })}
            />
          </label>
        </section>
        <section class="dp-sec">
          <h3>{t('Дати')}</h3>
          <dl class="dp-dates">
            <dt>{t('Створено')}</dt>
            <dd>{dateFmt.format(note.created)}</dd>
            <dt>{t('Змінено')}</dt>
            <dd>{relativeTime(note.updated)}</dd>
          </dl>
        </section>
        {modules.details.value.map((d, i) => {
          const View = d.view as ComponentType<{ note: Note }> | undefined;
          if (View) return <View key={`${d.module}:${d.id ?? i}`} note={note} />;
          const rows = typeof d.rows === 'function' ? ((d.rows as (n: Note) => [string, string][])(note) ?? []) : [];
          return (
            <section key={`${d.module}:${d.id ?? i}`} class="dp-sec">
              <h3>{t(String(d.title ?? d.label ?? ''))}</h3>
              <dl class="dp-dates">
                {rows.map(([k, v], j) => [<dt key={`k${j}`}>{k}</dt>, <dd key={`v${j}`}>{v}</dd>])}
              </dl>
            </section>
          );
        })}
      </div>
    </aside>
  );
}
