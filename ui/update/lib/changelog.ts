// Changelogs: one Markdown text per component and language. Each release
// opens with "## X.Y.Z", optionally a release name in guillemets, " · " and
// the date; the Windows headings add the web part's version in parentheses.

export type Component = 'web' | 'windows' | 'server';
export const COMPONENTS: readonly Component[] = ['web', 'windows', 'server'];

const RELEASE_HEADING = /^## (\d+)\.(\d+)\.(\d+)(?!\d)/m;

/** X.Y.Z as one comparable number (X × 1,000,000 + Y × 1,000 + Z); −1 for anything else. */
export function versionNumber(version: string): number {
  const m = /^(\d+)\.(\d+)\.(\d+)$/.exec(version.trim());
  return m ? Number(m[1]) * 1_000_000 + Number(m[2]) * 1_000 + Number(m[3]) : -1;
}

/** The version number of a changelog's newest release (its first release heading); −1 without one. */
export function changelogVersion(text: string): number {
  const m = RELEASE_HEADING.exec(text);
  return m ? Number(m[1]) * 1_000_000 + Number(m[2]) * 1_000 + Number(m[3]) : -1;
}

/** The newest release's version as written, or null. */
export function changelogTopVersion(text: string): string | null {
  const m = RELEASE_HEADING.exec(text);
  return m ? `${m[1]}.${m[2]}.${m[3]}` : null;
}

const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function nameOn(text: string, version: string): string | null {
  const m = new RegExp(`^## ${escapeRe(version)}\\s+«([^»\\n]+)»`, 'm').exec(text);
  return m ? m[1].trim() || null : null;
}

/**
 * The release name of a version: its own heading's, else that of the
 * release it patches (the same version with the last number 0).
 */
export function releaseName(text: string, version: string): string | null {
  if (!version) return null;
  const own = nameOn(text, version);
  if (own) return own;
  const base = version.replace(/\d+$/, '0');
  return base !== version ? nameOn(text, base) : null;
}

/**
 * A fetched changelog replaces the compiled one only when it has a release
 * heading and is not older: the host may still serve an earlier build.
 */
export function acceptFetched(fetched: string | null, compiled: string): boolean {
  if (fetched === null) return false;
  const v = changelogVersion(fetched);
  return v >= 0 && v >= changelogVersion(compiled);
}

/** The file of a changelog on the web host, relative to the web app's address. */
export function changelogPath(component: Component, language: 'uk' | 'en'): string {
  return `changelog/CHANGELOG-${component}${language === 'en' ? '.en' : ''}.md`;
}
