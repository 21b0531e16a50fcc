// The per-device preferences store. It must never fail an action: private
// browsing, a full quota or a disabled store all degrade to defaults.

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readPref(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writePref(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    /* a full or unavailable store skips the write */
  }
}

export function removePref(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    /* see writePref */
  }
}

/** Reads a JSON value; unparsable or rejected values give the fallback. */
export function readJsonPref<T>(key: string, fallback: T, accept?: (v: unknown) => v is T): T {
  const raw = readPref(key);
  if (raw == null) return fallback;
  try {
    const value: unknown = JSON.parse(raw);
    if (accept && !accept(value)) return fallback;
    return value as T;
  } catch {
    return fallback;
  }
}

export function writeJsonPref(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writePref(key, text);
}

export function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}
