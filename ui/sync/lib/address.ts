// Rules for server addresses and device tokens. A token identifies this
// device to one server; it must never travel to another address, and it must
// never travel in the clear except to this machine itself.

export function normalizeAddress(url: string): string {
  return trimAll(url).replace(/\/+$/, '');
}

/** Trim with the no-break space and byte-order mark included. */
export function trimAll(s: string): string {
  return s.replace(/^[\s\u00a0\ufeff]+|[\s\u00a0\ufeff]+$/g, '');
}

export function isLoopbackHost(host: string): boolean {
  const h = host.toLowerCase().replace(/^\[|\]$/g, '');
  if (h === 'localhost' || h.endsWith('.localhost')) return true;
  if (h === '::1') return true;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h);
}

export const ADDRESS_EMPTY = 'Вкажіть адресу сервера';
export const ADDRESS_INVALID = 'Некоректна адреса сервера';
export const ADDRESS_INSECURE = 'Адреса сервера має починатися з https:// (http:// дозволено лише для цього комп’ютера)';
export const TOKEN_EMPTY = 'Вкажіть ключ доступу';

/** Null when the address may receive a token; else the (untranslated) reason. */
export function addressProblem(url: string): string | null {
  const u = normalizeAddress(url);
  if (!u) return ADDRESS_EMPTY;
  let parsed: URL;
  try {
    parsed = new URL(u);
  } catch {
    return ADDRESS_INVALID;
  }
  if (parsed.username || parsed.password || parsed.search || parsed.hash) return ADDRESS_INVALID;
  if (parsed.protocol === 'https:') return null;
  if (parsed.protocol === 'http:' && isLoopbackHost(parsed.hostname)) return null;
  if (parsed.protocol === 'http:') return ADDRESS_INSECURE;
  return ADDRESS_INVALID;
}

export interface SyncConnection {
  url: string;
  token: string;
  pulled: number;
  pushed: number;
  skew?: number;
  /** Notes the server would not store, with the `updated` they had then; they count as not sent until they change. */
  refused?: Record<string, RefusedNote>;
}

export interface RefusedNote {
  reason: 'size' | 'invalid';
  updated: number;
}

export function isConfigured(c: SyncConnection | null | undefined): c is SyncConnection {
  return !!c && !!c.url && !!c.token;
}

/** Reads a stored connection, dropping anything malformed. */
export function parseConnection(v: unknown): SyncConnection | null {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  const num = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) ? x : 0);
  const out: SyncConnection = {
    url: typeof r.url === 'string' ? r.url : '',
    token: typeof r.token === 'string' ? r.token : '',
    pulled: num(r.pulled),
    pushed: num(r.pushed),
  };
  if (typeof r.skew === 'number' && Number.isFinite(r.skew)) out.skew = r.skew;
  if (typeof r.refused === 'object' && r.refused !== null && !Array.isArray(r.refused)) {
    const refused: Record<string, RefusedNote> = {};
    for (const [id, v] of Object.entries(r.refused as Record<string, unknown>)) {
      if (typeof v !== 'object' || v === null) continue;
      const e = v as Record<string, unknown>;
      refused[id] = { reason: e.reason === 'size' ? 'size' : 'invalid', updated: num(e.updated) };
    }
    if (Object.keys(refused).length) out.refused = refused;
  }
  return out;
}

/**
 * The record a connect makes. An empty token reuses the stored one only for
 * the same address: handing one server's token to another would let that
 * server act as this device. Progress is kept only when nothing changed.
 */
export function connectRecord(prev: SyncConnection | null, url: string, token: string): SyncConnection | { error: string } {
  const address = normalizeAddress(url);
  const problem = addressProblem(address);
  if (problem) return { error: problem };
  const sameAddress = !!prev && prev.url === address;
  const tok = trimAll(token) || (sameAddress ? prev!.token : '');
  if (!tok) return { error: TOKEN_EMPTY };
  const same = sameAddress && prev!.token === tok;
  const rec: SyncConnection = { url: address, token: tok, pulled: same ? prev!.pulled : 0, pushed: same ? prev!.pushed : 0 };
  if (prev?.skew !== undefined) rec.skew = prev.skew;
  if (same && prev!.refused) rec.refused = prev!.refused;
  return rec;
}

/** Skews under 2 s are noise; others are whole milliseconds. */
export function effectiveSkew(ms: number): number {
  return Number.isFinite(ms) && Math.abs(ms) >= 2000 ? Math.round(ms) : 0;
}
