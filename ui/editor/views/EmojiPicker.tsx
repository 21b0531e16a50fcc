import { signal } from '@preact/signals';
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { readJsonPref, writePref } from '../../base/prefs';
import { emojiGroups, filterEmoji, loadEmoji } from '../../notes/views/emoji';
import { editorState } from '../../base/editor-state';

// The emoji picker of the editor: recent emoji first, then the data set's
// categories; a pick is inserted at the caret and the picker stays open.

export const emojiPickerOpen = signal(false);
const RECENT_KEY = 'tavlet.emoji';
const RECENT_MAX = 32;

const isStringList = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === 'string');

export function readRecent(): string[] {
  return readJsonPref<string[]>(RECENT_KEY, [], isStringList).slice(0, RECENT_MAX);
}

/** The recent list after choosing `emoji`: in front, no duplicates, at most 32. */
export function pushRecent(list: readonly string[], emoji: string): string[] {
  return [emoji, ...list.filter((e) => e !== emoji)].slice(0, RECENT_MAX);
}

export function toggleEmojiPicker(): void {
  emojiPickerOpen.value = !emojiPickerOpen.value;
}

export function EmojiPicker() {
  const open = emojiPickerOpen.value;
  const [query, setQuery] = useState('');
  const [recent, setRecent] = useState<string[]>(readRecent);
  const [tab, setTab] = useState(recent.length ? -1 : 0);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!open) return;
    void loadEmoji().catch((err) => console.error('emoji data failed to load', err));
    setRecent(readRecent());
    setTimeout(() => field.current?.focus(), 0);
  }, [open]);
  if (!open) return null;
  const groups = emojiGroups.value ?? [];
  const pick = (emoji: string) => {
    const ed = editorState.editor.value;
    if (ed) ed.insertPlainText(emoji);
    const next = pushRecent(recent, emoji);
    setRecent(next);
    writePref(RECENT_KEY, JSON.stringify(next));
  };
  const close = () => {
    emojiPickerOpen.value = false;
    editorState.editor.value?.focus();
  };
  const q = query.trim().toLowerCase();
  let shown: string[];
  if (q) shown = filterEmoji(groups, q).flatMap((g) => g.items.map((e) => e.emoji));
  else if (tab === -1) shown = recent;
  else shown = (groups[tab]?.items ?? []).map((e) => e.emoji);
  return (
    <div
      class="ed-emoji"
      role="dialog"
      aria-label={t('Смайли')}
      style={{ right: '24px', top: '120px' }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          close();
        }
      }}
    >
      <div class="ed-find-row" style={{ padding: '6px' }}>
        <input ref={field} class="ed-find-input" type="search" placeholder={t('Пошук')} aria-label={t('Пошук')} value={query} onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)} />
        <button type="button" class="ed-tb-btn" aria-label={t('Закрити')} title={t('Закрити')} onClick={close}>
          ×
        </button>
      </div>
      {!q && (
        <div class="ed-emoji-tabs" role="tablist">
          {recent.length > 0 && (
            <button type="button" role="tab" class={`ed-tb-btn ${tab === -1 ? 'is-on' : ''}`} aria-selected={tab === -1} title={t('Нещодавні')} onClick={() => setTab(-1)}>
              🕘
            </button>
          )}
          {groups.map((g, i) => (
            <button type="button" role="tab" key={g.name} class={`ed-tb-btn ${tab === i ? 'is-on' : ''}`} aria-selected={tab === i} title={g.name} onClick={() => setTab(i)}>
              {g.items[0]?.emoji}
            </button>
          ))}
        </div>
      )}
      <div class="ed-emoji-grid">
        {shown.map((e) => (
          <button type="button" key={e} onMouseDown={(ev) => ev.preventDefault()} onClick={() => pick(e)}>
            {e}
          </button>
        ))}
      </div>
    </div>
  );
}
