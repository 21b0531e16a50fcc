import { useEffect, useState } from 'preact/hooks';
import { locale, t } from '../../base/i18n';
import { points } from '../../base/modules';
import { Logo } from './Logo';

// The read-only view of a shared note. Reading the note from the server is
// done by the sharing code, which contributes its loader; until that is
// present the view says plainly that the note cannot be opened here. The
// loader hands over markup made by the note renderer, never the server's own.

type Status =
  | { kind: 'loading' }
  | { kind: 'error'; message: string }
  | { kind: 'note'; title: string; html: string; created?: number };

const day = (ms: number) => new Date(ms).toLocaleDateString(locale, { day: 'numeric', month: 'long', year: 'numeric' });

export function SharedView({ token, server }: { token: string; server: string }) {
  const [status, setStatus] = useState<Status>({ kind: 'loading' });
  useEffect(() => {
    let alive = true;
    const loader = points.sharedLoader.peek();
    const run = async () => {
      if (!loader) throw new Error(t('Ця версія застосунку ще не вміє відкривати спільні нотатки.'));
      return loader(token, server);
    };
    run().then(
      (note) => {
        if (!alive) return;
        setStatus({ kind: 'note', ...note });
        document.title = (note.title || t('Без назви')) + ' · Quelvo Note';
      },
      (err: unknown) => alive && setStatus({ kind: 'error', message: err instanceof Error ? err.message : String(err) }),
    );
    return () => {
      alive = false;
    };
  }, [token, server]);

  return (
    <main class="shared-view">
      <header class="shared-head">
        <Logo />
        <span>Quelvo Note</span>
      </header>
      {status.kind === 'loading' ? (
        <p class="shared-loading" role="status">
          {t('Завантаження…')}
        </p>
      ) : status.kind === 'error' ? (
        <section class="shared-error" role="alert">
          <h1>{t('Нотатку не відкрито')}</h1>
          <p>{status.message}</p>
        </section>
      ) : (
        <article class="shared-note">
          <h1 class="shared-title">{status.title || t('Без назви')}</h1>
          <p class="shared-line">
            {t('Нотатка з Quelvo Note{n} · лише читання', { n: status.created != null ? ' · ' + day(status.created) : '' })}
          </p>
          <div class="shared-body md" dangerouslySetInnerHTML={{ __html: status.html }} />
        </article>
      )}
    </main>
  );
}
