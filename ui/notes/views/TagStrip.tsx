import { signal } from '@preact/signals';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { locale, t } from '../../base/i18n';
import { state } from '../../base/state';
import { shownColour } from '../lib/folders';
import { stripTags, tagMenuOrder } from '../lib/tags';
import { addTagFilter, removeTagFilter, tagColour, tagCountList, toggleTagFilter, togglePinnedTag } from '../tags';
import { NamedIcon } from './glyphs';

// The tag strip under the note list: the filter's tags, then pinned (or the
// most used) tags; its tag button opens the tag menu.

const menuAnchor = signal<{ x: number; y: number } | null>(null);

function Dot({ path }: { path: string }) {
  return <span class="tag-dot" style={{ background: shownColour(tagColour(path), state.dark.value) }} />;
}

export function TagStrip() {
  if (state.view.value.kind === 'trash') return null;
  const counts = tagCountList.value;
  const filter = state.tags.value;
  const countOf = new Map(counts.map((c) => [c.path, c.count]));
  const suggestions = stripTags(counts, state.pinnedTags.value, filter);
  return (
    <div class="tag-strip" role="toolbar" aria-label={t('Теги')} data-bottom-bar>
      <button
        type="button"
        class="tag-chip"
        aria-haspopup="menu"
        aria-expanded={state.tagMenu.value}
        title={t('Теги')}
        onClick={(e) => {
          const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
          menuAnchor.value = { x: r.left, y: r.top };
          state.tagMenu.value = !state.tagMenu.peek();
        }}
      >
        <NamedIcon name="Tags" size={14} />
      </button>
      {filter.map((p) => (
        <button key={'f:' + p} type="button" class="tag-chip is-on" title={t('Прибрати з фільтра')} onClick={() => removeTagFilter(p)}>
          <Dot path={p} />#{p}
          <span aria-hidden="true">×</span>
        </button>
      ))}
      {suggestions.map((c) => (
        <button key={c.path} type="button" class="tag-chip" onClick={() => addTagFilter(c.path)}>
          <Dot path={c.path} />#{c.path}
          <span class="tag-count">{countOf.get(c.path) ?? 0}</span>
        </button>
      ))}
      {filter.length > 1 && (
        <button type="button" class="btn btn-ghost" onClick={() => (state.tags.value = [])}>
          {t('Скинути')}
        </button>
      )}
      {filter.length === 0 && suggestions.length === 0 && (
        <span class="tag-strip-empty">{t('Тегів ще немає. Додайте їх до нотатки кнопкою «+ тег».')}</span>
      )}
      {state.tagMenu.value && <TagMenu />}
    </div>
  );
}

function TagMenu() {
  const [query, setQuery] = useState('');
  const ref = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number }>({ left: -9999, top: -9999 });
  const filter = state.tags.value;
  const pinned = state.pinnedTags.value;
  const rows = tagMenuOrder(tagCountList.value, pinned, filter, query, locale);

  useLayoutEffect(() => {
    const el = ref.current;
    const a = menuAnchor.peek();
    if (!el || !a) return;
    const r = el.getBoundingClientRect();
    // Opens upwards from the strip, kept on screen.
    setPos({
      left: Math.max(4, Math.min(a.x, window.innerWidth - r.width - 4)),
      top: Math.max(4, a.y - r.height - 6),
    });
  }, [rows.length]);

  useEffect(() => {
    field.current?.focus();
    const close = (e: Event) => {
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      state.tagMenu.value = false;
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        state.tagMenu.value = false;
      }
    };
    const timer = setTimeout(() => window.addEventListener('pointerdown', close), 0);
    window.addEventListener('keydown', onKey, true);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('pointerdown', close);
      window.removeEventListener('keydown', onKey, true);
    };
  }, []);

  return (
    <div ref={ref} class="tag-menu" role="menu" style={{ left: `${pos.left}px`, top: `${pos.top}px` }}>
      <input
        ref={field}
        class="tag-field"
        type="search"
        value={query}
        placeholder={t('Знайти тег')}
        aria-label={t('Знайти тег')}
        onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
      />
      <div class="tag-menu-list">
        {rows.length === 0 && <p class="muted-line">{t('Тегів ще немає')}</p>}
        {rows.map((c) => {
          const on = filter.includes(c.path);
          const pin = pinned.includes(c.path);
          return (
            <div key={c.path} class={`tag-row ${on ? 'is-active' : ''}`}>
              <button type="button" class="tag-name" role="menuitemcheckbox" aria-checked={on} onClick={() => toggleTagFilter(c.path)}>
                <Dot path={c.path} /> #{c.path}
              </button>
              <span class="tag-count">{c.count}</span>
              <span class="tag-row-actions">
                <button
                  type="button"
                  aria-pressed={pin}
                  title={pin ? t('Відкріпити #{tag}', { tag: c.path }) : t('Закріпити #{tag} на стрічці', { tag: c.path })}
                  aria-label={pin ? t('Відкріпити #{tag}', { tag: c.path }) : t('Закріпити #{tag} на стрічці', { tag: c.path })}
                  onClick={() => togglePinnedTag(c.path)}
                >
                  <NamedIcon name={pin ? 'PinOff' : 'Pin'} size={14} />
                </button>
              </span>
            </div>
          );
        })}
      </div>
      <div class="tag-menu-foot">
        {filter.length > 0 && (
          <button type="button" class="btn" onClick={() => (state.tags.value = [])}>
            {t('Скинути ({length})', { length: filter.length })}
          </button>
        )}
        <button
          type="button"
          class="btn btn-ghost"
          onClick={() => {
            state.tagMenu.value = false;
            state.tagsOpen.value = true;
          }}
        >
          {t('Керувати тегами…')}
        </button>
      </div>
    </div>
  );
}
