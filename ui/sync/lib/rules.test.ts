import { describe, expect, it } from 'vitest';
import { addressProblem, connectRecord, effectiveSkew, normalizeAddress, ADDRESS_INSECURE, TOKEN_EMPTY } from './address';
import { friendlyErrorWith, httpErrorMessage, ServerError } from './errors';
import { fileKind, uploadFailure } from './files';
import { groupOn, mergeJournal, outgoing, parseGroups, parseJournal } from './journal';
import { keepaliveAllowed, utf8Length } from './keepalive';
import { buildLink, linkBase, readLink } from './links';

const en: Record<string, string> = {
  'Сервер відповів помилкою {status}': 'The server responded with error {status}',
  'Пристрій не підключено або його відключили. Увійдіть знову': 'This device is not connected or was disconnected. Sign in again',
  'Невірний ключ': 'Invalid key',
  'Сервер не відповів вчасно': 'The server did not respond in time',
  "Немає зв'язку із сервером": 'No connection to the server',
};
const t = (s: string, p?: Record<string, string | number>) => (en[s] ?? s).replace(/\{(\w+)\}/g, (w, k) => (p && k in p ? String(p[k]) : w));

describe('server addresses', () => {
  it.each([
    ['https://sync.example.org', null],
    ['https://sync.example.org/base/', null],
    ['http://127.0.0.1:8787', null],
    ['http://localhost:8787', null],
    ['http://[::1]:8787', null],
    ['http://sync.example.org', ADDRESS_INSECURE],
    ['http://192.168.1.5:8787', ADDRESS_INSECURE],
    ['ftp://example.org', 'Некоректна адреса сервера'],
    ['not a url', 'Некоректна адреса сервера'],
    ['https://user:pw@example.org', 'Некоректна адреса сервера'],
    ['   ', 'Вкажіть адресу сервера'],
  ])('%s', (url, problem) => {
    expect(addressProblem(url)).toBe(problem);
  });

  it('trims and drops every trailing slash', () => {
    expect(normalizeAddress('  https://a.org/x///\u00a0')).toBe('https://a.org/x');
  });
});

describe('connect', () => {
  const prev = { url: 'https://a.org', token: 'secret', pulled: 50, pushed: 60, skew: 3000 };
  it('same address and an empty token keeps token and progress', () => {
    expect(connectRecord(prev, 'https://a.org/', '')).toEqual(prev);
  });
  it('another address never receives the stored token', () => {
    expect(connectRecord(prev, 'https://b.org', '')).toEqual({ error: TOKEN_EMPTY });
  });
  it('another address with its own token starts from zero', () => {
    expect(connectRecord(prev, 'https://b.org', ' other ')).toMatchObject({ url: 'https://b.org', token: 'other', pulled: 0, pushed: 0 });
  });
  it('a new token on the same address starts from zero', () => {
    expect(connectRecord(prev, 'https://a.org', 'new')).toMatchObject({ token: 'new', pulled: 0, pushed: 0 });
  });
  it('refuses a plain-http remote address', () => {
    expect(connectRecord(null, 'http://a.org', 'x')).toEqual({ error: ADDRESS_INSECURE });
  });
  it.each([
    [1500, 0],
    [-1999, 0],
    [3000.4, 3000],
    [-2500.6, -2501],
  ])('skew %d is taken as %d', (m, want) => expect(effectiveSkew(m)).toBe(want));
});

describe('errors', () => {
  it.each([
    [401, { error: 'Невірний ключ' }, 'This device is not connected or was disconnected. Sign in again'],
    [403, { error: 'Невірний ключ' }, 'Invalid key'],
    [400, { error: 'Щось нове' }, 'Щось нове'],
    [502, null, 'The server responded with error 502'],
    [500, { error: 42 }, 'The server responded with error 500'],
  ])('status %d', (status, body, msg) => expect(httpErrorMessage(status, body, t)).toBe(msg));

  it.each([
    [Object.assign(new Error('aborted'), { name: 'AbortError' }), 'The server did not respond in time'],
    [new TypeError('Failed to fetch'), 'No connection to the server'],
    [new TypeError('NetworkError when attempting to fetch resource.'), 'No connection to the server'],
    [new TypeError('Load failed'), 'No connection to the server'],
    [new ServerError('Invalid key', 403), 'Invalid key'],
  ])('friendly %#', (err, msg) => expect(friendlyErrorWith(err, t)).toBe(msg));
});

describe('keepalive', () => {
  it('counts UTF-8 bytes, not characters', () => {
    expect(utf8Length('aя😀')).toBe(1 + 2 + 4);
    expect(keepaliveAllowed('a'.repeat(59_999))).toBe(true);
    expect(keepaliveAllowed('a'.repeat(60_000))).toBe(false);
    // 40,000 Cyrillic letters are 80,000 bytes: over the browser's limit.
    expect(keepaliveAllowed('я'.repeat(40_000))).toBe(false);
  });
});

describe('file upload rules', () => {
  it.each([
    [413, 1000, 'image/png', 'backoff'],
    [413, 2_000_000, 'image/png', 'refused'],
    [415, 10, 'audio/webm', 'keep'],
    [415, 10, 'application/octet-stream', 'keep'],
    [415, 10, 'image/png', 'refused'],
    [400, 10, 'image/png', 'refused'],
    [500, 10, 'image/png', 'stop'],
    [undefined, 10, 'image/png', 'stop'],
  ] as const)('%s %s %s', (status, size, mime, want) => expect(uploadFailure(status, size, mime)).toBe(want));

  it('kinds', () => {
    expect([fileKind('image/webp', false), fileKind('audio/ogg', false), fileKind('application/pdf', false), fileKind('image/png', true)]).toEqual(['image', 'audio', 'file', 'enc']);
  });
});

describe('settings journal', () => {
  it('reads malformed journals as empty and drops bad entries', () => {
    expect(parseJournal('{oops')).toEqual({});
    expect(parseJournal({ a: { v: 1, t: 5 }, b: { v: 2 }, c: 3 })).toEqual({ a: { v: 1, t: 5 } });
  });

  it('newest change per key wins', () => {
    const j = { 'settings.theme': { v: 'dark', t: 200 }, 'settings.font': { v: 'inter', t: 100 } };
    const r = mergeJournal(j, { 'settings.theme': { v: 'light', t: 150 }, 'settings.font': { v: 'onest', t: 300 }, 'settings.sort': { v: 'title', t: 1 } });
    expect(r.journal['settings.theme'].v).toBe('dark');
    expect(r.journal['settings.font'].v).toBe('onest');
    expect(r.stored.sort()).toEqual(['settings.font', 'settings.sort']);
  });

  it('sends only registered keys of groups that are on, changed after the last upload', () => {
    const groupOf = (k: string) => ({ 'settings.theme': 'appearance', 'settings.sort': 'lists' })[k];
    const j = { 'settings.theme': { v: 'dark', t: 200 }, 'settings.sort': { v: 'title', t: 200 }, 'settings.gone': { v: 1, t: 900 } };
    expect(Object.keys(outgoing(j, groupOf, {}, 100))).toEqual(['settings.theme', 'settings.sort']);
    expect(Object.keys(outgoing(j, groupOf, { appearance: false }, 100))).toEqual(['settings.sort']);
    expect(Object.keys(outgoing(j, groupOf, {}, 200))).toEqual([]);
    expect(groupOn({ lists: 0 }, 'lists')).toBe(true);
  });

  it.each([
    [null, {}],
    ['{oops', {}],
    ['[false]', {}],
    ['{"appearance":false,"lists":true,"notes":0,"diary":null}', { appearance: false, lists: true }],
  ])('stored group switches %s read as %j', (raw, want) => {
    expect({ ...parseGroups(raw) }).toEqual(want);
  });
});

describe('links', () => {
  it('names the server only when it is not the default', () => {
    expect(buildLink('https://app.example/', 'pair', 'ab c', 'https://def.example/', 'https://def.example')).toBe('https://app.example/#pair=ab%20c');
    const l = buildLink('https://app.example/', 'share', 'tok', 'https://own.example', 'https://def.example');
    expect(l).toBe('https://app.example/#share=tok&s=https%3A%2F%2Fown.example');
    expect(readLink(l.slice(l.indexOf('#')), 'share', 'https://def.example')).toEqual({ value: 'tok', server: 'https://own.example' });
    expect(readLink('#pair=x', 'pair', 'https://def.example')).toEqual({ value: 'x', server: 'https://def.example' });
    expect(readLink('#pair=x', 'share', 'd')).toBeNull();
  });
  it('inside the shell links start at the hosted web app', () => {
    expect(linkBase({ protocol: 'quelvo:', origin: 'null', pathname: '/' }, 'https://web.example/')).toBe('https://web.example/');
    expect(linkBase({ protocol: 'https:', origin: 'https://x.org', pathname: '/app/' }, 'w')).toBe('https://x.org/app/');
  });
});
