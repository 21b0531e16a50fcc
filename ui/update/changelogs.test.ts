import { afterEach, describe, expect, it, vi } from 'vitest';
import { compiledChangelog, fetchChangelog, FETCH_TIMEOUT_MS } from './changelogs';
import { changelogTopVersion } from './lib/changelog';

// Reading the web host's changelogs: which file, and when the answer is used.

const BASE = 'http://127.0.0.1:5173/';
const answer = (body: string, status = 200) => vi.fn(async (_url: string, _init?: RequestInit) => new Response(body, { status }));
const bump = (text: string) => {
  const [x, y] = changelogTopVersion(text)!.split('.').map(Number);
  return `## ${x}.${y + 1}.0 · 01.01.2027\n- новіше\n\n${text}`;
};

afterEach(() => vi.useRealTimers());

describe('fetching a changelog from the web host', () => {
  it.each([
    ['uk', 'web', 'http://127.0.0.1:5173/changelog/CHANGELOG-web.md'],
    ['en', 'web', 'http://127.0.0.1:5173/changelog/CHANGELOG-web.en.md'],
    ['en', 'server', 'http://127.0.0.1:5173/changelog/CHANGELOG-server.en.md'],
  ] as const)('in %s asks for %s at %s, past every cache', async (lang, component, url) => {
    const fetchFn = answer(bump(compiledChangelog(component, lang)));
    expect(await fetchChangelog(BASE, component, lang, fetchFn as unknown as typeof fetch)).toContain('новіше');
    expect(fetchFn.mock.calls[0][0]).toBe(url);
    expect(fetchFn.mock.calls[0][1]).toMatchObject({ cache: 'no-store' });
  });

  it.each([
    ['an older release', '## 0.0.1 · 01.01.2020\n- старе', 200],
    ['a page without a release heading', '<!doctype html><p>Not found</p>', 200],
    ['a failed answer', bump(compiledChangelog('web', 'uk')), 404],
  ])('keeps the compiled one for %s', async (_w, body, status) => {
    expect(await fetchChangelog(BASE, 'web', 'uk', answer(body, status) as unknown as typeof fetch)).toBeNull();
  });

  it('gives up after 5 s', async () => {
    vi.useFakeTimers();
    const hang = vi.fn(
      (_url: string, init?: RequestInit) =>
        new Promise<Response>((_ok, fail) => init?.signal?.addEventListener('abort', () => fail(new DOMException('aborted', 'AbortError')))),
    );
    const got = fetchChangelog(BASE, 'windows', 'uk', hang as unknown as typeof fetch);
    await vi.advanceTimersByTimeAsync(FETCH_TIMEOUT_MS);
    expect(await got).toBeNull();
  });
});
