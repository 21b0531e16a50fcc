import { signal } from '@preact/signals';
import { useEffect, useState } from 'preact/hooks';
import { locale, t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { state } from '../../base/state';
import { Icon } from '../../base/views/Icon';
import { useEscape } from '../../base/views/useEscape';
import { noteById, takeLiveText, updateNote } from '../../notes/store';
import { versionsCall, type VersionInfo } from '../../sync/api';
import { encryptionPoint } from '../../sync/engine';
import './server.css';

// Earlier texts of one note, as the server keeps them: a list, one version
// read in full, and putting it back. The text being replaced is handed to
// the server first, so going back is never a way to lose a text.

export const versionsFor = signal<string | null>(null);

export function openVersionsWindow(noteId: string): void {
  versionsFor.value = noteId;
}

const close = () => (versionsFor.value = null);

const dateTime = (ms: number) =>
  new Date(ms).toLocaleString(locale, { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' });

const message = (err: unknown) => (err instanceof Error ? err.message : String(err));

interface Version {
  id: string;
  title: string;
  text: string;
  saved: number;
}

/**
 * Puts `version` back as the note's text and title. The present text goes to
 * the history first; with end-to-end encryption the server keeps no history
 * and must never see a readable text, so nothing is sent and the restore is
 * refused.
 */
export async function restoreVersion(noteId: string, version: { title: string; text: string }): Promise<void> {
  const enc = await encryptionPoint.peek().state();
  if (enc !== 'off') throw new Error(t('Із наскрізним шифруванням сервер не зберігає версій нотаток'));
  takeLiveText(noteId);
  const note = noteById(noteId);
  if (!note) return;
  await versionsCall('/versions/save', { noteId, title: note.title ?? '', text: note.text ?? '' });
  await updateNote(noteId, { text: version.text, title: version.title });
}

function rowText(v: VersionInfo): string {
  const n = v.title ? ' · ' + v.title : '';
  return t('{len} симв.{n}', { len: v.len, n });
}

export function VersionsWindow() {
  const id = versionsFor.value;
  const note = id ? state.notes.value.find((n) => n.id === id) : undefined;
  const [list, setList] = useState<VersionInfo[] | null>(null);
  const [error, setError] = useState('');
  const [shown, setShown] = useState<Version | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!id) return;
    let alive = true;
    setList(null);
    setShown(null);
    setError('');
    setBusy(false);
    versionsCall<{ versions?: VersionInfo[] }>('/versions', { id }).then(
      (ans) => alive && setList(Array.isArray(ans?.versions) ? ans.versions : []),
      (err) => {
        if (!alive) return;
        setList([]);
        setError(message(err));
      },
    );
    return () => {
      alive = false;
    };
  }, [id]);

  // The hook reads the latest render's closure, so an Escape pressed before
  // effects have run still sees the version on screen and goes back to the list.
  useEscape(() => {
    if (shown) {
      setShown(null);
      setError('');
    } else close();
  }, !!id);

  if (!id) return null;
  if (!note) {
    close();
    return null;
  }

  const open = async (v: VersionInfo) => {
    setError('');
    setBusy(true);
    try {
      const ans = await versionsCall<{ title?: string; text?: string; saved?: number }>('/versions/get', { id: v.id, noteId: id });
      setShown({ id: v.id, title: ans?.title ?? '', text: ans?.text ?? '', saved: ans?.saved ?? v.saved });
    } catch (err) {
      setError(message(err));
    } finally {
      setBusy(false);
    }
  };

  const restore = async () => {
    if (!shown) return;
    setError('');
    setBusy(true);
    try {
      await restoreVersion(id, shown);
      notify(t('Версію відновлено. Попередній текст лишився в історії'));
      close();
    } catch (err) {
      setError(message(err));
      setBusy(false);
    }
  };

  const title = note.title.trim() || t('Без назви');

  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div class="app-window sv-win" role="dialog" aria-modal="true" aria-labelledby="sv-versions-title">
        <header class="sv-head">
          <h2 id="sv-versions-title">{t('Попередні версії')}</h2>
          <button type="button" class="icon-btn" aria-label={t('Закрити')} onClick={close}>
            <Icon name="close" />
          </button>
        </header>
        {error && (
          <p class="sv-error" role="alert">
            {error}
          </p>
        )}
        {shown ? (
          <div class="sv-version" data-version={shown.id}>
            {shown.title && <h3 class="sv-version-title">{shown.title}</h3>}
            <pre class="sv-version-text">{shown.text || t('(порожньо)')}</pre>
            <p class="set-hint">
              {t('Збережено {dateTime}. Відновлення замінить поточний текст, але він теж лишиться в історії.', { dateTime: dateTime(shown.saved) })}
            </p>
            <footer class="sv-foot">
              <button type="button" class="btn" disabled={busy} onClick={() => (setShown(null), setError(''))}>
                {t('Назад')}
              </button>
              <button type="button" class="btn btn-primary" disabled={busy} onClick={() => void restore()}>
                {t('Відновити цю версію')}
              </button>
            </footer>
          </div>
        ) : (
          <>
            <p class="set-hint">{t('Сервер зберігає знімки тексту «{n}» під час правок: до 50 останніх, не старші за 90 днів.', { n: title })}</p>
            {list === null ? (
              <p role="status">{t('Завантаження…')}</p>
            ) : list.length === 0 ? (
              !error && <p class="sv-empty">{t("Версій поки немає. Вони з'являються, коли нотатку змінюють і вона синхронізується.")}</p>
            ) : (
              <ul class="sv-list">
                {list.map((v) => (
                  <li key={v.id}>
                    <button type="button" class="sv-row" disabled={busy} data-version={v.id} onClick={() => void open(v)}>
                      <span class="sv-row-head">
                        <span class="sv-row-time">{dateTime(v.saved)}</span>
                        <span class="sv-row-len">{rowText(v)}</span>
                      </span>
                      <span class="sv-row-preview">{v.preview || t('(порожньо)')}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </>
        )}
      </div>
    </div>
  );
}
