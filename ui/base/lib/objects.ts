/**
 * An object made by a literal, by JSON or by `Object.create(null)`: not an
 * array, not null, not a class instance such as a Date, Map or Blob. Stored
 * records and preferences are plain data, and anything else has to be turned
 * away before it is read as one.
 */
export function isPlainObject(v: unknown): v is Record<string, unknown> {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return false;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
}

/** The boolean entries of a plain object, on a prototype-free object; anything else gives none. */
export function booleanEntries(v: unknown): Record<string, boolean> {
  const out: Record<string, boolean> = Object.create(null);
  if (!isPlainObject(v)) return out;
  for (const [k, val] of Object.entries(v)) if (typeof val === 'boolean') out[k] = val;
  return out;
}
