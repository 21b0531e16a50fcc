// The envelope a password-locked note keeps as its whole text:
//
//   tvlock1:<salt>:<iv>:<ciphertext>
//
// each part standard base64 with padding; salt 16 bytes, IV 12 bytes, the
// ciphertext AES-GCM's output (with its 16-byte tag) of the Markdown as
// UTF-8. The key comes from the password through PBKDF2-HMAC-SHA-256 with the
// salt, 250,000 rounds. Other devices, backups and the server only ever see
// this string, so its layout cannot change without a new prefix.
import { LOCK_PREFIX } from '../../format/text';
import { bytesToBase64, strictBase64ToBytes } from '../../sync/lib/base64';

export { LOCK_PREFIX };

export const PBKDF2_ROUNDS = 250_000;
export const SALT_BYTES = 16;
export const IV_BYTES = 12;
const TAG_BYTES = 16;
export const MIN_PASSWORD = 4;

/** The failure every unreadable envelope gives, whatever part of it is wrong. */
export const CORRUPTED = 'Пошкоджений шифртекст';

/** The WebCrypto object in use: the page's, or Node's `webcrypto` in tests. */
export type WebCrypto = Pick<Crypto, 'subtle' | 'getRandomValues'>;

const defaultCrypto = (): WebCrypto => globalThis.crypto;

export function isLockedText(text: unknown): text is string {
  return typeof text === 'string' && text.startsWith(LOCK_PREFIX);
}

export interface EnvelopeParts {
  salt: Uint8Array;
  iv: Uint8Array;
  data: Uint8Array;
}

/** The three parts of an envelope, or null when it is not one this code wrote. */
export function parseEnvelope(text: string): EnvelopeParts | null {
  if (!isLockedText(text)) return null;
  const parts = text.slice(LOCK_PREFIX.length).split(':');
  if (parts.length !== 3) return null;
  const [salt, iv, data] = parts.map((p) => strictBase64ToBytes(p));
  if (!salt || !iv || !data) return null;
  if (salt.length !== SALT_BYTES || iv.length !== IV_BYTES || data.length < TAG_BYTES) return null;
  return { salt, iv, data };
}

export function formatEnvelope(salt: Uint8Array, iv: Uint8Array, data: Uint8Array): string {
  return `${LOCK_PREFIX}${bytesToBase64(salt)}:${bytesToBase64(iv)}:${bytesToBase64(data)}`;
}

// WebCrypto's typings want buffers of a plain ArrayBuffer.
const buf = (b: Uint8Array): Uint8Array<ArrayBuffer> => new Uint8Array(b);

/** A fresh salt for a note being locked. */
export function newSalt(c: WebCrypto = defaultCrypto()): Uint8Array {
  return c.getRandomValues(new Uint8Array(SALT_BYTES));
}

/** The note's AES-GCM key from the password and salt; it cannot be read back out. */
export async function deriveKey(password: string, salt: Uint8Array, c: WebCrypto = defaultCrypto()): Promise<CryptoKey> {
  const material = await c.subtle.importKey('raw', buf(new TextEncoder().encode(password)), 'PBKDF2', false, ['deriveKey']);
  return c.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: buf(salt), iterations: PBKDF2_ROUNDS },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

/** Encrypts a text under a fresh IV; the envelope carries the salt the key was made with. */
export async function encryptText(key: CryptoKey, salt: Uint8Array, text: string, c: WebCrypto = defaultCrypto()): Promise<string> {
  const iv = c.getRandomValues(new Uint8Array(IV_BYTES));
  const data = new Uint8Array(await c.subtle.encrypt({ name: 'AES-GCM', iv: buf(iv) }, key, buf(new TextEncoder().encode(text))));
  return formatEnvelope(salt, iv, data);
}

/** The text inside an envelope; throws `CORRUPTED` for anything that does not open with this key. */
export async function decryptWithKey(key: CryptoKey, envelope: string, c: WebCrypto = defaultCrypto()): Promise<string> {
  const parts = parseEnvelope(envelope);
  if (!parts) throw new Error(CORRUPTED);
  let plain: ArrayBuffer;
  try {
    plain = await c.subtle.decrypt({ name: 'AES-GCM', iv: buf(parts.iv) }, key, buf(parts.data));
  } catch {
    throw new Error(CORRUPTED);
  }
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(plain);
  } catch {
    throw new Error(CORRUPTED);
  }
}

export interface Opened {
  key: CryptoKey;
  salt: Uint8Array;
  text: string;
}

/** Opens an envelope with a password; null for a wrong password or a damaged envelope. */
export async function openEnvelope(envelope: string, password: string, c: WebCrypto = defaultCrypto()): Promise<Opened | null> {
  const parts = parseEnvelope(envelope);
  if (!parts) return null;
  try {
    const key = await deriveKey(password, parts.salt, c);
    const text = await decryptWithKey(key, envelope, c);
    return { key, salt: parts.salt, text };
  } catch {
    return null;
  }
}

/**
 * Encrypts a text and reads the result back with the same key before anyone
 * may store it: an envelope that would not open again is never written over
 * the text it is meant to protect.
 */
export async function sealVerified(key: CryptoKey, salt: Uint8Array, text: string, c: WebCrypto = defaultCrypto()): Promise<string> {
  const envelope = await encryptText(key, salt, text, c);
  const back = await decryptWithKey(key, envelope, c);
  if (back !== text) throw new Error(CORRUPTED);
  return envelope;
}

/**
 * Locks a text under a new password: a new salt and key, and an envelope
 * that has been opened again from the password itself (not only the key in
 * hand), so what is stored is exactly what the password will open later.
 */
export async function lockText(password: string, text: string, c: WebCrypto = defaultCrypto()): Promise<{ envelope: string } & Opened> {
  const salt = newSalt(c);
  const key = await deriveKey(password, salt, c);
  const envelope = await sealVerified(key, salt, text, c);
  const again = await openEnvelope(envelope, password, c);
  if (!again || again.text !== text) throw new Error(CORRUPTED);
  return { envelope, key, salt, text };
}

/** Why a new password cannot be used (a Ukrainian source text), or null. */
export function passwordProblem(password: string, again: string): string | null {
  if ([...password].length < MIN_PASSWORD) return 'Пароль має бути не коротшим за 4 символи';
  if (password !== again) return 'Паролі не збігаються';
  return null;
}
