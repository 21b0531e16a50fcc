import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { passphraseProblem } from '../../sync/lib/e2e';
import { currentRecoveryKey, dialogFace, dismissSuggestion, freshRecoveryKey, suggest, switchOn, unlock } from '../keys';
import './encrypt.css';

// The encryption dialog. Its face follows what the device can do: switch
// encryption on, unlock, show the key it holds, or (right after switching
// on) the recovery key, which cannot be closed until the person says it is
// saved. Typed passphrases live only in the fields and go with the dialog.

export function openEncryptDialog(face: 'setup' | 'unlock' | 'manage'): void {
  dialogFace.value = face;
}

function close(): void {
  if (dialogFace.peek() === 'setup') dismissSuggestion();
  dialogFace.value = null;
}

function errorText(err: unknown): string {
  return err instanceof Error && err.message ? t(err.message) : t('Помилка');
}

async function copy(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    notify(t('Ключ скопійовано'));
  } catch {
    notify(t('Не вдалося скопіювати: виділіть і скопіюйте вручну'));
  }
}

function useEscape(onEscape: (() => void) | null): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      onEscape?.();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onEscape]);
}

function Field(props: { label: string; name: string; value: string; disabled: boolean; onInput: (v: string) => void; focus?: boolean }) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (props.focus) ref.current?.focus();
  }, []);
  return (
    <label class="enc-field">
      <span>{props.label}</span>
      <input
        ref={ref}
        class="dlg-field"
        type="password"
        name={props.name}
        autoComplete="off"
        value={props.value}
        disabled={props.disabled}
        onInput={(e) => props.onInput((e.target as HTMLInputElement).value)}
      />
    </label>
  );
}

function KeyBox({ text }: { text: string }) {
  return (
    <div class="enc-key">
      <code data-role="recovery-key">{text}</code>
      <button type="button" class="btn" onClick={() => void copy(text)}>
        {t('Скопіювати')}
      </button>
    </div>
  );
}

function Setup() {
  const [pass, setPass] = useState('');
  const [again, setAgain] = useState('');
  const [error, setError] = useState('');
  const [working, setWorking] = useState(false);
  useEscape(working ? null : close);
  const submit = async (e: Event) => {
    e.preventDefault();
    if (working || !pass) return;
    const problem = passphraseProblem(pass, again);
    if (problem) return setError(t(problem));
    setError('');
    setWorking(true);
    try {
      const key = await switchOn(pass);
      freshRecoveryKey.value = key;
      dialogFace.value = 'recovery';
    } catch (err) {
      console.error('switching encryption on failed', err);
      setError(errorText(err));
      setWorking(false);
    }
  };
  return (
    <form class="dlg enc-dialog" role="dialog" aria-modal="true" aria-labelledby="enc-title" data-face="setup" onSubmit={(e) => void submit(e)}>
      <h2 id="enc-title" class="dlg-title">
        {t('Наскрізне шифрування')}
      </h2>
      <p class="dlg-body">{t('Нотатки, назви, теги й картинки шифруються на пристрої. Сервер зберігатиме лише шифртекст і не зможе їх прочитати.')}</p>
      <ul class="enc-points">
        <li>{t('Фразу не можна відновити. Її треба буде ввести на кожному новому пристрої.')}</li>
        <li>{t('Історія версій на сервері й текст у push-нагадуваннях для зашифрованого профілю вимкнені.')}</li>
        <li>{t('Посилання «Поділитися» робить відкриту копію нотатки: це ваш свідомий вибір.')}</li>
        <li>{t('Вимкнути шифрування потім не можна.')}</li>
      </ul>
      <Field label={t('Фраза шифрування')} name="enc-pass" value={pass} disabled={working} onInput={setPass} focus />
      <Field label={t('Ще раз')} name="enc-again" value={again} disabled={working} onInput={setAgain} />
      {error && (
        <p class="enc-error" role="alert">
          {error}
        </p>
      )}
      <div class="dlg-actions">
        <button type="button" class="btn btn-ghost" data-role="cancel" disabled={working} onClick={close}>
          {suggest.value ? t('Не зараз') : t('Скасувати')}
        </button>
        <button type="submit" class="btn btn-primary" data-role="ok" disabled={!pass || working}>
          {working ? t('Вмикаю…') : t('Увімкнути')}
        </button>
      </div>
    </form>
  );
}

function Unlock() {
  const [input, setInput] = useState('');
  const [error, setError] = useState('');
  const [working, setWorking] = useState(false);
  useEscape(working ? null : close);
  const submit = async (e: Event) => {
    e.preventDefault();
    if (working || !input) return;
    setError('');
    setWorking(true);
    try {
      await unlock(input);
      dialogFace.value = null;
      notify(t('Ключ введено. Синхронізація триває'));
    } catch (err) {
      setError(errorText(err));
      setWorking(false);
    }
  };
  return (
    <form class="dlg enc-dialog" role="dialog" aria-modal="true" aria-labelledby="enc-title" data-face="unlock" onSubmit={(e) => void submit(e)}>
      <h2 id="enc-title" class="dlg-title">
        {t('Введіть фразу шифрування')}
      </h2>
      <p class="dlg-body">{t('Профіль зашифровано. Введіть фразу або ключ відновлення, щоб читати нотатки з сервера на цьому пристрої.')}</p>
      <Field label={t('Фраза або ключ відновлення')} name="enc-unlock" value={input} disabled={working} onInput={setInput} focus />
      {error && (
        <p class="enc-error" role="alert">
          {error}
        </p>
      )}
      <div class="dlg-actions">
        <button type="button" class="btn btn-ghost" data-role="cancel" disabled={working} onClick={close}>
          {t('Пізніше')}
        </button>
        <button type="submit" class="btn btn-primary" data-role="ok" disabled={!input || working}>
          {working ? t('Перевіряю…') : t('Розблокувати')}
        </button>
      </div>
    </form>
  );
}

function Manage() {
  const [shown, setShown] = useState<string | null>(null);
  useEscape(close);
  return (
    <div class="dlg enc-dialog" role="dialog" aria-modal="true" aria-labelledby="enc-title" data-face="manage">
      <h2 id="enc-title" class="dlg-title">
        {t('Шифрування ввімкнено')}
      </h2>
      <p class="dlg-body">{t('Ключ збережено на цьому пристрої. Щоб додати новий пристрій, введіть на ньому фразу або ключ відновлення.')}</p>
      {shown ? (
        <KeyBox text={shown} />
      ) : (
        <button type="button" class="btn" data-role="show-key" onClick={() => setShown(currentRecoveryKey())}>
          {t('Показати ключ відновлення')}
        </button>
      )}
      <div class="dlg-actions">
        <button type="button" class="btn btn-primary" data-role="ok" onClick={close}>
          {t('Закрити')}
        </button>
      </div>
    </div>
  );
}

function Recovery() {
  const [saved, setSaved] = useState(false);
  const key = freshRecoveryKey.value ?? '';
  useEscape(null);
  const done = () => {
    freshRecoveryKey.value = null;
    dialogFace.value = null;
  };
  return (
    <div class="dlg enc-dialog" role="dialog" aria-modal="true" aria-labelledby="enc-title" data-face="recovery">
      <h2 id="enc-title" class="dlg-title">
        {t('Збережіть ключ відновлення')}
      </h2>
      <p class="dlg-body">
        {t(
          'Шифрування ввімкнено. Якщо забути фразу й втратити всі пристрої, нотатки не відновить ніхто: ні ми, ні сервер. Ключ нижче це запасний вхід. Запишіть його й сховайте окремо від пристрою.',
        )}
      </p>
      <KeyBox text={key} />
      <label class="enc-check">
        <input type="checkbox" checked={saved} onChange={(e) => setSaved((e.target as HTMLInputElement).checked)} />
        <span>{t('Я зберіг(ла) ключ відновлення')}</span>
      </label>
      <div class="dlg-actions">
        <button type="button" class="btn btn-primary" data-role="ok" disabled={!saved} onClick={done}>
          {t('Готово')}
        </button>
      </div>
    </div>
  );
}

export function EncryptDialog() {
  const face = dialogFace.value;
  if (!face) return null;
  const closable = face !== 'recovery';
  return (
    <div class="dlg-backdrop" onMouseDown={(e) => closable && e.target === e.currentTarget && face !== 'setup' && close()}>
      {face === 'setup' && <Setup />}
      {face === 'unlock' && <Unlock />}
      {face === 'manage' && <Manage />}
      {face === 'recovery' && <Recovery />}
    </div>
  );
}
