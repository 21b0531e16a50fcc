/**
 * The shared-note token and server from an address fragment such as
 * `#share=abc&s=https://host`, or null when the page should mount the app
 * (no fragment, or `share=` with an empty value).
 */
export function sharedTarget(hash: string, defaultServer: string): { token: string; server: string } | null {
  const frag = hash.startsWith('#') ? hash.slice(1) : hash;
  if (!frag.includes('share=')) return null;
  const params = new URLSearchParams(frag);
  const token = params.get('share');
  if (!token) return null;
  return { token, server: params.get('s') || defaultServer };
}
