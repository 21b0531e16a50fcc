import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { displayTitle } from '../../format';
import { folderPathText } from '../../notes/folders';
import type { Note } from '../../base/lib/records';
import { openNote } from '../../notes/store';
import { allCommands, paletteSearch, runAction, sectionLabel } from '../commands';
import { t } from '../../base/i18n';
import { filterCommands, paletteNotes, queryWords, type PaletteCommand, type Section } from '../lib/palette';
import { state } from '../../base/state';
import { Icon } from '../../base/views/Icon';
import { useListKeys } from '../../base/views/useListKeys';
import './command.css';

// Ctrl+K: notes and commands in one list, narrowed on every keystroke.

type Row = { kind: 'note'; note: Note } | { kind: 'cmd'; cmd: PaletteCommand };

function rowsFor(query: string): Row[] {
  const notes = paletteNotes(paletteSearch(query), queryWords(query).length > 0);
  const commands = filterCommands(allCommands(), query, sectionLabel);
  return [...notes.map((note) => ({ kind: 'note' as const, note })), ...commands.map((cmd) => ({ kind: 'cmd' as const, cmd }))];
}

export function Palette() {
  const [query, setQuery] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => input.current?.focus(), []);

  const rows = rowsFor(query);
  const keys = useListKeys(query, rows, rowsFor);
  const active = keys.active;
  const setActive = keys.highlight;

  useLayoutEffect(() => {
    listRef.current?.querySelector('.pal-row.is-active')?.scrollIntoView({ block: 'nearest' });
  }, [active, query]);

  const close = () => (state.paletteOpen.value = false);
  const run = (r: Row | undefined) => {
    if (!r) return;
    close();
    if (r.kind === 'note') openNote(r.note.id);
    else void runAction(r.cmd.run);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else keys.onKey(e, input.current, run);
  };

  let lastSection: Section | null = null;
  return (
    <div class="pal-backdrop" aria-label={t('Закрити палітру')} onClick={(e) => e.target === e.currentTarget && close()}>
      <div class="pal" role="dialog" aria-modal="true" aria-label={t('Командна палітра')}>
        <div class="pal-field">
          <Icon name="search" />
          <input
            ref={input}
            type="text"
            value={query}
            placeholder={t('Перейти до нотатки або виконати команду')}
            aria-label={t('Перейти до нотатки або виконати команду')}
            onInput={(e) => {
              setQuery((e.currentTarget as HTMLInputElement).value);
              setActive(0);
            }}
            onKeyDown={onKey}
          />
        </div>
        <div class="pal-list" ref={listRef} role="listbox">
          {rows.length === 0 && <p class="pal-empty">{t('Нічого не знайдено')}</p>}
          {rows[0]?.kind === 'note' && <div class="pal-head">{t('Нотатки')}</div>}
          {rows.map((r, i) => {
            const head =
              r.kind === 'cmd' && r.cmd.section !== lastSection ? <div class="pal-head">{sectionLabel((lastSection = r.cmd.section))}</div> : null;
            return (
              <>
                {head}
                <div
                  key={r.kind === 'note' ? 'n:' + r.note.id : 'c:' + r.cmd.id}
                  role="option"
                  data-cmd={r.kind === 'cmd' ? r.cmd.id : undefined}
                  aria-selected={i === active}
                  class={`pal-row ${i === active ? 'is-active' : ''}`}
                  onMouseMove={() => i !== active && setActive(i)}
                  onClick={() => run(r)}
                >
                  {r.kind === 'note' ? (
                    <>
                      <Icon name="note" />
                      <span class="pal-title">{displayTitle(r.note, { translate: t })}</span>
                      <span class="pal-side">{folderPathText(r.note.collectionId)}</span>
                    </>
                  ) : (
                    <>
                      <Icon name={r.cmd.icon ?? 'chevron'} />
                      <span class="pal-title">{r.cmd.title}</span>
                      {r.cmd.tag && <span class="pal-tag">{r.cmd.tag}</span>}
                      {r.cmd.kbd && <kbd class="pal-side">{r.cmd.kbd}</kbd>}
                    </>
                  )}
                </div>
              </>
            );
          })}
        </div>
        <footer class="pal-foot">
          <span>
            <kbd>↑</kbd> <kbd>↓</kbd> {t('вибір')}
          </span>
          <span>
            <kbd>Enter</kbd> {t('відкрити')}
          </span>
          <span>
            <kbd>Esc</kbd> {t('закрити')}
          </span>
        </footer>
      </div>
    </div>
  );
}
