import { useComputed } from '@preact/signals';
import { useEffect, useRef, useState } from 'preact/hooks';
import { confirm, prompt } from '../../base/dialogs';
import { t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { state } from '../../base/state';
import { shownColour } from '../lib/folders';
import { flattenTagTree, isAtOrBelow, managerFilter } from '../lib/tags';
import { ensureTag, removeTag, renameTag, setTagColour, showTag, tagColour, tagTreeNodes } from '../tags';
import { NamedIcon } from './glyphs';
import { Swatches } from './IconPicker';

// The tag manager: create tags ahead, colour them, rename or merge, remove.

export function closeTagManager(): void {
  state.tagsOpen.value = false;
}

export async function renameTagAsked(path: string): Promise<void> {
  const next = await prompt(t("Нова назва для #{tag}\n(якщо такий тег уже є, теги об'єднаються):", { tag: path }), path);
  if (next === undefined) return;
  const n = renameTag(path, next);
  notify(n > 0 ? t('Тег перейменовано в {n} нотатках', { n }) : t('Нічого не змінилось'));
}

export async function removeTagAsked(path: string): Promise<void> {
  const count = state.notes.peek().filter((n) => n.tags.some((x) => isAtOrBelow(x, path))).length;
  const ok = await confirm(t('Прибрати тег #{tag} з {count} нотаток? Самі нотатки лишаться.', { tag: path, count }), {
    ok: t('Прибрати'),
    danger: true,
  });
  if (ok) removeTag(path);
}

export function TagColourRow({ path }: { path: string }) {
  return (
    <div class="tag-colour-row">
      <Swatches value={tagColour(path)} dark={state.dark.value} defaultLabel={t('Без кольору')} onPick={(c) => setTagColour(path, c)} />
    </div>
  );
}

export function TagManager() {
  if (!state.tagsOpen.value) return null;
  return <TagManagerWindow />;
}

function TagManagerWindow() {
  const [fresh, setFresh] = useState('');
  const [query, setQuery] = useState('');
  const [colourFor, setColourFor] = useState<string | null>(null);
  const first = useRef<HTMLInputElement>(null);
  const rows = useComputed(() => flattenTagTree(tagTreeNodes.value));
  const keep = managerFilter(query);
  const shown = rows.value.filter((r) => keep(r.node.path));
  void state.collections.value;

  useEffect(() => {
    first.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !document.querySelector('.dlg-backdrop')) {
        e.preventDefault();
        e.stopPropagation();
        closeTagManager();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && closeTagManager()}>
      <div class="tag-win" role="dialog" aria-modal="true" aria-labelledby="tag-manager-title">
        <div class="tag-win-head">
          <h2 id="tag-manager-title">{t('Теги')}</h2>
          <button type="button" class="icon-btn" aria-label={t('Закрити')} onClick={closeTagManager}>
            <NamedIcon name="X" />
          </button>
        </div>
        <div class="tag-win-fields">
          <input
            ref={first}
            class="tag-field"
            value={fresh}
            placeholder={t('Новий тег (Enter), вкладений: проєкт/ядро')}
            aria-label={t('Новий тег (Enter), вкладений: проєкт/ядро')}
            onInput={(e) => setFresh((e.currentTarget as HTMLInputElement).value)}
            onKeyDown={(e) => {
              if (e.key !== 'Enter') return;
              e.preventDefault();
              const path = ensureTag(fresh);
              if (path) {
                setFresh('');
                setColourFor(path);
              }
            }}
          />
          <input
            class="tag-field"
            type="search"
            value={query}
            placeholder={t('Знайти тег')}
            aria-label={t('Знайти тег')}
            onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
          />
        </div>
        <div class="tag-win-body">
          {shown.length === 0 ? (
            <p class="muted-line">
              {query.trim() ? t('Такого тегу немає.') : t('Тегів ще немає. Додайте тег до нотатки в «Деталях» або під заголовком.')}
            </p>
          ) : (
            shown.map(({ node, depth }) => (
              <div key={node.path} data-tag-row={node.path}>
                <div class="tag-row" style={{ paddingLeft: `${6 + depth * 16}px` }}>
                  <button
                    type="button"
                    class="tag-dot-btn"
                    aria-label={t('Колір')}
                    aria-expanded={colourFor === node.path}
                    onClick={() => setColourFor(colourFor === node.path ? null : node.path)}
                  >
                    <span class="tag-dot" style={{ background: shownColour(tagColour(node.path), state.dark.value) }} />
                  </button>
                  <button
                    type="button"
                    class="tag-name"
                    title={t('Показати нотатки з цим тегом')}
                    onClick={() => {
                      showTag(node.path);
                      closeTagManager();
                    }}
                  >
                    {node.name}
                  </button>
                  <span class="tag-count">{node.count}</span>
                  <span class="tag-row-actions">
                    <button type="button" title={t("Перейменувати або об'єднати")} aria-label={t("Перейменувати або об'єднати")} onClick={() => void renameTagAsked(node.path)}>
                      ✎
                    </button>
                    <button type="button" title={t('Прибрати тег з усіх нотаток')} aria-label={t('Прибрати тег з усіх нотаток')} onClick={() => void removeTagAsked(node.path)}>
                      <NamedIcon name="Trash2" size={14} />
                    </button>
                  </span>
                </div>
                {colourFor === node.path && <TagColourRow path={node.path} />}
              </div>
            ))
          )}
          {colourFor && !shown.some((r) => r.node.path === colourFor) && <TagColourRow path={colourFor} />}
        </div>
      </div>
    </div>
  );
}
