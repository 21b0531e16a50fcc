import { language } from '../base/i18n';
import { acceptFetched, changelogPath, type Component } from './lib/changelog';
import webUk from '../public/changelog/CHANGELOG-web.md?raw';
import webEn from '../public/changelog/CHANGELOG-web.en.md?raw';
import windowsUk from '../public/changelog/CHANGELOG-windows.md?raw';
import windowsEn from '../public/changelog/CHANGELOG-windows.en.md?raw';
import serverUk from '../public/changelog/CHANGELOG-server.md?raw';
import serverEn from '../public/changelog/CHANGELOG-server.en.md?raw';

// The six changelogs are compiled in (the interface language picks the set)
// and also shipped as files under changelog/ for the web host, from which the
// desktop app can read entries newer than its own build.

const COMPILED: Record<'uk' | 'en', Record<Component, string>> = {
  uk: { web: webUk, windows: windowsUk, server: serverUk },
  en: { web: webEn, windows: windowsEn, server: serverEn },
};

export function compiledChangelog(component: Component, lang: 'uk' | 'en' = language): string {
  return COMPILED[lang][component];
}

export const FETCH_TIMEOUT_MS = 5_000;

/**
 * The changelog of a component as the web host serves it now, when that is
 * at least as new as the compiled one; null for anything else (no answer,
 * an older build on the host, a text without a release heading).
 */
export async function fetchChangelog(
  base: string,
  component: Component,
  lang: 'uk' | 'en' = language,
  fetchFn: typeof fetch = fetch,
): Promise<string | null> {
  let url: URL;
  try {
    url = new URL(changelogPath(component, lang), base);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') return null;
  const ctrl = new AbortController();
  const timer = setTimeout(() => ctrl.abort(), FETCH_TIMEOUT_MS);
  try {
    const res = await fetchFn(url.href, { cache: 'no-store', signal: ctrl.signal, credentials: 'omit' });
    if (!res.ok) return null;
    const text = await res.text();
    return acceptFetched(text, compiledChangelog(component, lang)) ? text : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}
