import { useEscape } from '../../base/views/useEscape';
import { signal } from '@preact/signals';
import { useEffect, useState } from 'preact/hooks';
import { locale, t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { state } from '../../base/state';
import { Icon } from '../../base/views/Icon';
import { displayTitle } from '../../editor/titles';
import { configuredConnection, DEFAULT_SERVER, WEB_APP } from '../../sync/connection';
import { buildLink, linkBase } from '../../sync/lib/links';
import { DEFAULT_SHARE_DAYS, SHARE_DURATIONS, shareRecordOf, shareState } from '../lib/share';
import { createShare, revokeShare } from '../share';
import './server.css';

// The share window of one note: make a read-only link, copy it, make the
// snapshot again after edits, or switch the link off.

export const shareFor = signal<string | null>(null);

export function openShareWindow(noteId: string): void {
  shareFor.value = noteId;
}

const close = () => (shareFor.value = null);

const dateTime = (ms: number) =>
  new Date(ms).toLocaleString(locale, { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' });

const message = (err: unknown) => (err instanceof Error ? err.message : String(err));

export function ShareWindow() {
  const id = shareFor.value;
  const note = id ? state.notes.value.find((n) => n.id === id) : undefined;
  const [days, setDays] = useState<number | null>(DEFAULT_SHARE_DAYS);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  useEffect(() => {
    if (!id) return;
    setDays(DEFAULT_SHARE_DAYS);
    setBusy(false);
    setError('');
  }, [id]);
  useEscape(close, !!id);

  if (!id) return null;
  if (!note) {
    close();
    return null;
  }
  const conn = configuredConnection();
  const rec = shareRecordOf(note.meta);
  const st = shareState(note.meta, Date.now());
  const run = async (what: () => Promise<void>) => {
    setError('');
    setBusy(true);
    try {
      await what();
    } catch (err) {
      setError(message(err));
    } finally {
      setBusy(false);
    }
  };
  const link = conn && rec ? buildLink(linkBase(typeof location === 'undefined' ? null : location, WEB_APP), 'share', rec.token, conn.url, DEFAULT_SERVER) : '';
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(link);
      notify(t('Посилання скопійовано'));
    } catch {
      notify(t('Не вдалося скопіювати: виділіть посилання вручну'));
    }
  };

  const durations = (
    <fieldset class="sv-durations" disabled={busy}>
      <legend class="set-label">{t('Скільки діє посилання')}</legend>
      {SHARE_DURATIONS.map((d) => (
        <label key={String(d.days)} class="sv-duration">
          <input type="radio" name="share-days" value={String(d.days)} checked={days === d.days} onChange={() => setDays(d.days)} />
          {t(d.label)}
        </label>
      ))}
    </fieldset>
  );

  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div class="app-window sv-win" role="dialog" aria-modal="true" aria-labelledby="sv-share-title">
        <header class="sv-head">
          <h2 id="sv-share-title">{t('Поділитися нотаткою')}</h2>
          <button type="button" class="icon-btn" aria-label={t('Закрити')} onClick={close}>
            <Icon name="close" />
          </button>
        </header>
        {!conn ? (
          <p class="set-hint">{t('Щоб ділитися, спершу підключіть синхронізацію: посилання зберігається на вашому сервері.')}</p>
        ) : (
          <>
            <p class="set-hint">
              {t(
                'Створюється знімок нотатки «{n}» для читання за посиланням. Входити не треба, редагувати чужі не зможуть. Картинки показуються теж, прикріплені файли не передаються.',
                { n: displayTitle(note) },
              )}
            </p>
            {error && (
              <p class="sv-error" role="alert">
                {error}
              </p>
            )}
            {st === 'active' && rec ? (
              <div class="sv-share-on">
                <label class="set-label" for="sv-share-link">
                  {t('Посилання для читання')}
                </label>
                <input id="sv-share-link" class="input sv-link" name="share-link" readOnly value={link} onFocus={(e) => e.currentTarget.select()} />
                <p class="set-hint">
                  {t('Знімок від {dateTime}{n}. Після змін у нотатці натисніть «Оновити знімок».', {
                    dateTime: dateTime(rec.at),
                    n: rec.expires != null ? t(', діє до {dateTime}', { dateTime: dateTime(rec.expires) }) : t(', без обмеження терміну'),
                  })}
                </p>
                {durations}
                <footer class="sv-foot">
                  <button type="button" class="btn" disabled={busy} onClick={() => void copy()}>
                    {t('Копіювати')}
                  </button>
                  <button type="button" class="btn" disabled={busy} onClick={() => void run(() => createShare(note.id, days))}>
                    {t('Оновити знімок')}
                  </button>
                  <button type="button" class="btn btn-ghost" disabled={busy} onClick={() => void run(() => revokeShare(note.id))}>
                    {t('Вимкнути')}
                  </button>
                </footer>
              </div>
            ) : (
              <div class="sv-share-off">
                {st === 'expired' && <p class="sv-expired">{t('Попереднє посилання вже не діє.')}</p>}
                {durations}
                <footer class="sv-foot">
                  <span />
                  <button type="button" class="btn btn-primary" disabled={busy} onClick={() => void run(() => createShare(note.id, days))}>
                    {t('Створити посилання')}
                  </button>
                </footer>
              </div>
            )}
          </>
        )}
      </div>
    </div>
  );
}
