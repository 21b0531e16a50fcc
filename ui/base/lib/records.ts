// The four persistent record kinds. Everything stored is plain data: objects
// with string keys, arrays, strings, numbers, booleans and null (plus one Blob
// in file records).

export interface Note {
  id: string;
  title: string;
  text: string;
  created: number;
  updated: number;
  source: string;
  tags: string[];
  collectionId: string;
  lang: string;
  pinned: boolean;
  archived: boolean;
  deletedAt: number | null;
  fav?: boolean;
  icon?: string;
  meta: NoteMeta;
  ystate?: string;
  /** When each field last changed (app clock); see `fieldTimes.ts`. */
  fieldTimes?: Partial<Record<string, number>>;
}

export interface NoteMeta {
  localOnly?: boolean;
  remind?: { at: number; fired?: boolean };
  diary?: Record<string, unknown>;
  board?: { status?: string; ord?: number };
  share?: Record<string, unknown>;
  [key: string]: unknown;
}

export interface Collection {
  id: string;
  name: string;
  parentId: string | null;
  created: number;
  updated?: number;
  color?: string;
  icon?: string;
  order?: number;
  smart?: string;
}

export interface Tombstone {
  id: string;
  kind: 'note' | 'collection';
  at: number;
}

export interface FileRecord {
  id: string;
  name: string;
  type: string;
  size: number;
  noteId: string | null;
  created: number;
  blob: Blob;
  synced?: boolean;
}

/** The folder of notes filed nowhere else; every profile has it. */
export const INBOX = 'inbox';

/** UUID v4; where the platform has none, time in base 36 plus 8 random base-36 characters. */
export function newId(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  let tail = '';
  for (let i = 0; i < 8; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return Date.now().toString(36) + tail;
}

export function newNote(fields: Partial<Note> & { created: number }): Note {
  return {
    id: newId(),
    title: '',
    text: '',
    updated: fields.created,
    source: '',
    tags: [],
    collectionId: INBOX,
    lang: '',
    pinned: false,
    archived: false,
    deletedAt: null,
    meta: {},
    ...fields,
  };
}
