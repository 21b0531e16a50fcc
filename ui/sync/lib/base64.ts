// Standard base64 with padding, for text states and file bytes. Works in the
// page and in Node without Buffer. A text state is re-encoded on every save
// of a long note, so encoding goes through a table into a byte buffer, which
// costs a fraction of building a binary string for `btoa`.

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const CODES = new Uint8Array(64).map((_, i) => ALPHABET.charCodeAt(i));
const PAD = 61; // '='
const latin1 = new TextDecoder('latin1');

export function bytesToBase64(bytes: Uint8Array): string {
  const n = bytes.length;
  const out = new Uint8Array(Math.ceil(n / 3) * 4);
  let o = 0;
  let i = 0;
  for (; i + 2 < n; i += 3) {
    const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o++] = CODES[v >>> 18];
    out[o++] = CODES[(v >>> 12) & 63];
    out[o++] = CODES[(v >>> 6) & 63];
    out[o++] = CODES[v & 63];
  }
  if (i < n) {
    const two = i + 1 < n;
    const v = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
    out[o++] = CODES[v >>> 18];
    out[o++] = CODES[(v >>> 12) & 63];
    out[o++] = two ? CODES[(v >>> 6) & 63] : PAD;
    out[o++] = PAD;
  }
  // every byte is ASCII, so reading it as Latin-1 is exact
  return latin1.decode(out);
}

export function base64ToBytes(text: string): Uint8Array {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/** Standard base64 with its padding: only the alphabet, whole groups of four. The empty text passes. */
const STRICT = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

export const isStrictBase64 = (text: string): boolean => STRICT.test(text);

/** The bytes of strict base64 text, or null for anything else. */
export function strictBase64ToBytes(text: string): Uint8Array | null {
  if (!STRICT.test(text)) return null;
  try {
    return base64ToBytes(text);
  } catch {
    return null;
  }
}
