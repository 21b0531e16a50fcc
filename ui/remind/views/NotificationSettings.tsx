import { useEffect, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { writeJsonPref } from '../../base/prefs';
import { state } from '../../base/state';
import { Switch } from '../../base/views/Switch';
import { notificationPermission, sendTestNotification, type PermissionState } from '../notifications';
import './remind.css';

// Settings › Notifications: whether the system lets us notify, a test, and
// how the open note shows its reminder.

export function permissionText(p: PermissionState | null): string {
  if (!p) return t('Перевіряю…');
  switch (p.state) {
    case 'granted':
      return t('Сповіщення дозволено');
    case 'denied':
      return t('Браузер заблокував сповіщення для цього сайту');
    case 'unsupported':
      return t('Цей браузер не підтримує системні сповіщення');
    default:
      return t('Дозвіл ще не надано: натисніть «Надіслати пробне сповіщення»');
  }
}

function setDisplay(chip: boolean, countdown: boolean): void {
  state.remindChip.value = chip;
  state.remindCountdown.value = countdown;
  writeJsonPref('tavlet.remindUi', { chip, countdown });
}

export function NotificationSettings() {
  const [perm, setPerm] = useState<PermissionState | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let live = true;
    void notificationPermission().then((p) => live && setPerm(p));
    return () => {
      live = false;
    };
  }, []);
  const test = async () => {
    setBusy(true);
    try {
      const failed = await sendTestNotification();
      setPerm(await notificationPermission());
      notify(failed ?? t('Пробне сповіщення надіслано'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <div class="set-field">
        <div class="set-label">{t('Системні сповіщення')}</div>
        <div class="set-test">
          <span data-permission={perm?.state ?? 'checking'}>{permissionText(perm)}</span>
          <button type="button" class="btn" name="test-notification" disabled={busy} onClick={() => void test()}>
            {t('Надіслати пробне сповіщення')}
          </button>
        </div>
        <p class="set-hint">
          {t('Нагадування показуються на пристрої, де відкрито застосунок. У Windows сповіщення йдуть через систему: перевірте, що не ввімкнено «Не турбувати» чи «Фокусування».')}
        </p>
      </div>
      <div class="set-label">{t('Нагадування в нотатці')}</div>
      <div class="set-row">
        <div>
          <div class="set-label">{t('Показувати нагадування в нотатці')}</div>
          <p class="set-hint">{t('Помаранчева позначка з часом поруч із текою й датою зміни')}</p>
        </div>
        <Switch label={t('Показувати нагадування в нотатці')} on={state.remindChip.value} onChange={(v) => setDisplay(v, state.remindCountdown.peek())} />
      </div>
      <div class="set-row">
        <div>
          <div class="set-label">{t('Зворотний відлік')}</div>
          <p class="set-hint">{t('«через 12 хв» у позначці нагадування')}</p>
        </div>
        <Switch label={t('Зворотний відлік')} on={state.remindCountdown.value} onChange={(v) => setDisplay(state.remindChip.peek(), v)} />
      </div>
    </>
  );
}
