import { useState } from 'preact/hooks';
import { confirm } from '../../base/dialogs';
import { t } from '../../base/i18n';
import { state, type MenuItem } from '../../base/state';
import { currentUser, deleteProfileOnServer, signOutAsked } from '../account';
import { profileId, syncDialogOpen } from '../connection';

// The account part of the profile settings, and the account entries of the
// application menu.

function openSignIn(): void {
  state.settingsOpen.value = null;
  syncDialogOpen.value = true;
}

export function AccountBlock() {
  const user = currentUser.value;
  const [error, setError] = useState('');
  const [running, setRunning] = useState(false);
  if (!profileId) {
    return (
      <div class="account-block">
        <button type="button" class="btn btn-primary" name="account-signin" onClick={openSignIn}>
          {t('Увійти через Google')}
        </button>
        <p class="set-hint">
          {t("Без входу нотатки лишаються лише на цьому пристрої. Після входу вони потраплять у ваш профіль на сервері й з'являться на інших пристроях.")}
        </p>
      </div>
    );
  }
  const profile = state.profile.value;
  const shown = profile.name || user.gname || user.email;
  const remove = async () => {
    const first = await confirm(
      t('Видалити профіль «{email}» і всі його дані на сервері (нотатки, теки, картинки, версії, посилання)? Це не можна скасувати. Нотатки на цьому пристрої лишаться.', {
        email: user.email,
      }),
      { ok: t('Видалити'), danger: true },
    );
    if (!first) return;
    const second = await confirm(t('Остаточно видалити профіль на сервері?'), { ok: t('Видалити назавжди'), danger: true });
    if (!second) return;
    setRunning(true);
    setError('');
    const failure = await deleteProfileOnServer();
    setRunning(false);
    if (failure) setError(failure);
  };
  return (
    <div class="account-block">
      <div class="account-row">
        <span class="avatar avatar-large" aria-hidden="true">
          {profile.photo ? <img src={profile.photo} alt="" /> : (shown || '?').charAt(0).toUpperCase()}
        </span>
        <div>
          <div class="account-name">{shown}</div>
          <div class="set-hint account-email">
            {user.email}
            {user.admin ? t(' · адміністратор') : ''}
          </div>
        </div>
        <button type="button" class="btn" name="account-signout" onClick={() => void signOutAsked()}>
          {t('Вийти')}
        </button>
      </div>
      <p class="set-hint">{t("Нотатки, щоденник, ім'я, фото й налаштування належать цьому профілю й синхронізуються між вашими пристроями.")}</p>
      <button type="button" class="btn btn-danger" name="account-delete" disabled={running} onClick={() => void remove()}>
        {t('Видалити профіль і дані на сервері…')}
      </button>
      {error && (
        <p class="sync-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

export function accountMenuItems(): MenuItem[] {
  if (profileId) return [{ label: t('Вийти з профілю'), action: () => void signOutAsked() }];
  return [{ label: t('Увійти через Google…'), icon: 'user', action: openSignIn }];
}
