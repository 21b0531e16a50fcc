import { useEffect, useState } from 'preact/hooks';
import { confirm } from '../../base/dialogs';
import { t } from '../../base/i18n';
import { Icon } from '../../base/views/Icon';
import { connect, disconnect, readConnection, syncDialogOpen, syncRunning, syncStatus } from '../connection';
import { syncEngine } from '../engine';
import { resendEverythingAsked } from '../commands';
import { dataCheckLine, dialogStatusLine } from '../lib/status';
import { dateTime } from './SyncBadge';
import './sync.css';

// The sync dialog. Until profiles arrive a device connects as the guest: the
// advanced section takes the server address and the server's master key.

function Advanced() {
  const stored = readConnection();
  const [url, setUrl] = useState(stored?.url ?? '');
  const [token, setToken] = useState('');
  const [error, setError] = useState('');
  const hasToken = !!stored?.token;
  const submit = (e: Event) => {
    e.preventDefault();
    setError('');
    try {
      connect(url, token);
      setToken('');
      void syncEngine().runSync();
    } catch (err) {
      setError(t((err as Error).message));
    }
  };
  return (
    <details class="sync-advanced" open={!syncStatus.value.configured}>
      <summary>{t('Додатково')}</summary>
      <p class="set-hint">{t('Підключіть цей пристрій до власного сервера синхронізації як гість, указавши його адресу й головний ключ.')}</p>
      <form class="sync-form" onSubmit={submit}>
        <label class="sync-field">
          <span>{t('Адреса сервера')}</span>
          <input
            type="url"
            name="sync-url"
            value={url}
            placeholder="https://"
            autoComplete="off"
            spellcheck={false}
            onInput={(e) => setUrl((e.target as HTMLInputElement).value)}
          />
        </label>
        <label class="sync-field">
          <span>{t('Ключ доступу (SYNC_TOKEN сервера)')}</span>
          <input
            type="password"
            name="sync-token"
            value={token}
            autoComplete="off"
            placeholder={hasToken ? '••••••••' : ''}
            onInput={(e) => setToken((e.target as HTMLInputElement).value)}
          />
        </label>
        {hasToken && <p class="set-hint">{t('Ключ збережено; лиште поле порожнім, щоб не змінювати його')}</p>}
        {error && (
          <p class="sync-error" role="alert">
            {error}
          </p>
        )}
        <button type="submit" class="btn btn-primary" name="sync-connect">
          {t('Підключити')}
        </button>
      </form>
    </details>
  );
}

export function SyncDialog() {
  const open = syncDialogOpen.value;
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented) {
        e.preventDefault();
        syncDialogOpen.value = false;
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
  if (!open) return null;
  const s = syncStatus.value;
  const running = syncRunning.value;
  const close = () => (syncDialogOpen.value = false);
  const turnOff = async () => {
    const ok = await confirm(t('Вимкнути синхронізацію на цьому пристрої? Нотатки на пристрої залишаться.'), { ok: t('Вимкнути'), danger: true });
    if (ok) disconnect();
  };
  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div class="app-window sync-window" role="dialog" aria-modal="true" aria-labelledby="sync-title">
        <header class="modules-head">
          <h2 id="sync-title">{t('Синхронізація')}</h2>
          <button type="button" class="icon-btn" aria-label={t('Закрити')} onClick={close}>
            <Icon name="close" />
          </button>
        </header>
        <p class={`sync-line sync-${s.status}`} data-sync-status={s.status} aria-live="polite">
          {dialogStatusLine(s, running, t, dateTime)}
        </p>
        {s.configured && (
          <>
            <p class="set-hint">
              {t('Сервер')}: <span class="sync-url">{s.url}</span>
            </p>
            <h3 class="nav-heading">{t('Перевірка даних')}</h3>
            <p class="set-hint sync-check">{dataCheckLine(s.check, t)}</p>
            {syncEngine().refusedFiles.value > 0 && <p class="sync-error">{t('Не надіслано на сервер: {n}', { n: syncEngine().refusedFiles.value })}</p>}
            <div class="sync-actions">
              <button type="button" class="btn btn-primary" name="sync-now" disabled={running} onClick={() => void syncEngine().runSync({ verify: true })}>
                {t('Синхронізувати зараз')}
              </button>
              <button type="button" class="btn" name="sync-resend" disabled={running} onClick={() => void resendEverythingAsked()}>
                {t('Завантажити й надіслати все заново')}
              </button>
              <button type="button" class="btn btn-danger" name="sync-off" onClick={() => void turnOff()}>
                {t('Вимкнути на цьому пристрої')}
              </button>
            </div>
          </>
        )}
        <Advanced />
      </div>
    </div>
  );
}
