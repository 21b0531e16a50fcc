import { t } from '../../base/i18n';
import { invoke, maximized, shellVersion } from '../../base/shell';
import { Logo } from './Logo';

function Glyph({ kind }: { kind: 'min' | 'max' | 'restore' | 'close' }) {
  // Thin window glyphs, drawn on the pixel grid so they stay crisp at 100 %.
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1">
      {kind === 'min' && <path d="M0 5.5h10" />}
      {kind === 'max' && <rect x="0.5" y="0.5" width="9" height="9" />}
      {kind === 'restore' && (
        <>
          <rect x="0.5" y="2.5" width="7" height="7" />
          <path d="M2.5 2.5v-2h7v7h-2" />
        </>
      )}
      {kind === 'close' && <path d="M0.5 0.5l9 9M9.5 0.5l-9 9" />}
    </svg>
  );
}

/** The window strip inside the desktop shell; the marked parts move the window. */
export function TitleBar() {
  const max = maximized.value;
  const call = (op: 'window.minimize' | 'window.toggleMaximize' | 'window.close') => () => {
    invoke(op).catch((err) => console.error(op, err));
  };
  return (
    <div class="titlebar" data-drag-region>
      <span class="titlebar-logo" data-drag-region>
        <Logo size={14} />
      </span>
      <span class="titlebar-name" data-drag-region>
        Quelvo Note{shellVersion.value ? ` v${shellVersion.value}` : ''}
      </span>
      <span class="titlebar-spacer" data-drag-region />
      <button type="button" class="titlebar-btn" aria-label={t('Згорнути')} onClick={call('window.minimize')}>
        <Glyph kind="min" />
      </button>
      <button
        type="button"
        class="titlebar-btn"
        aria-label={max ? t('Відновити розмір') : t('Розгорнути')}
        onClick={call('window.toggleMaximize')}
      >
        <Glyph kind={max ? 'restore' : 'max'} />
      </button>
      <button type="button" class="titlebar-btn titlebar-close" aria-label={t('Закрити')} onClick={call('window.close')}>
        <Glyph kind="close" />
      </button>
    </div>
  );
}
