import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { state } from '../../base/state';
import { collectionById, noteById } from '../noteIndex';
import { updateNote } from '../store';
import { closeIconPicker, iconPickerFresh, iconPickerTarget, renameFolder, setFolderColour, setFolderIcon, type IconPickerTarget } from '../folders';
import { ICON_PAGE, ICON_PREFIX, iconMatches, isSmart, isSpecial, PALETTE, parseIcon, shownColour } from '../lib/folders';
import { emojiGroups, filterEmoji, loadEmoji } from './emoji';
import { allIconNames, Glyph, iconSet, knownIcon, loadIconSet, NamedIcon, Svg } from './glyphs';

// The "Edit folder" window, also used for a note's icon: name, colour row,
// emoji and icon tabs with search. Every choice applies at once.

function target(): IconPickerTarget | null {
  return iconPickerTarget.value;
}

function applyIcon(tg: IconPickerTarget, icon: string): void {
  if (tg.kind === 'folder') {
    setFolderIcon(tg.id, icon, knownIcon);
    return;
  }
  const note = noteById(tg.id);
  if (!note) return;
  if (!icon) {
    // An undefined field is left out of the stored copy.
    updateNote(tg.id, { icon: undefined });
    return;
  }
  if (parseIcon(icon, knownIcon).kind !== 'none') updateNote(tg.id, { icon });
}

export function Swatches(props: { value: string; dark: boolean; onPick: (light: string) => void; defaultLabel: string }) {
  const cur = (props.value || '').toLowerCase();
  return (
    <div class="swatches" role="radiogroup">
      <button
        type="button"
        role="radio"
        aria-checked={!cur}
        class={`swatch swatch-default ${!cur ? 'is-selected' : ''}`}
        title={props.defaultLabel}
        aria-label={props.defaultLabel}
        onClick={() => props.onPick('')}
      >
        ∅
      </button>
      {PALETTE.map((p) => {
        const on = cur === p.light.toLowerCase();
        return (
          <button
            key={p.light}
            type="button"
            role="radio"
            aria-checked={on}
            class={`swatch ${on ? 'is-selected' : ''}`}
            style={{ background: props.dark ? p.dark : p.light }}
            title={t(p.uk)}
            aria-label={t(p.uk)}
            onClick={() => props.onPick(p.light)}
          />
        );
      })}
    </div>
  );
}

export function IconPicker() {
  const tg = target();
  if (!tg) return null;
  return <IconWindow key={`${tg.kind}:${tg.id}`} tg={tg} />;
}

function IconWindow({ tg }: { tg: IconPickerTarget }) {
  const folder = tg.kind === 'folder' ? collectionById(tg.id) : undefined;
  const note = tg.kind === 'note' ? noteById(tg.id) : undefined;
  // Re-read on every change of the records this window edits.
  void state.collections.value;
  void state.notes.value;
  const icon = folder?.icon ?? note?.icon ?? '';
  const [tab, setTab] = useState<'emoji' | 'icons'>(icon.startsWith(ICON_PREFIX) ? 'icons' : 'emoji');
  const [query, setQuery] = useState('');
  const [showAll, setShowAll] = useState(false);
  const [name, setName] = useState(folder?.name ?? '');
  const nameRef = useRef<HTMLInputElement>(null);
  const dark = state.dark.value;

  useEffect(() => {
    if (tab === 'icons') void loadIconSet().catch(() => undefined);
    else void loadEmoji().catch(() => undefined);
  }, [tab]);

  useEffect(() => {
    if (folder && iconPickerFresh.peek() && nameRef.current) {
      nameRef.current.focus();
      nameRef.current.select();
    }
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        closeIconPicker();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const set = iconSet.value;
  const iconNames = useMemo(() => {
    if (!set) return null;
    const all = allIconNames(set);
    return query.trim() ? all.filter((n) => iconMatches(n, query)) : all;
  }, [set, query]);
  const groups = emojiGroups.value;
  const emojis = useMemo(() => (groups ? filterEmoji(groups, query) : null), [groups, query]);

  if (!folder && !note) {
    closeIconPicker();
    return null;
  }
  const special = folder ? isSpecial(folder.id) : false;
  const title = folder ? t('Редагувати теку') : t('Значок нотатки');
  const header = note ? t('Значок нотатки: {n}', { n: note.title || t('Без назви') }) : '';

  const shownIcons = iconNames ? (query.trim() || showAll ? iconNames : iconNames.slice(0, ICON_PAGE)) : null;

  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && closeIconPicker()}>
      <div class="icon-win" role="dialog" aria-modal="true" aria-label={title}>
        <div class="icon-win-head">
          <div class="icon-win-preview" style={{ color: shownColour(folder?.color, dark) }}>
            <Glyph value={icon} colour={folder?.color} dark={dark} fallback={folder ? (isSmart(folder) ? 'smart' : 'folder') : 'none'} size={24} />
          </div>
          <div class="icon-win-name">
            {folder ? (
              <>
                <label class="icon-win-title" for="folder-name-field">
                  {t('Назва теки')}
                </label>
                <input
                  id="folder-name-field"
                  ref={nameRef}
                  value={name}
                  readOnly={special}
                  onInput={(e) => {
                    const v = (e.currentTarget as HTMLInputElement).value;
                    setName(v);
                    renameFolder(folder.id, v);
                  }}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') {
                      e.preventDefault();
                      closeIconPicker();
                    }
                  }}
                />
              </>
            ) : (
              <>
                <span class="icon-win-title">{title}</span>
                <strong>{header}</strong>
              </>
            )}
          </div>
          <button type="button" class="icon-btn icon-win-close" aria-label={t('Закрити')} onClick={closeIconPicker}>
            <NamedIcon name="X" />
          </button>
        </div>

        {folder && (
          <Swatches value={folder.color ?? ''} dark={dark} defaultLabel={t('Стандартний колір')} onPick={(c) => setFolderColour(folder.id, c)} />
        )}

        <div class="icon-tabs" role="tablist">
          <button type="button" role="tab" aria-selected={tab === 'emoji'} class={`icon-tab ${tab === 'emoji' ? 'is-current' : ''}`} onClick={() => setTab('emoji')}>
            {t('Емодзі')}
          </button>
          <button type="button" role="tab" aria-selected={tab === 'icons'} class={`icon-tab ${tab === 'icons' ? 'is-current' : ''}`} onClick={() => setTab('icons')}>
            {t('Значки')}
          </button>
          <span class="spacer" />
          {icon && (
            <button type="button" class="btn btn-ghost" onClick={() => applyIcon(tg, '')}>
              {t('Прибрати значок')}
            </button>
          )}
        </div>
        <input
          class="icon-win-search"
          type="search"
          value={query}
          placeholder={tab === 'emoji' ? t('Пошук емодзі: нотатки, дім, робота…') : t('Пошук значків: музика, дім, книга…')}
          onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
        />
        <div class="icon-win-body">
          {tab === 'icons' ? (
            !shownIcons ? (
              <p class="muted-line">{t('Завантаження…')}</p>
            ) : shownIcons.length === 0 ? (
              <p class="muted-line">{t('Нічого не знайдено')}</p>
            ) : (
              <>
                <div class="icon-grid">
                  {shownIcons.map((n) => (
                    <button
                      key={n}
                      type="button"
                      class={`icon-cell ${icon === ICON_PREFIX + n ? 'is-selected' : ''}`}
                      title={n}
                      aria-label={n}
                      onClick={() => applyIcon(tg, ICON_PREFIX + n)}
                    >
                      <Svg node={set![n]} size={20} color={folder ? shownColour(folder.color, dark) : undefined} />
                    </button>
                  ))}
                </div>
                {!query.trim() && !showAll && iconNames && iconNames.length > ICON_PAGE && (
                  <p class="muted-line">
                    <button type="button" class="btn" onClick={() => setShowAll(true)}>
                      {t('Показати всі {length}', { length: iconNames.length })}
                    </button>
                  </p>
                )}
              </>
            )
          ) : !emojis ? (
            <p class="muted-line">{t('Завантаження…')}</p>
          ) : emojis.length === 0 ? (
            <p class="muted-line">{t('Нічого не знайдено')}</p>
          ) : (
            emojis.map((g) => (
              <section key={g.name}>
                <h3 class="emoji-group-name">{g.name}</h3>
                <div class="icon-grid">
                  {g.items.map((e) => (
                    <button
                      key={e.emoji}
                      type="button"
                      class={`icon-cell glyph-emoji ${icon === e.emoji ? 'is-selected' : ''}`}
                      title={e.keywords}
                      onClick={() => applyIcon(tg, e.emoji)}
                    >
                      {e.emoji}
                    </button>
                  ))}
                </div>
              </section>
            ))
          )}
        </div>
        <div class="icon-win-foot">
          <button type="button" class="btn btn-primary" onClick={closeIconPicker}>
            {t('Готово')}
          </button>
        </div>
      </div>
    </div>
  );
}
