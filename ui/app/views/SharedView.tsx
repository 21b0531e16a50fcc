import { useEffect, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { points } from '../../base/modules';
import { Logo } from './Logo';

// The read-only view of a shared note. Reading the note from the server is
// done by the sharing code, which contributes its loader; until that is
// present the view says plainly that the note cannot be opened here.

export function SharedView({ token, server }: { token: string; server: string }) {
  const [status, setStatus] = useState<{ kind: 'loading' } | { kind: 'error'; message: string }>({ kind: 'loading' });
  useEffect(() => {
    let alive = true;
    const loader = points.sharedLoader.peek();
    const run = async () => {
      if (!loader) throw new Error(t('Ця версія застосунку ще не вміє відкривати спільні нотатки.'));
      return loader(token, server);
    };
    run().then(
      () => {
        /* the sharing code renders the note itself */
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
      ) : (
        <section class="shared-error" role="alert">
          <h1>{t('Нотатку не відкрито')}</h1>
          <p>{status.message}</p>
        </section>
      )}
    </main>
  );
}
