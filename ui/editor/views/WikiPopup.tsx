import { t } from '../../base/i18n';
import { editorState } from '../../base/editor-state';

// The `[[` completion pop-up under the caret.

export function WikiPopup({ onPick }: { onPick: (index: number) => void }) {
  const w = editorState.wiki.value;
  if (!w.open) return null;
  return (
    <div class="ed-wiki" role="listbox" aria-label={t('Посилання на нотатку')} style={{ left: `${w.x}px`, top: `${w.y}px` }} onMouseDown={(e) => e.preventDefault()}>
      {w.items.map((row, i) => (
        <div
          key={`${row.title}-${i}`}
          role="option"
          aria-selected={i === w.index}
          class={`ed-wiki-row ${i === w.index ? 'is-current' : ''} ${row.create ? 'is-create' : ''}`}
          onClick={() => onPick(i)}
        >
          {row.create ? t('Створити «{title}»', { title: row.title }) : row.title}
        </div>
      ))}
    </div>
  );
}
