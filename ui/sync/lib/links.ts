// Links that carry their data in the address fragment (#pair=, #link=,
// #share=), with `&s=` naming the server unless it is the default one.

export type LinkKind = 'pair' | 'link' | 'share';

export function buildLink(base: string, kind: LinkKind, value: string, server: string, defaultServer: string): string {
  const strip = (s: string) => s.replace(/\/+$/, '');
  let out = `${base.replace(/#.*$/, '')}#${kind}=${encodeURIComponent(value)}`;
  if (server && strip(server) !== strip(defaultServer)) out += `&s=${encodeURIComponent(strip(server))}`;
  return out;
}

/** The value and server of a fragment of the given kind; null when the fragment is another kind. */
export function readLink(hash: string, kind: LinkKind, defaultServer: string): { value: string; server: string } | null {
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  const value = params.get(kind);
  if (!value) return null;
  return { value, server: params.get('s') || defaultServer };
}

/** Page origin plus path when served from a real web origin, else the hosted web app. */
export function linkBase(loc: { protocol: string; origin: string; pathname: string } | null, webApp: string): string {
  if (loc && (loc.protocol === 'http:' || loc.protocol === 'https:') && loc.origin && loc.origin !== 'null') return loc.origin + loc.pathname;
  return webApp;
}
