import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { acceptFetched, changelogPath, changelogTopVersion, changelogVersion, releaseName, versionNumber } from './changelog';

const LOG = ['# Журнал', '', '## 0.47.1 · 27.11.2026', '- виправлено', '', '## 0.47.0 «Сорока» · 20.11.2026', '', '## 0.46.2 «Граб» · 01.11.2026', ''].join('\n');

describe('version numbers', () => {
  it.each([
    ['0.47.1', 47_001],
    ['1.2.3', 1_002_003],
    ['10.0.0', 10_000_000],
    ['0.47', -1],
    ['v0.47.1', -1],
    ['', -1],
  ])('%s → %d', (v, n) => expect(versionNumber(v)).toBe(n));

  it.each([
    [LOG, 47_001, '0.47.1'],
    ['intro\n## 2.0.10 (веб 0.47.1) · 01.12.2026\n## 3.0.0', 2_000_010, '2.0.10'],
    ['# only a title\n### 1.2.3 is not a release heading', -1, null],
    ['##0.1.0 needs the space', -1, null],
    ['', -1, null],
  ])('the first release heading gives the changelog its version (%#)', (text, n, top) => {
    expect(changelogVersion(text)).toBe(n);
    expect(changelogTopVersion(text)).toBe(top);
  });
});

describe('release names', () => {
  it.each([
    ['0.47.0', 'Сорока'],
    ['0.46.2', 'Граб'],
    // a patch without a name of its own takes the name of the release it patches
    ['0.47.1', 'Сорока'],
    ['0.46.9', null],
    ['0.45.0', null],
    ['', null],
  ])('%s → %s', (v, name) => expect(releaseName(LOG, v)).toBe(name));

  it('treats the version as text, not as a pattern', () => {
    expect(releaseName('## 0x47x1 «Ні»', '0.47.1')).toBeNull();
  });
});

describe('a fetched changelog replaces the compiled one', () => {
  it.each([
    ['newer', '## 0.48.0 · 01.12.2026', true],
    ['the same release', '## 0.47.1 · 27.11.2026', true],
    ['older (0.47.0 while 0.47.1 is compiled)', '## 0.47.0 «Сорока» · 20.11.2026', false],
    ['without a release heading', '<html>not found</html>', false],
    ['nothing', null, false],
  ])('only when it is not older: %s', (_what, fetched, accepted) => expect(acceptFetched(fetched, LOG)).toBe(accepted));
});

describe('changelog files', () => {
  it.each([
    ['web', 'uk', 'changelog/CHANGELOG-web.md'],
    ['windows', 'uk', 'changelog/CHANGELOG-windows.md'],
    ['server', 'en', 'changelog/CHANGELOG-server.en.md'],
  ] as const)('%s in %s', (c, lang, path) => expect(changelogPath(c, lang)).toBe(path));

  // The changelogs ship with the build: their newest entries must be the
  // versions the build and the server report, or About names the wrong release.
  const read = (rel: string) => readFileSync(new URL(rel, import.meta.url), 'utf8');
  const appVersion = read('../../../VERSION').trim();
  const serverVersion = /project\(quelvo_server VERSION (\d+\.\d+\.\d+)/.exec(read('../../../server/CMakeLists.txt'))?.[1];

  it.each(['', '.en'])('open with the current versions (%s)', (suffix) => {
    expect(changelogTopVersion(read(`../../public/changelog/CHANGELOG-web${suffix}.md`))).toBe(appVersion);
    expect(changelogTopVersion(read(`../../public/changelog/CHANGELOG-windows${suffix}.md`))).toBe(appVersion);
    expect(changelogTopVersion(read(`../../public/changelog/CHANGELOG-server${suffix}.md`))).toBe(serverVersion);
  });
});
