import { webcrypto } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { openInPython } from '../e2e/python';
import {
  CORRUPTED,
  decryptWithKey,
  deriveKey,
  encryptText,
  formatEnvelope,
  lockText,
  openEnvelope,
  parseEnvelope,
  passwordProblem,
  sealVerified,
  type WebCrypto,
} from './envelope';

const c = webcrypto as unknown as WebCrypto;
const TEXT = '# Секрет\n\nрядок з **розміткою** і 🎙 емодзі\n';

// Every lock derives keys at the real cost, which a busy machine stretches.
describe('lock envelope', { timeout: 60_000 }, () => {
  it('is the prefix and three base64 parts of 16, 12 and text+16 bytes, and opens with the password only', async () => {
    const locked = await lockText('пароль1', TEXT, c);
    expect(locked.envelope).toMatch(/^tvlock1:[A-Za-z0-9+/]{22}==:[A-Za-z0-9+/]{16}:[A-Za-z0-9+/]+={0,2}$/);
    const parts = parseEnvelope(locked.envelope)!;
    expect(parts.salt).toHaveLength(16);
    expect(parts.iv).toHaveLength(12);
    expect(parts.data).toHaveLength(new TextEncoder().encode(TEXT).length + 16);
    expect(locked.envelope).not.toContain('Секрет');
    expect((await openEnvelope(locked.envelope, 'пароль1', c))?.text).toBe(TEXT);
    expect(await openEnvelope(locked.envelope, 'пароль2', c)).toBeNull();
  });

  it('is read the same by an independent implementation (Python cryptography)', async () => {
    const { envelope } = await lockText('pässwörd', TEXT, c);
    expect(openInPython(envelope, 'pässwörd')).toBe(TEXT);
    expect(openInPython(envelope, 'passwörd')).toBeNull();
  });

  it('keeps the salt and draws a new IV for every re-encryption with the cached key', async () => {
    const first = await lockText('1234', 'a', c);
    const again = await sealVerified(first.key, first.salt, 'ab', c);
    const p1 = parseEnvelope(first.envelope)!;
    const p2 = parseEnvelope(again)!;
    expect(p2.salt).toEqual(p1.salt);
    expect(p2.iv).not.toEqual(p1.iv);
    expect((await openEnvelope(again, '1234', c))?.text).toBe('ab');
    expect(openInPython(again, '1234')).toBe('ab');
  });

  it('refuses damaged envelopes without throwing past the reader', async () => {
    const { envelope, key } = await lockText('1234', 'текст', c);
    const body = envelope.slice('tvlock1:'.length);
    const [salt, iv, data] = body.split(':');
    const flipped = data.slice(0, 4) + (data[4] === 'A' ? 'B' : 'A') + data.slice(5);
    const damaged = [
      'tvlock1:',
      `tvlock1:${salt}:${iv}`,
      `tvlock1:${salt}:${iv}:${data}:x`,
      `tvlock1:${salt}:${iv}:${flipped}`,
      `tvlock1:${salt}:${iv}:${data.slice(0, -4)}`,
      `tvlock1:${salt}:${iv.slice(0, 8)}:${data}`,
      `tvlock1:${salt}:${iv}:${data} `,
      `tvlock1:${salt}:${iv}:!${data.slice(1)}`,
    ];
    for (const env of damaged) {
      expect(await openEnvelope(env, '1234', c), env).toBeNull();
      await expect(decryptWithKey(key, env, c), env).rejects.toThrow(CORRUPTED);
    }
    expect(parseEnvelope('plain text')).toBeNull();
  });

  it('derives the key from the password as UTF-8 with 250,000 rounds of PBKDF2-SHA-256', async () => {
    // A key derived here by hand opens what the module writes.
    const salt = new Uint8Array(16).fill(7);
    const material = await c.subtle.importKey('raw', new TextEncoder().encode('ключ'), 'PBKDF2', false, ['deriveBits']);
    const bits = await c.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations: 250_000 }, material, 256);
    const raw = await c.subtle.importKey('raw', bits, 'AES-GCM', false, ['decrypt', 'encrypt']);
    const env = await encryptText(await deriveKey('ключ', salt, c), salt, 'x', c);
    expect(await decryptWithKey(raw, env, c)).toBe('x');
    const mine = formatEnvelope(salt, new Uint8Array(12), new Uint8Array(await c.subtle.encrypt({ name: 'AES-GCM', iv: new Uint8Array(12) }, raw, new TextEncoder().encode('y'))));
    expect((await openEnvelope(mine, 'ключ', c))?.text).toBe('y');
  });

  it.each([
    ['123', '123', 'Пароль має бути не коротшим за 4 символи'],
    ['', '', 'Пароль має бути не коротшим за 4 символи'],
    ['🔒🔒🔒', '🔒🔒🔒', 'Пароль має бути не коротшим за 4 символи'],
    ['1234', '1235', 'Паролі не збігаються'],
    ['1234', '1234', null],
    ['🔒🔒🔒🔒', '🔒🔒🔒🔒', null],
  ])('new password %j / %j: %s', (pw, again, problem) => {
    expect(passwordProblem(pw, again)).toBe(problem);
  });
});
