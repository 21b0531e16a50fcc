import { t } from '../base/i18n';

// Where a Google ID token comes from. In a browser it is Google's published
// sign-in client, loaded from a build-time address; the rest of the sign-in
// only ever sees the token it hands over.

export interface GoogleIdSource {
  /** Puts the sign-in button into `el`; `onToken` receives the ID token of each sign-in. */
  render(el: HTMLElement, clientId: string, onToken: (idToken: string) => void): Promise<void>;
}

export const GOOGLE_SCRIPT = __QUELVO_GOOGLE_SCRIPT__;

interface GsiClient {
  initialize(opts: { client_id: string; callback: (r: { credential?: string }) => void }): void;
  renderButton(el: HTMLElement, opts: Record<string, unknown>): void;
}

function gsi(): GsiClient | null {
  const g = (window as unknown as { google?: { accounts?: { id?: GsiClient } } }).google;
  return g?.accounts?.id ?? null;
}

let loading: Promise<void> | null = null;

/** Loads the client once per page; a failed load may be tried again. */
function loadClient(): Promise<void> {
  if (gsi()) return Promise.resolve();
  if (!loading) {
    loading = new Promise<void>((ok, fail) => {
      const s = document.createElement('script');
      s.src = GOOGLE_SCRIPT;
      s.async = true;
      s.onload = () => (gsi() ? ok() : fail(new Error('no client')));
      s.onerror = () => fail(new Error('load failed'));
      document.head.appendChild(s);
    }).catch((err) => {
      loading = null;
      throw err;
    });
  }
  return loading.catch(() => {
    throw new Error(t('Не вдалося завантажити вхід Google. Перевірте інтернет'));
  });
}

export const googleClient: GoogleIdSource = {
  async render(el, clientId, onToken) {
    await loadClient();
    const id = gsi()!;
    id.initialize({ client_id: clientId, callback: (r) => r.credential && onToken(r.credential) });
    el.replaceChildren();
    id.renderButton(el, { type: 'standard', theme: 'outline', size: 'large', text: 'signin_with', shape: 'pill', locale: 'uk', width: 280 });
  },
};
