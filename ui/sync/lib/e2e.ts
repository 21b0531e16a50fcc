import type { Note } from '../../base/lib/records';
import { bytesToBase64, strictBase64ToBytes } from './base64';
import { hasDiaryContent } from './merge';
import { mergeStates } from './textstate';

// End-to-end encryption of what leaves the device: the key bag kept on the
// server, sealed values, record envelopes, encrypted files and the recovery
// key. Pure over WebCrypto, so Node runs it with `globalThis.crypto`.
//
// Every layout here is read by other devices and by other builds: a change
// of any constant or format locks people out of their notes.

export type WebCrypto = Pick<Crypto, 'subtle' | 'getRandomValues'>;
const defaultCrypto = (): WebCrypto => globalThis.crypto;

/** Opening `check` with the data key must give exactly this text. */
export const CHECK_LABEL = 'quelvo-e2e-ok';
export const ITER_CREATE = 600_000;
/**
 * A key bag is the server's to hand out: a low count would make a stolen
 * passphrase key cheap to guess, a huge one would hang the page.
 */
export const ITER_MIN = 100_000;
export const ITER_MAX = 10_000_000;
export const SALT_BYTES = 16;
export const KEY_BYTES = 32;
const IV_BYTES = 12;
const TAG_BYTES = 16;
export const ENVELOPE_PREFIX = 'tve1:';
export const MIN_PASSPHRASE = 8;

export const RECOVERY_ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
const RECOVERY_CHARS = 52;

export interface Keybag {
  v: 1;
  salt: string;
  iter: number;
  wrapped: string;
  check: string;
}

// WebCrypto's typings want buffers of a plain ArrayBuffer.
const buf = (b: Uint8Array): Uint8Array<ArrayBuffer> => new Uint8Array(b);
const utf8 = new TextEncoder();
const strictUtf8 = () => new TextDecoder('utf-8', { fatal: true });

// ---------------------------------------------------------------------------
// Keys

/** The data key as the page holds it: usable for AES-GCM, never readable back. */
export function importDataKey(raw: Uint8Array, c: WebCrypto = defaultCrypto()): Promise<CryptoKey> {
  if (raw.length !== KEY_BYTES) return Promise.reject(new Error('bad key length'));
  return c.subtle.importKey('raw', buf(raw), { name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
}

export function newDataKeyBytes(c: WebCrypto = defaultCrypto()): Uint8Array {
  return c.getRandomValues(new Uint8Array(KEY_BYTES));
}

/** The key that wraps the data key; the same letters in any Unicode composition give the same key. */
export async function passphraseKey(passphrase: string, salt: Uint8Array, iter: number, c: WebCrypto = defaultCrypto()): Promise<CryptoKey> {
  const material = await c.subtle.importKey('raw', buf(utf8.encode(passphrase.normalize('NFKC'))), 'PBKDF2', false, ['deriveKey']);
  return c.subtle.deriveKey({ name: 'PBKDF2', hash: 'SHA-256', salt: buf(salt), iterations: iter }, material, { name: 'AES-GCM', length: 256 }, false, [
    'encrypt',
    'decrypt',
  ]);
}

// ---------------------------------------------------------------------------
// Sealed values: base64(IV) ":" base64(ciphertext with tag)

export async function sealBytes(key: CryptoKey, plain: Uint8Array, aad?: string, c: WebCrypto = defaultCrypto()): Promise<string> {
  const iv = c.getRandomValues(new Uint8Array(IV_BYTES));
  const params: AesGcmParams = { name: 'AES-GCM', iv: buf(iv) };
  if (aad !== undefined) params.additionalData = buf(utf8.encode(aad));
  const data = new Uint8Array(await c.subtle.encrypt(params, key, buf(plain)));
  return bytesToBase64(iv) + ':' + bytesToBase64(data);
}

/** The bytes inside a sealed value; throws for a wrong key, a wrong AAD or a damaged value. */
export async function openBytes(key: CryptoKey, sealed: string, aad?: string, c: WebCrypto = defaultCrypto()): Promise<Uint8Array> {
  if (typeof sealed !== 'string') throw new Error('not a sealed value');
  const colon = sealed.indexOf(':');
  const iv = colon > 0 ? strictBase64ToBytes(sealed.slice(0, colon)) : null;
  const data = colon > 0 ? strictBase64ToBytes(sealed.slice(colon + 1)) : null;
  if (!iv || !data || iv.length !== IV_BYTES || data.length < TAG_BYTES) throw new Error('not a sealed value');
  const params: AesGcmParams = { name: 'AES-GCM', iv: buf(iv) };
  if (aad !== undefined) params.additionalData = buf(utf8.encode(aad));
  return new Uint8Array(await c.subtle.decrypt(params, key, buf(data)));
}

export async function sealText(key: CryptoKey, text: string, aad?: string, c: WebCrypto = defaultCrypto()): Promise<string> {
  return sealBytes(key, utf8.encode(text), aad, c);
}

export async function openText(key: CryptoKey, sealed: string, aad?: string, c: WebCrypto = defaultCrypto()): Promise<string> {
  return strictUtf8().decode(await openBytes(key, sealed, aad, c));
}

// ---------------------------------------------------------------------------
// The key bag

/** A key bag as the server sent it, or null when it is not one this code can trust. */
export function parseKeybag(raw: unknown): Keybag | null {
  if (typeof raw === 'string') {
    try {
      raw = JSON.parse(raw);
    } catch {
      return null;
    }
  }
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const o = raw as Record<string, unknown>;
  if (o.v !== 1) return null;
  if (typeof o.iter !== 'number' || !Number.isInteger(o.iter) || o.iter < ITER_MIN || o.iter > ITER_MAX) return null;
  if (typeof o.salt !== 'string' || strictBase64ToBytes(o.salt)?.length !== SALT_BYTES) return null;
  if (typeof o.wrapped !== 'string' || typeof o.check !== 'string') return null;
  return { v: 1, salt: o.salt, iter: o.iter, wrapped: o.wrapped, check: o.check };
}

/** A new key bag for a new data key; `iter` is fixed except in tests that cannot wait. */
export async function makeKeybag(
  passphrase: string,
  raw: Uint8Array,
  iter = ITER_CREATE,
  c: WebCrypto = defaultCrypto(),
): Promise<Keybag> {
  const salt = c.getRandomValues(new Uint8Array(SALT_BYTES));
  const wrapKey = await passphraseKey(passphrase, salt, iter, c);
  const wrapped = await sealBytes(wrapKey, raw, undefined, c);
  const check = await sealText(await importDataKey(raw, c), CHECK_LABEL, undefined, c);
  return { v: 1, salt: bytesToBase64(salt), iter, wrapped, check };
}

/** Whether these key bytes are the data key of this key bag. */
export async function verifyKey(raw: Uint8Array, bag: Keybag, c: WebCrypto = defaultCrypto()): Promise<CryptoKey | null> {
  if (raw.length !== KEY_BYTES) return null;
  try {
    const key = await importDataKey(raw, c);
    return (await openText(key, bag.check, undefined, c)) === CHECK_LABEL ? key : null;
  } catch {
    return null;
  }
}

/** The data key bytes unwrapped with a passphrase and verified, or null. */
export async function openKeybag(passphrase: string, bag: Keybag, c: WebCrypto = defaultCrypto()): Promise<Uint8Array | null> {
  try {
    const salt = strictBase64ToBytes(bag.salt);
    if (!salt) return null;
    const raw = await openBytes(await passphraseKey(passphrase, salt, bag.iter, c), bag.wrapped, undefined, c);
    return (await verifyKey(raw, bag, c)) ? raw : null;
  } catch {
    return null;
  }
}

/** Why a new passphrase cannot be used (a Ukrainian source text), or null. */
export function passphraseProblem(passphrase: string, again: string): string | null {
  if ([...passphrase].length < MIN_PASSPHRASE) return 'Фраза має бути не коротшою за 8 символів';
  if (passphrase !== again) return 'Фрази не збігаються';
  return null;
}

// ---------------------------------------------------------------------------
// The recovery key: the data key in base 32, 13 groups of 4

export function recoveryKey(raw: Uint8Array): string {
  let out = '';
  let acc = 0;
  let bits = 0;
  for (const byte of raw) {
    acc = (acc << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += RECOVERY_ALPHABET[(acc >> bits) & 31];
    }
    acc &= (1 << bits) - 1;
  }
  if (bits > 0) out += RECOVERY_ALPHABET[(acc << (5 - bits)) & 31];
  return out.match(/.{1,4}/g)!.join('-');
}

/**
 * The key bytes of a typed recovery key, forgiving case, spaces, missing
 * hyphens and the letters people read for digits; null when the text cannot
 * be one (it is then tried as a passphrase).
 */
export function parseRecoveryKey(input: string): Uint8Array | null {
  const s = input
    .trim()
    .toUpperCase()
    .replace(/[\s-]+/g, '')
    .replace(/O/g, '0')
    .replace(/[IL]/g, '1');
  if (s.length !== RECOVERY_CHARS) return null;
  const out: number[] = [];
  let acc = 0;
  let bits = 0;
  for (const ch of s) {
    const v = RECOVERY_ALPHABET.indexOf(ch);
    if (v < 0) return null;
    acc = (acc << 5) | v;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push((acc >> bits) & 255);
    }
    acc &= (1 << bits) - 1;
  }
  return out.length === KEY_BYTES ? new Uint8Array(out) : null;
}

// ---------------------------------------------------------------------------
// Records, entries and files

/** Entry ids: 24 hex characters of a random UUID. */
export function newEntryId(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID().replace(/-/g, '').slice(0, 24);
  let r = '';
  for (let i = 0; i < 12; i++) r += Math.floor(Math.random() * 36).toString(36);
  return r + Date.now().toString(36);
}

/** A whole record sealed with its own id as AAD, so it cannot be passed off as another record. */
export async function sealRecord(key: CryptoKey, record: { id: string }, c: WebCrypto = defaultCrypto()): Promise<string> {
  return ENVELOPE_PREFIX + (await sealText(key, JSON.stringify(record), record.id, c));
}

export class OpenError extends Error {}

/** The record inside an envelope that claims to be record `id`. */
export async function openRecord(key: CryptoKey, envelope: unknown, id: string, c: WebCrypto = defaultCrypto()): Promise<Record<string, unknown>> {
  if (typeof envelope !== 'string' || !envelope.startsWith(ENVELOPE_PREFIX)) throw new OpenError('not encrypted');
  let rec: unknown;
  try {
    rec = JSON.parse(await openText(key, envelope.slice(ENVELOPE_PREFIX.length), id, c));
  } catch {
    throw new OpenError('does not open');
  }
  if (typeof rec !== 'object' || rec === null || Array.isArray(rec)) throw new OpenError('not a record');
  if ((rec as { id?: unknown }).id !== id) throw new OpenError('id mismatch');
  return rec as Record<string, unknown>;
}

const fileAad = (id: string) => 'file:' + id;

/** A stored file's bytes with its type in front, sealed for the server. */
export async function sealFile(key: CryptoKey, id: string, mime: string, bytes: Uint8Array, c: WebCrypto = defaultCrypto()): Promise<string> {
  // Cut by characters to 100 and then to whole characters within 255 bytes, the length byte's limit.
  let type = [...mime].slice(0, 100).join('');
  let typeBytes = utf8.encode(type);
  while (typeBytes.length > 255) {
    type = [...type].slice(0, -1).join('');
    typeBytes = utf8.encode(type);
  }
  const plain = new Uint8Array(1 + typeBytes.length + bytes.length);
  plain[0] = typeBytes.length;
  plain.set(typeBytes, 1);
  plain.set(bytes, 1 + typeBytes.length);
  return sealBytes(key, plain, fileAad(id), c);
}

export async function openFile(key: CryptoKey, id: string, sealed: string, c: WebCrypto = defaultCrypto()): Promise<{ mime: string; bytes: Uint8Array }> {
  const plain = await openBytes(key, sealed, fileAad(id), c);
  const n = plain[0] ?? 0;
  if (plain.length < 1 + n) throw new OpenError('damaged file');
  return { mime: strictUtf8().decode(plain.subarray(1, 1 + n)), bytes: plain.slice(1 + n) };
}

/** A synced setting's value as the server keeps it: sealed under its key name. */
export async function sealSetting(key: CryptoKey, name: string, value: unknown, c: WebCrypto = defaultCrypto()): Promise<string> {
  return ENVELOPE_PREFIX + (await sealText(key, JSON.stringify(value === undefined ? null : value), 'setting:' + name, c));
}

export async function openSetting(key: CryptoKey, name: string, sealed: unknown, c: WebCrypto = defaultCrypto()): Promise<unknown> {
  if (typeof sealed !== 'string' || !sealed.startsWith(ENVELOPE_PREFIX)) throw new OpenError('not encrypted');
  return JSON.parse(await openText(key, sealed.slice(ENVELOPE_PREFIX.length), 'setting:' + name, c));
}

// ---------------------------------------------------------------------------
// Merging the entries of one note

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
function versionTime(n: Note): number {
  return typeof n.updated === 'number' ? n.updated : num(n.created);
}

/**
 * Two entries of one note received together (a earlier in the answer, b
 * later): one version of the note, or null when a already holds all of b.
 */
export function mergeEntryVersions(a: Note, b: Note): Note | null {
  const ta = versionTime(a);
  const tb = versionTime(b);
  const later = Math.max(ta, tb);
  if (a.id.startsWith('diary-') && typeof a.created === 'number' && typeof b.created === 'number' && a.created !== b.created) {
    const ac = hasDiaryContent(a);
    const bc = hasDiaryContent(b);
    if (!(ac && bc)) {
      const aWins = ac === bc ? a.created < b.created : ac;
      return { ...(aWins ? a : b), updated: later + 1 };
    }
  }
  if (typeof a.ystate === 'string' && a.ystate && typeof b.ystate === 'string' && b.ystate) {
    const merged = mergeStates(a.ystate, b.ystate);
    if (!merged) return tb > ta ? b : null;
    const base = tb > ta ? b : a;
    if (base === a && merged.ystate === a.ystate) return null;
    return { ...base, text: merged.text, ystate: merged.ystate, updated: later };
  }
  return tb > ta ? b : null;
}
