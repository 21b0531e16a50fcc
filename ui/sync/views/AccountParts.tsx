import { signal } from '@preact/signals';
import { useEffect, useRef, useState } from 'preact/hooks';
import QRCode from 'qrcode';
import { confirm } from '../../base/dialogs';
import { t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { inShell } from '../../base/shell';
import {
  approval,
  approveDeviceSignIn,
  authConfig,
  claimCode,
  connectWithMasterKey,
  confirmLinkServer,
  createCode,
  deviceSignInStart,
  deviceSignInWait,
  dropApprovalLink,
  googleSignIn,
  openInSystemBrowser,
  statusServer,
} from '../account';
import { devicesCall, type DeviceInfo } from '../api';
import { googleClient, type GoogleIdSource } from '../google';
import { dateTime, hhmm } from './SyncBadge';

// The parts of the sync dialog that deal with accounts: the sign-in block,
// the connection code and master key, adding a device and the device list.

/** The one source of Google ID tokens. */
export const googleSource: { current: GoogleIdSource } = { current: googleClient };

/** A sign-in or pairing action is running: the dialog's buttons wait. */
export const accountBusy = signal(false);
/** Bumped after a sign-in or a revoke, so the device list loads again. */
export const devicesVersion = signal(0);

export async function busy<T>(fn: () => Promise<T>): Promise<T | undefined> {
  if (accountBusy.peek()) return undefined;
  accountBusy.value = true;
  try {
    return await fn();
  } finally {
    accountBusy.value = false;
  }
}

type AuthConfig = { enabled?: boolean; googleClientId?: string } | null;

/** `undefined` while loading, `null` when it failed. */
export function useAuthConfig(server: string): AuthConfig | undefined | 'error' {
  const [cfg, setCfg] = useState<AuthConfig | undefined | 'error'>(undefined);
  useEffect(() => {
    let live = true;
    setCfg(undefined);
    authConfig(server).then(
      (c) => live && setCfg(c ?? null),
      () => live && setCfg('error'),
    );
    return () => {
      live = false;
    };
  }, [server]);
  return cfg;
}

function GoogleButton(props: { clientId: string; onToken: (token: string) => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [error, setError] = useState('');
  const onToken = useRef(props.onToken);
  onToken.current = props.onToken;
  useEffect(() => {
    if (!ref.current) return;
    setError('');
    googleSource.current.render(ref.current, props.clientId, (tok) => onToken.current(tok)).catch((err) => setError((err as Error).message));
  }, [props.clientId]);
  return (
    <>
      <div ref={ref} class="google-button" />
      {error && <p class="sync-error">{error}</p>}
    </>
  );
}

/** Signing in: Google's button in a browser, the system browser inside the shell. */
export function SignInBlock(props: { server: string; config: AuthConfig | undefined | 'error' }) {
  const [error, setError] = useState('');
  const cfg = props.config;
  if (inShell) return <ShellSignIn server={props.server} />;
  let body;
  if (cfg === undefined) body = <p class="set-hint">{t('Завантажуємо вхід Google…')}</p>;
  else if (cfg === 'error' || !cfg?.enabled || !cfg.googleClientId)
    body = <p class="set-hint">{t('Вхід через Google ще не налаштований на сервері. Використайте код підключення нижче.')}</p>;
  else
    body = (
      <GoogleButton
        clientId={cfg.googleClientId}
        onToken={(tok) =>
          void busy(async () => {
            setError('');
            try {
              await googleSignIn(props.server, tok);
              devicesVersion.value++;
            } catch (err) {
              setError((err as Error).message);
            }
          })
        }
      />
    );
  return (
    <div class="sync-signin">
      <p class="set-hint">{t('Увійдіть тим акаунтом Google, якому ви дозволили доступ. Нотатки з усіх пристроїв зберуться разом.')}</p>
      {body}
      {error && (
        <p class="sync-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

function ShellSignIn(props: { server: string }) {
  const [wait, setWait] = useState<{ userCode: string; link: string } | null>(null);
  const [error, setError] = useState('');
  const abort = useRef<AbortController | null>(null);
  useEffect(() => () => abort.current?.abort(), []);
  const start = () =>
    void busy(async () => {
      setError('');
      try {
        const s = await deviceSignInStart(props.server);
        const ctrl = new AbortController();
        abort.current = ctrl;
        setWait({ userCode: s.userCode, link: s.link });
        void openInSystemBrowser(s.link);
        const ok = await deviceSignInWait(s.deviceCode, s.expires, props.server, ctrl.signal);
        if (ok) devicesVersion.value++;
        else if (!ctrl.signal.aborted) setError(t('Час очікування вийшов. Спробуйте ще раз'));
      } catch (err) {
        setError((err as Error).message);
      } finally {
        setWait(null);
      }
    });
  return (
    <div class="sync-signin">
      <p class="set-hint">{t('Відкриється браузер: увійдіть у ньому через Google, і застосунок підключиться сам. Нічого вводити не треба.')}</p>
      {wait ? (
        <>
          <p>
            {t('Код підтвердження:')} <strong class="sync-code">{wait.userCode}</strong>
            {t('. Він має збігатися з тим, що покаже браузер. Чекаємо на підтвердження…')}
          </p>
          <CopyField label={t('Посилання для входу')} value={wait.link} />
          <button type="button" class="btn" onClick={() => abort.current?.abort()}>
            {t('Скасувати')}
          </button>
        </>
      ) : (
        <button type="button" class="btn btn-primary" disabled={accountBusy.value} onClick={start}>
          {t('Увійти через браузер')}
        </button>
      )}
      {error && <p class="sync-error">{error}</p>}
    </div>
  );
}

function CopyField(props: { label: string; value: string; name?: string }) {
  return (
    <div class="sync-copy">
      <label class="sync-field">
        <span>{props.label}</span>
        <input type="text" readOnly name={props.name} value={props.value} onFocus={(e) => (e.currentTarget as HTMLInputElement).select()} />
      </label>
      <button
        type="button"
        class="btn"
        onClick={() =>
          navigator.clipboard?.writeText(props.value).then(
            () => notify(t('Скопійовано')),
            () => undefined,
          )
        }
      >
        {t('Копіювати')}
      </button>
    </div>
  );
}

/** The approval page: a browser lets the desktop app in with the person's Google account. */
export function ApprovalFace() {
  const link = approval.value!;
  const cfg = useAuthConfig(link.server);
  const [done, setDone] = useState(false);
  const [error, setError] = useState('');
  if (done) return <p class="sync-done">{t('Готово. Поверніться до Windows-застосунку: він підключиться за кілька секунд. Цю вкладку можна закрити.')}</p>;
  const approve = (tok: string) =>
    void busy(async () => {
      setError('');
      // The ID token is a credential: it goes only to a server the person accepted.
      if (!(await confirmLinkServer(link.server))) return;
      try {
        await approveDeviceSignIn(link.value, tok, link.server);
        dropApprovalLink();
        setDone(true);
      } catch (err) {
        setError((err as Error).message);
      }
    });
  return (
    <div class="sync-approve">
      <h3>{t('Підтвердити вхід Windows-застосунку')}</h3>
      <p>
        {t('Код у застосунку:')} <strong class="sync-code">{link.value}</strong>
        {t('. Якщо він збігається, увійдіть через Google, щоб дозволити цьому застосунку доступ до ваших нотаток.')}
      </p>
      {cfg === undefined ? (
        <p class="set-hint">{t('Завантажуємо вхід Google…')}</p>
      ) : cfg === 'error' || !cfg?.enabled || !cfg.googleClientId ? (
        <p class="set-hint">{t('Вхід через Google ще не налаштований на сервері.')}</p>
      ) : (
        <GoogleButton clientId={cfg.googleClientId} onToken={approve} />
      )}
      {error && (
        <p class="sync-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

// What the advanced fields hold while the page lives: a failed attempt
// leaves them as typed.
const typedServer = signal<string | null>(null);
const typedCode = signal('');

/** The connection code and the master key. */
export function AdvancedFields() {
  const server = typedServer.value ?? statusServer();
  const [key, setKey] = useState('');
  const [codeError, setCodeError] = useState('');
  const [keyError, setKeyError] = useState('');
  const running = accountBusy.value;
  const byCode = (e: Event) => {
    e.preventDefault();
    const code = typedCode.peek().trim();
    if (!code) return;
    void busy(async () => {
      setCodeError('');
      try {
        await claimCode(code, server, t('Пристрій підключено до синхронізації'));
        typedCode.value = '';
      } catch (err) {
        setCodeError((err as Error).message);
      }
    });
  };
  const byKey = (e: Event) => {
    e.preventDefault();
    void busy(async () => {
      setKeyError('');
      try {
        await connectWithMasterKey(server, key);
        setKey('');
        devicesVersion.value++;
      } catch (err) {
        setKeyError(t((err as Error).message));
      }
    });
  };
  return (
    <div class="sync-form-wrap">
      <form class="sync-form" onSubmit={byCode}>
        <label class="sync-field">
          <span>{t('Код підключення')}</span>
          <input
            type="text"
            name="pair-code"
            value={typedCode.value}
            placeholder={t('Наприклад, ') + 'K7M2Q9XA4D'}
            autoComplete="off"
            spellcheck={false}
            onInput={(e) => (typedCode.value = (e.target as HTMLInputElement).value)}
          />
        </label>
        {codeError && (
          <p class="sync-error" role="alert">
            {codeError}
          </p>
        )}
        <button type="submit" class="btn btn-primary" name="pair-connect" disabled={running || !typedCode.value.trim()}>
          {t('Підключити кодом')}
        </button>
      </form>
      <form class="sync-form" onSubmit={byKey}>
        <label class="sync-field">
          <span>{t('Адреса сервера')}</span>
          <input
            type="url"
            name="sync-url"
            value={server}
            placeholder="https://"
            autoComplete="off"
            spellcheck={false}
            onInput={(e) => (typedServer.value = (e.target as HTMLInputElement).value)}
          />
        </label>
        <label class="sync-field">
          <span>{t('Головний ключ')}</span>
          <input
            type="password"
            name="sync-token"
            value={key}
            autoComplete="off"
            placeholder={t('Із файлу sync-token.txt')}
            onInput={(e) => setKey((e.target as HTMLInputElement).value)}
          />
        </label>
        {keyError && (
          <p class="sync-error" role="alert">
            {keyError}
          </p>
        )}
        <button type="submit" class="btn" name="sync-connect" disabled={running || !server.trim() || !key.trim()}>
          {t('Підключити ключем')}
        </button>
      </form>
    </div>
  );
}

/** The server the dialog signs in to: the typed address, else the connection's or the default one. */
export function dialogServer(): string {
  return (typedServer.value ?? '').trim() || statusServer();
}

/** Making a one-time code, its link and its QR code for a new device. */
export function AddDevice() {
  const [made, setMade] = useState<{ code: string; expires: number; link: string } | null>(null);
  const [qr, setQr] = useState<string | null>(null);
  const [error, setError] = useState('');
  const make = () =>
    void busy(async () => {
      setError('');
      try {
        const c = await createCode();
        setMade(c);
        try {
          setQr(await QRCode.toDataURL(c.link, { errorCorrectionLevel: 'M', margin: 2, width: 188, color: { dark: '#000000ff', light: '#ffffffff' } }));
        } catch {
          setQr('');
        }
      } catch (err) {
        setError((err as Error).message);
      }
    });
  const canShare = typeof navigator !== 'undefined' && typeof navigator.share === 'function';
  return (
    <section class="sync-add">
      <h3 class="nav-heading">{t('Додати пристрій')}</h3>
      <p class="set-hint">
        {t('Натисніть кнопку, щоб створити одноразовий код підключення. Код створюється щоразу заново, довгий ключ вводити не потрібно.')}
      </p>
      <button type="button" class="btn" name="pair-make" disabled={accountBusy.value} onClick={make}>
        {made ? t('Створити новий код') : t('Показати код')}
      </button>
      {error && <p class="sync-error">{error}</p>}
      {made && (
        <div class="sync-pairing">
          <p class="sync-code" data-pair-code={made.code}>
            {made.code}
          </p>
          <p class="set-hint">{t('Код діє до {format} і спрацьовує один раз.', { format: hhmm(made.expires) })}</p>
          {qr ? (
            <img class="sync-qr" src={qr} width={188} height={188} alt={t('QR-код для підключення')} />
          ) : qr === '' ? (
            <p class="sync-error">{t('Не вдалося створити QR-код. Скористайтеся посиланням.')}</p>
          ) : null}
          <p class="set-hint">
            <strong>{t('Телефон:')}</strong> {t('наведіть камеру на QR-код і відкрийте посилання. Пристрій підключиться сам.')}
          </p>
          <p class="set-hint">
            <strong>{t('Інший браузер чи комп\'ютер:')}</strong> {t('скопіюйте посилання й відкрийте його там.')}
          </p>
          <p class="set-hint">
            <strong>{t('Windows-застосунок:')}</strong> {t('у вікні «Синхронізація…» введіть код вище.')}
          </p>
          <CopyField label={t('Посилання для підключення')} value={made.link} name="pair-link" />
          {canShare && (
            <button
              type="button"
              class="btn"
              onClick={() =>
                void navigator.share({ title: 'Quelvo Note', text: t('Підключити Quelvo Note до синхронізації'), url: made.link }).catch(() => undefined)
              }
            >
              {t('Поділитися')}
            </button>
          )}
        </div>
      )}
    </section>
  );
}

/** The devices that hold their own key for this account, with a way to cut one off. */
export function DeviceList() {
  const [list, setList] = useState<{ devices: DeviceInfo[]; current: string | null } | null>(null);
  const [error, setError] = useState('');
  const version = devicesVersion.value;
  useEffect(() => {
    let live = true;
    devicesCall<{ devices: DeviceInfo[]; current: string | null }>('/devices').then(
      (ans) => {
        if (!live) return;
        setError('');
        setList({ devices: Array.isArray(ans?.devices) ? ans!.devices : [], current: ans?.current ?? null });
      },
      (err) => live && setError((err as Error).message),
    );
    return () => {
      live = false;
    };
  }, [version]);
  const revoke = async (d: DeviceInfo) => {
    const ok = await confirm(t('Відключити «{name}»? Йому знадобиться новий код.', { name: d.name }), { ok: t('Відключити'), danger: true });
    if (!ok) return;
    try {
      await devicesCall('/devices/revoke', { id: d.id });
    } catch (err) {
      setError((err as Error).message);
      return;
    }
    devicesVersion.value++;
  };
  let body;
  if (error) body = <p class="sync-error">{error}</p>;
  else if (!list) body = null;
  else if (!list.devices.length) body = <p class="set-hint">{t('Пристроїв із власним ключем поки немає.')}</p>;
  else
    body = (
      <ul class="sync-devices">
        {list.devices.map((d) => (
          <li key={d.id} class="sync-device" data-device-id={d.id}>
            <div>
              <div class="sync-device-name">
                {d.name}
                {d.id === list.current ? t(' (цей пристрій)') : ''}
              </div>
              <div class="set-hint">{t('Остання активність: {dateTime}', { dateTime: dateTime(d.last_seen) })}</div>
            </div>
            {d.id !== list.current && (
              <button type="button" class="btn btn-ghost" name="device-revoke" onClick={() => void revoke(d)}>
                {t('Відключити')}
              </button>
            )}
          </li>
        ))}
      </ul>
    );
  return (
    <section class="sync-devices-wrap">
      <h3 class="nav-heading">{t('Підключені пристрої')}</h3>
      {body}
    </section>
  );
}
