// Checks for records that arrive from outside (imports, backups). Every
// accepted record is rebuilt field by field from known keys, so nothing of the
// incoming object (prototype, getters, extra keys) survives into the state.
import { isPlainObject } from '../../base/lib/objects';
import { isDangerousKey, plainCopy } from './plain';
import { INBOX, type Collection, type Note, type NoteMeta } from '../../base/lib/records';

export class RecordError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'RecordError';
  }
}

type Kind = 'string' | 'number' | 'boolean' | 'numberOrNull' | 'stringOrNull' | 'strings' | 'meta';

const NOTE_FIELDS: Record<string, Kind> = {
  id: 'string',
  title: 'string',
  text: 'string',
  created: 'number',
  updated: 'number',
  source: 'string',
  tags: 'strings',
  collectionId: 'string',
  lang: 'string',
  pinned: 'boolean',
  archived: 'boolean',
  deletedAt: 'numberOrNull',
  fav: 'boolean',
  icon: 'string',
  meta: 'meta',
  ystate: 'string',
};

const COLLECTION_FIELDS: Record<string, Kind> = {
  id: 'string',
  name: 'string',
  parentId: 'stringOrNull',
  created: 'number',
  updated: 'number',
  color: 'string',
  icon: 'string',
  order: 'number',
  smart: 'string',
};

function checkValue(kind: Kind, v: unknown): boolean {
  switch (kind) {
    case 'string':
      return typeof v === 'string';
    case 'number':
      return typeof v === 'number' && Number.isFinite(v);
    case 'boolean':
      return typeof v === 'boolean';
    case 'numberOrNull':
      return v === null || (typeof v === 'number' && Number.isFinite(v));
    case 'stringOrNull':
      return v === null || typeof v === 'string';
    case 'strings':
      return Array.isArray(v) && v.every((s) => typeof s === 'string');
    case 'meta':
      return isPlainObject(v);
  }
}

/** Throws when a key anywhere inside could rewrite a prototype. */
function rejectDangerousKeys(v: unknown, where: string): void {
  if (typeof v !== 'object' || v === null) return;
  if (Array.isArray(v)) {
    for (const item of v) rejectDangerousKeys(item, where);
    return;
  }
  for (const key of Reflect.ownKeys(v)) {
    if (typeof key !== 'string') throw new RecordError(`${where}: symbol keys are not allowed`);
    if (isDangerousKey(key)) throw new RecordError(`${where}: the key "${key}" is not allowed`);
    rejectDangerousKeys((v as Record<string, unknown>)[key], where);
  }
}

function readFields(raw: unknown, fields: Record<string, Kind>, label: string, index: number): Record<string, unknown> {
  const where = `${label} ${index + 1}`;
  if (!isPlainObject(raw)) throw new RecordError(`${where}: not an object`);
  rejectDangerousKeys(raw, where);
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(raw)) {
    const kind = Object.prototype.hasOwnProperty.call(fields, key) ? fields[key] : undefined;
    if (!kind) throw new RecordError(`${where}: unknown field "${key}"`);
    const value = raw[key];
    if (value === undefined) continue;
    if (!checkValue(kind, value)) throw new RecordError(`${where}: field "${key}" has the wrong type`);
    let copy: unknown;
    try {
      copy = kind === 'meta' || kind === 'strings' ? plainCopy(value) : value;
    } catch (err) {
      throw new RecordError(`${where}: field "${key}": ${(err as Error).message}`);
    }
    out[key] = copy;
  }
  if (typeof out.id !== 'string' || !out.id) throw new RecordError(`${where}: missing id`);
  return out;
}

/** A checked partial note: only known fields, each of its type, copied. */
export function checkNoteRecord(raw: unknown, index = 0): Partial<Note> & { id: string } {
  return readFields(raw, NOTE_FIELDS, 'note', index) as Partial<Note> & { id: string };
}

export function checkCollectionRecord(raw: unknown, index = 0): Partial<Collection> & { id: string } {
  const rec = readFields(raw, COLLECTION_FIELDS, 'collection', index);
  if (rec.name !== undefined && !(rec.name as string).trim()) throw new RecordError(`collection ${index + 1}: empty name`);
  return rec as Partial<Collection> & { id: string };
}

/** Completes a checked note that is new to the state. */
export function completeNote(rec: Partial<Note> & { id: string }, now: number): Note {
  const created = rec.created ?? rec.updated ?? now;
  const note: Note = {
    id: rec.id,
    title: rec.title ?? '',
    text: rec.text ?? '',
    created,
    updated: rec.updated ?? created,
    source: rec.source ?? '',
    tags: rec.tags ?? [],
    collectionId: rec.collectionId ?? INBOX,
    lang: rec.lang ?? '',
    pinned: rec.pinned ?? false,
    archived: rec.archived ?? false,
    deletedAt: rec.deletedAt ?? null,
    meta: (rec.meta as NoteMeta | undefined) ?? {},
  };
  if (rec.fav !== undefined) note.fav = rec.fav;
  if (rec.icon !== undefined) note.icon = rec.icon;
  if (rec.ystate !== undefined) note.ystate = rec.ystate;
  return note;
}

export function completeCollection(rec: Partial<Collection> & { id: string }, now: number, index = 0): Collection {
  if (rec.name === undefined) throw new RecordError(`collection ${index + 1}: missing name`);
  const created = rec.created ?? rec.updated ?? now;
  const c: Collection = { id: rec.id, name: rec.name.trim(), parentId: rec.parentId ?? null, created, updated: rec.updated ?? created };
  if (rec.color !== undefined) c.color = rec.color;
  if (rec.icon !== undefined) c.icon = rec.icon;
  if (rec.order !== undefined) c.order = rec.order;
  if (rec.smart !== undefined) c.smart = rec.smart;
  return c;
}

/** Assigns checked fields over a copy of an existing record; fields the update lacks stay. */
export function mergeRecord<T extends object>(existing: T, rec: Partial<T>): T {
  const out = { ...existing } as Record<string, unknown>;
  for (const key of Object.keys(rec)) out[key] = (rec as Record<string, unknown>)[key];
  return out as T;
}
