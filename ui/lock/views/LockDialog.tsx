import { signal } from '@preact/signals';
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { noteById } from '../../notes/store';
import { passwordProblem } from '../lib/envelope';
import { lockNote } from '../unlocked';
import './lock.css';

// "Protect with a password": two password fields, checked here before any
// key is made. The typed passwords live only in this dialog's fields and are
// dropped when it closes.

/** The note the dialog is open for. */
export const lockDialogFor = signal<string | null>(null);

export function openLockDialog(id: string): void {
  if (noteById(id)) lockDialogFor.value = id;
}

export function LockDialog() {
  const id = lockDialogFor.value;
  return id ? <LockBox key={id} id={id} /> : null;
}

function LockBox({ id }: { id: string }) {
  const [password, setPassword] = useState('');
  const [again, setAgain] = useState('');
  const [error, setError] = useState('');
  const [working, setWorking] = useState(false);
  const first = useRef<HTMLInputElement>(null);
  const note = noteById(id);
  const close = () => {
    if (lockDialogFor.peek() === id) lockDialogFor.value = null;
  };

  useEffect(() => {
    first.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      close();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (working || !password) return;
    const problem = passwordProblem(password, again);
    if (problem) {
      setError(t(problem));
      return;
    }
    setError('');
    setWorking(true);
    try {
      // false: the note went away or was locked elsewhere meanwhile
      const locked = await lockNote(id, password);
      close();
      if (locked) notify(t('Нотатку захищено паролем. Пароль не відновлюється'));
    } catch (err) {
      console.error('locking a note failed', err);
      setError(err instanceof Error && err.message ? t(err.message) : t('Помилка'));
      setWorking(false);
    }
  };

  const title = note?.title.trim() || t('Без назви');
  return (
    <div class="dlg-backdrop" onMouseDown={(e) => e.target === e.currentTarget && !working && close()}>
      <form class="dlg lock-dialog" role="dialog" aria-modal="true" aria-labelledby="lock-title" onSubmit={(e) => void submit(e)}>
        <h2 id="lock-title" class="dlg-title">
          {t('Захистити паролем')}
        </h2>
        <p class="dlg-body">{t('Текст нотатки «{n}» буде зашифровано. Без пароля його не прочитати ні на цьому пристрої, ні на сервері.', { n: title })}</p>
        <p class="dlg-body">
          <strong>{t('Пароль не відновлюється')}</strong>
          {t(': якщо ви його забудете, текст буде втрачено. Заголовок, теги й картинки лишаються видимими.')}
        </p>
        <label class="lock-field">
          <span>{t('Пароль')}</span>
          <input
            ref={first}
            class="dlg-field"
            type="password"
            name="lock-password"
            autoComplete="off"
            value={password}
            disabled={working}
            onInput={(e) => setPassword((e.target as HTMLInputElement).value)}
          />
        </label>
        <label class="lock-field">
          <span>{t('Ще раз')}</span>
          <input
            class="dlg-field"
            type="password"
            name="lock-again"
            autoComplete="off"
            value={again}
            disabled={working}
            onInput={(e) => setAgain((e.target as HTMLInputElement).value)}
          />
        </label>
        {error && (
          <p class="lock-error" role="alert">
            {error}
          </p>
        )}
        <div class="dlg-actions">
          <button type="button" class="btn btn-ghost" data-role="cancel" disabled={working} onClick={close}>
            {t('Скасувати')}
          </button>
          <button type="submit" class="btn btn-primary" data-role="ok" disabled={!password || working}>
            {working ? t('Шифрую…') : t('Захистити')}
          </button>
        </div>
      </form>
    </div>
  );
}
