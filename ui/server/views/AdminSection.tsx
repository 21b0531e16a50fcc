import { useEffect, useState } from 'preact/hooks';
import { confirm } from '../../base/dialogs';
import { locale, t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { Switch } from '../../base/views/Switch';
import { adminCall } from '../../sync/api';
import { adminState, LIMIT_FIELDS, limitsOf, type AdminState, type LimitFields } from '../lib/admin';
import './server.css';

// The administration section: who may sign in to this server, the limits of
// every profile, and who administers it. Each change answers with the whole
// server state, which replaces what is shown.

const dateTime = (ms: number) => new Date(ms).toLocaleString(locale, { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' });
const date = (ms: number) => new Date(ms).toLocaleDateString(locale, { day: 'numeric', month: 'short', year: 'numeric' });
const message = (err: unknown) => (err instanceof Error ? err.message : String(err));

function Limits() {
  const [fields, setFields] = useState<LimitFields | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let alive = true;
    adminCall<{ limits?: unknown }>('/admin/limits').then(
      (ans) => alive && setFields(limitsOf(ans?.limits)),
      () => alive && setFields(null),
    );
    return () => {
      alive = false;
    };
  }, []);
  if (!fields) return null;
  const save = async (limits: LimitFields | null) => {
    setBusy(true);
    try {
      const ans = await adminCall<{ limits?: unknown }>('/admin/limits', { limits });
      setFields(limitsOf(ans?.limits));
      if (limits) notify(t('Ліміти збережено'));
    } catch (err) {
      notify(message(err));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section class="sv-admin-block" aria-labelledby="sv-limits-title">
      <h3 id="sv-limits-title" class="nav-heading">
        {t('Ліміти на кожен профіль')}
      </h3>
      <div class="sv-limits">
        {LIMIT_FIELDS.map(([key, label]) => (
          <label key={key} class="sv-limit">
            <span>{t(label)}</span>
            <input
              class="input"
              type="number"
              min={0}
              step={1}
              name={`limit-${key}`}
              disabled={busy}
              value={fields[key]}
              onInput={(e) => {
                const v = Math.max(0, Math.floor(Number((e.currentTarget as HTMLInputElement).value) || 0));
                setFields({ ...fields, [key]: v });
              }}
            />
          </label>
        ))}
      </div>
      <p class="set-hint">{t('0 означає «без обмеження». Діє для всіх профілів, і для вашого теж; наявні дані не видаляються.')}</p>
      <div class="sv-foot">
        <button type="button" class="btn" disabled={busy} onClick={() => void save(null)}>
          {t('Як задано на сервері')}
        </button>
        <button type="button" class="btn btn-primary" name="limits-save" disabled={busy} onClick={() => void save(fields)}>
          {t('Зберегти')}
        </button>
      </div>
    </section>
  );
}

export function AdminSection() {
  const [st, setSt] = useState<AdminState | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [mail, setMail] = useState('');

  useEffect(() => {
    let alive = true;
    adminCall('/admin/state').then(
      (ans) => alive && setSt(adminState(ans)),
      (err) => alive && setError(message(err)),
    );
    return () => {
      alive = false;
    };
  }, []);

  const act = async (path: string, body: Record<string, unknown>): Promise<boolean> => {
    setError('');
    setBusy(true);
    try {
      setSt(adminState(await adminCall(path, body)));
      return true;
    } catch (err) {
      setError(message(err));
      return false;
    } finally {
      setBusy(false);
    }
  };

  const setOpen = async (open: boolean) => {
    if (open && !(await confirm(t('Вільний вхід дозволить будь-кому з акаунтом Google створити профіль на вашому сервері. Увімкнути?'), { ok: t('Увімкнути') }))) return;
    await act('/admin/open', { open });
  };
  const remove = async (email: string) => {
    const ok = await confirm(t('Прибрати {e}? Його пристрої одразу втратять доступ, дані профілю лишаться на сервері.', { e: email }), { ok: t('Прибрати'), danger: true });
    if (ok) await act('/admin/unallow', { email });
  };
  const add = async () => {
    const email = mail.trim();
    if (!email) return;
    if (await act('/admin/allow', { email })) setMail('');
  };

  return (
    <div class="sv-admin" aria-busy={busy}>
      {error && (
        <p class="sv-error" role="alert">
          {error}
        </p>
      )}
      {!st ? (
        !error && <p role="status">{t('Завантаження…')}</p>
      ) : (
        <>
          <section class="sv-admin-block" aria-labelledby="sv-signin-title">
            <h3 id="sv-signin-title" class="nav-heading">
              {t('Вхід на сервер')}
            </h3>
            <div class="mod-row">
              <div class="mod-text">
                <div class="mod-name">{t('Вільний вхід')}</div>
                <p class="mod-desc">{t('Будь-який акаунт Google може створити власний профіль без вашого дозволу')}</p>
              </div>
              <Switch label={t('Вільний вхід')} on={st.open} disabled={busy} onChange={(on) => void setOpen(on)} />
            </div>
          </section>
          <section class="sv-admin-block" aria-labelledby="sv-allowed-title">
            <h3 id="sv-allowed-title" class="nav-heading">
              {t('Дозволені адреси {n}', { n: st.open ? t('(зараз вхід вільний, список не діє)') : '' }).trim()}
            </h3>
            <ul class="sv-people">
              {st.admins.map((e) => (
                <li key={'a:' + e} class="sv-person">
                  <span class="sv-person-mail">{e}</span>
                  <span class="sv-tag">{t('адміністратор')}</span>
                </li>
              ))}
              {st.allowed.map((a) => (
                <li key={'m:' + a.email} class="sv-person" data-allowed={a.email}>
                  <span class="sv-person-mail">{a.email}</span>
                  <span class="sv-person-date">{a.added ? date(a.added) : ''}</span>
                  <button type="button" class="btn btn-ghost" disabled={busy} aria-label={t('Прибрати {email}', { email: a.email })} onClick={() => void remove(a.email)}>
                    {t('Прибрати')}
                  </button>
                </li>
              ))}
            </ul>
            <form
              class="sv-add"
              onSubmit={(e) => {
                e.preventDefault();
                void add();
              }}
            >
              <input
                class="input"
                type="email"
                name="allow-email"
                aria-label={t('Нова адреса')}
                placeholder="name@gmail.com"
                value={mail}
                disabled={busy}
                onInput={(e) => setMail((e.currentTarget as HTMLInputElement).value)}
              />
              <button type="submit" class="btn" disabled={busy || !mail.trim()}>
                {t('Додати')}
              </button>
            </form>
            <p class="set-hint">
              {t('Людина входить тією поштою Google, яку ви додали. Вона отримує свій окремий профіль: нотатки різних профілів не змішуються.')}
            </p>
          </section>
          <Limits />
          <section class="sv-admin-block" aria-labelledby="sv-users-title">
            <h3 id="sv-users-title" class="nav-heading">
              {t('Профілі на сервері')}
            </h3>
            {st.users.length === 0 ? (
              <p class="set-hint">{t('Профілів ще немає.')}</p>
            ) : (
              <ul class="sv-people">
                {st.users.map((u) => (
                  <li key={u.id} class="sv-person" data-user={u.id}>
                    <span class="sv-person-text">
                      <span class="sv-person-name">{u.name || u.email}</span>
                      <span class="sv-person-date">
                        {t('{email} · нотаток {notes} · вхід {dateTime}', { email: u.email, notes: u.notes, dateTime: u.lastLogin ? dateTime(u.lastLogin) : '—' })}
                      </span>
                    </span>
                    {u.bootstrap ? (
                      <span class="sv-tag">{t('головний')}</span>
                    ) : (
                      <label class="sv-check">
                        <input type="checkbox" checked={u.admin} disabled={busy} onChange={(e) => void act('/admin/role', { id: u.id, admin: (e.currentTarget as HTMLInputElement).checked })} />
                        {t('адмін')}
                      </label>
                    )}
                  </li>
                ))}
              </ul>
            )}
          </section>
        </>
      )}
    </div>
  );
}
