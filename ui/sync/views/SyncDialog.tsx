import { useEffect, useState } from 'preact/hooks';
import { confirm } from '../../base/dialogs';
import { t } from '../../base/i18n';
import { approval } from '../account';
import { disconnect, profileId, syncDialogOpen, syncRunning, syncStatus } from '../connection';
import { syncEngine } from '../engine';
import { resendEverythingAsked } from '../commands';
import { dataCheckLine, dialogStatusLine } from '../lib/status';
import { dateTime } from './SyncBadge';
import { AddDevice, AdvancedFields, ApprovalFace, dialogServer, DeviceList, SignInBlock, useAuthConfig } from './AccountParts';
import './sync.css';
import { useEscape } from '../../base/views/useEscape';

// The sync dialog. Its body is, by precedence: the approval page of a
// device sign-in link, the connected device (with a way into a profile when
// it has none), or the ways to sign in.

function ConnectedFace() {
  const s = syncStatus.value;
  const running = syncRunning.value;
  return (
    <>
      {!profileId && <SwitchToProfile />}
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
      </div>
      <AddDevice />
      <DeviceList />
    </>
  );
}

function SwitchToProfile() {
  const server = syncStatus.value.url;
  const cfg = useAuthConfig(server);
  return (
    <section class="sync-to-profile">
      <h3 class="nav-heading">{t('Перейти на профіль Google')}</h3>
      <p class="set-hint">
        {t(
          "Цей пристрій підключено старим ключем, без профілю. Увійдіть через Google: нотатки цього пристрою потраплять у ваш профіль, а ім'я, фото й налаштування синхронізуватимуться на всі пристрої.",
        )}
      </p>
      <SignInBlock server={server} config={cfg} />
    </section>
  );
}

function SignInFace() {
  const server = dialogServer();
  const cfg = useAuthConfig(server);
  const [open, setOpen] = useState<boolean | null>(null);
  // Without Google sign-in on the server the code and the key are the only
  // ways in, so they are shown at once (and stay, as the address is typed).
  const googleReady = !!cfg && cfg !== 'error' && cfg.enabled === true && !!cfg.googleClientId;
  useEffect(() => {
    if (open === null && cfg !== undefined) setOpen(!googleReady);
  }, [cfg]);
  const shown = open ?? false;
  return (
    <>
      <h3 class="nav-heading">{t('Увійти')}</h3>
      <SignInBlock server={server} config={cfg} />
      <button type="button" class="btn btn-ghost sync-advanced-toggle" name="sync-advanced" aria-expanded={shown} onClick={() => setOpen(!shown)}>
        {shown ? t('Сховати') : t('Додатково: код підключення чи головний ключ')}
      </button>
      {shown && <AdvancedFields />}
    </>
  );
}

export function SyncDialog() {
  const open = syncDialogOpen.value;
  useEscape(() => {
    syncDialogOpen.value = false;
    approval.value = null;
  }, open);
  if (!open) return null;
  const s = syncStatus.value;
  const running = syncRunning.value;
  const approving = !!approval.value;
  const close = () => {
    syncDialogOpen.value = false;
    approval.value = null;
  };
  const turnOff = async () => {
    const ok = await confirm(t('Вимкнути синхронізацію на цьому пристрої? Нотатки на пристрої залишаться.'), { ok: t('Вимкнути'), danger: true });
    if (ok) disconnect();
  };
  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div class="app-window sync-window" role="dialog" aria-modal="true" aria-labelledby="sync-title">
        <header class="modules-head">
          <h2 id="sync-title">{t('Синхронізація')}</h2>
        </header>
        <p class={`sync-line sync-${s.status}`} data-sync-status={s.status} aria-live="polite">
          {dialogStatusLine(s, running, t, dateTime)}
        </p>
        <p class="set-hint">
          {t('Нотатки зберігаються на вашому сервері й оновлюються на всіх пристроях автоматично, приблизно кожні 8 секунд. Без інтернету все працює, зміни надішлються пізніше.')}
        </p>
        {approving ? <ApprovalFace /> : s.configured ? <ConnectedFace /> : <SignInFace />}
        <footer class="sync-foot">
          {s.configured && (
            <button type="button" class="btn btn-danger" name="sync-off" onClick={() => void turnOff()}>
              {t('Вимкнути на цьому пристрої')}
            </button>
          )}
          <button type="button" class="btn" name="sync-close" onClick={close}>
            {t('Закрити')}
          </button>
        </footer>
      </div>
    </div>
  );
}
