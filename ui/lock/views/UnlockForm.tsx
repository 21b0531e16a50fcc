import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import type { Note } from '../../base/lib/records';
import { unlockNote } from '../unlocked';
import './lock.css';

// Shown in the note pane instead of the editor while a locked note is not
// unlocked. The pane gives each note its own form, so switching notes clears
// the field and the message.

export function UnlockForm({ note }: { note: Note }) {
  const [password, setPassword] = useState('');
  const [wrong, setWrong] = useState(false);
  const [working, setWorking] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    if (!document.activeElement || document.activeElement === document.body) field.current?.focus();
    return () => {
      live.current = false;
    };
  }, []);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (working) return;
    setWorking(true);
    setWrong(false);
    const ok = await unlockNote(note.id, password).catch((err) => {
      console.error('unlocking a note failed', err);
      return false;
    });
    if (!live.current) return;
    setWorking(false);
    if (ok) setPassword('');
    else {
      // the typed password stays, so a slip can be corrected
      setWrong(true);
      field.current?.focus();
    }
  };

  return (
    <form class="lock-form" aria-labelledby="unlock-title" onSubmit={(e) => void submit(e)}>
      <div class="lock-mark" aria-hidden="true">
        🔒
      </div>
      <h2 id="unlock-title" class="lock-heading">
        {t('Нотатка захищена паролем')}
      </h2>
      <p class="lock-text">{t('Введіть пароль, щоб побачити й редагувати текст. Пароль не відновлюється.')}</p>
      <label class="lock-field">
        <span>{t('Пароль нотатки')}</span>
        <input
          ref={field}
          class="dlg-field"
          type="password"
          name="unlock-password"
          autoComplete="off"
          value={password}
          aria-invalid={wrong}
          onInput={(e) => setPassword((e.target as HTMLInputElement).value)}
        />
      </label>
      {wrong && (
        <p class="lock-error" role="alert">
          {t('Неправильний пароль')}
        </p>
      )}
      <button type="submit" class="btn btn-primary" disabled={working}>
        {working ? t('Перевіряю…') : t('Розблокувати')}
      </button>
    </form>
  );
}
