import { useEffect, useRef, useState } from 'preact/hooks';
import { closeCapture, saveCapture } from '../capture';
import { t } from '../../base/i18n';
import { state } from '../../base/state';
import './command.css';

export function CaptureWindow() {
  const [text, setText] = useState(() => state.captureText.peek());
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const el = field.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);
  const blank = !text.trim();
  return (
    <div class="pal-backdrop" onClick={(e) => e.target === e.currentTarget && closeCapture()}>
      <div class="capture" role="dialog" aria-modal="true" aria-label={t('Швидка нотатка')}>
        <h2>{t('Швидка нотатка')}</h2>
        <p class="capture-hint">{t('Перший рядок стане назвою. Ctrl+Enter, щоб зберегти.')}</p>
        <textarea
          ref={field}
          rows={5}
          value={text}
          placeholder={t('Що у вас на думці?')}
          aria-label={t('Текст нотатки')}
          onInput={(e) => setText((e.currentTarget as HTMLTextAreaElement).value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.preventDefault();
              e.stopPropagation();
              closeCapture();
            } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              saveCapture((e.currentTarget as HTMLTextAreaElement).value, e.shiftKey);
            }
          }}
        />
        <div class="capture-buttons">
          <button type="button" class="btn btn-ghost" onClick={closeCapture}>
            {t('Скасувати')}
          </button>
          <button type="button" class="btn" disabled={blank} onClick={() => saveCapture(text, true)}>
            {t('Зберегти й відкрити')}
          </button>
          <button type="button" class="btn btn-primary" disabled={blank} onClick={() => saveCapture(text, false)}>
            {t('Зберегти')}
          </button>
        </div>
      </div>
    </div>
  );
}
