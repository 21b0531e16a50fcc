// Records go to the database as copies of plain data. A live object (a signal,
// a class instance, a getter-backed proxy target with hidden state) must never
// reach storage: the structured clone would either fail there or, worse,
// persist something that does not read back as the record we meant.

import { isPlainObject } from '../../base/lib/objects';

/** Keys that would rewrite an object's prototype when assigned. */
export function isDangerousKey(key: string): boolean {
  return key === '__proto__';
}

function isBytes(v: object): boolean {
  return (
    (typeof Blob !== 'undefined' && v instanceof Blob) ||
    v instanceof ArrayBuffer ||
    ArrayBuffer.isView(v)
  );
}

/**
 * A deep copy made only of plain objects, arrays and primitives (and, for file
 * records, bytes, which are immutable or copied). Keys holding `undefined`
 * are left out. Throws a TypeError on anything else, including cycles.
 */
export function plainCopy<T>(value: T): T {
  const seen = new Set<object>();
  const walk = (v: unknown, path: string): unknown => {
    if (v === null) return null;
    switch (typeof v) {
      case 'string':
      case 'boolean':
        return v;
      case 'number':
        return v;
      case 'undefined':
        return undefined;
      case 'object':
        break;
      default:
        throw new TypeError(`cannot store a ${typeof v} at ${path || 'the top'}`);
    }
    const obj = v as object;
    if (isBytes(obj)) {
      if (typeof Blob !== 'undefined' && obj instanceof Blob) return obj;
      if (obj instanceof ArrayBuffer) return obj.slice(0);
      const view = obj as ArrayBufferView;
      return new Uint8Array(view.buffer.slice(view.byteOffset, view.byteOffset + view.byteLength) as ArrayBuffer);
    }
    if (seen.has(obj)) throw new TypeError(`cannot store a cycle at ${path || 'the top'}`);
    seen.add(obj);
    try {
      if (Array.isArray(obj)) {
        const out: unknown[] = new Array(obj.length);
        for (let i = 0; i < obj.length; i++) {
          const item = walk(obj[i], `${path}[${i}]`);
          out[i] = item === undefined ? null : item;
        }
        return out;
      }
      if (!isPlainObject(obj)) {
        const name = (obj as { constructor?: { name?: string } }).constructor?.name || 'object';
        throw new TypeError(`cannot store a ${name} at ${path || 'the top'}`);
      }
      const out: Record<string, unknown> = {};
      for (const key of Object.keys(obj)) {
        if (isDangerousKey(key)) throw new TypeError(`cannot store the key ${key}`);
        const item = walk((obj as Record<string, unknown>)[key], path ? `${path}.${key}` : key);
        if (item !== undefined) out[key] = item;
      }
      return out;
    } finally {
      seen.delete(obj);
    }
  };
  return walk(value, '') as T;
}
