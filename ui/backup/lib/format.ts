import { mediaExtension } from '../../base/lib/media-types';
import type { Collection, Note } from '../../base/lib/records';
import { checkCollectionRecord, checkNoteRecord, RecordError } from '../../notes/lib/validate';

// The backup files: one JSON object with every folder and note of a profile,
// alone (`.json`) or as the first entry of a ZIP whose `media/` folder holds
// the stored files. Everything here is pure, so Node checks the names and the
// reading of hostile files without a page.

export const BACKUP_ENTRY = 'quelvo-backup.json';
export const NOT_A_BACKUP = 'Це не резервна копія Quelvo Note';

/** A failure whose Ukrainian text the page translates (with its parameters). */
export class BackupError extends Error {
  constructor(
    readonly text: string,
    readonly params: Record<string, string | number> = {},
  ) {
    super(text.replace(/\{(\w+)\}/g, (m, k: string) => (k in params ? String(params[k]) : m)));
    this.name = 'BackupError';
  }
}

export interface MediaItem {
  id: string;
  type: string;
  file: string;
}

export interface BackupObject {
  app: 'tavlet';
  version: 1;
  exported: string;
  collections: Collection[];
  notes: Note[];
  media?: MediaItem[];
}

export function backupObject(notes: readonly Note[], collections: readonly Collection[], now: number, media?: MediaItem[]): BackupObject {
  const out: BackupObject = { app: 'tavlet', version: 1, exported: new Date(now).toISOString(), collections: [...collections], notes: [...notes] };
  if (media) out.media = media;
  return out;
}

/** `tavlet-backup-` and the UTC date. */
export function backupFileName(ext: 'json' | 'zip', now: number): string {
  return `tavlet-backup-${new Date(now).toISOString().slice(0, 10)}.${ext}`;
}

// ---------------------------------------------------------------------------
// Stored files in the archive

const REF_RE = /\(tv:([A-Za-z0-9_-]+)(?=[)\s])/g;
const IMAGE_RE = /!\[([^\]\n]*)\]\(tv:([A-Za-z0-9_-]+)(?=[)\s])/g;

/**
 * The files a ZIP backup holds: every stored file and every file some note
 * refers to (it may be only on the server), each once; and the alt text that
 * names each, the last non-empty one met.
 */
export function mediaToCollect(fileIds: readonly string[], notes: readonly Pick<Note, 'text'>[]): { ids: string[]; alts: Map<string, string> } {
  const ids = new Set(fileIds);
  const alts = new Map<string, string>();
  for (const n of notes) {
    const text = typeof n.text === 'string' ? n.text : '';
    if (!text.includes('tv:')) continue;
    for (const m of text.matchAll(REF_RE)) ids.add(m[1]);
    for (const m of text.matchAll(IMAGE_RE)) if (m[1]) alts.set(m[2], m[1]);
  }
  return { ids: [...ids], alts };
}


const ascii = (bytes: Uint8Array, at: number, text: string) => {
  for (let i = 0; i < text.length; i++) if (bytes[at + i] !== text.charCodeAt(i)) return false;
  return true;
};

/** The extension the first bytes give away. */
export function sniffExtension(bytes: Uint8Array): string {
  if (ascii(bytes, 0, '%PDF')) return 'pdf';
  if (ascii(bytes, 1, 'PNG')) return 'png';
  if (bytes[0] === 0xff && bytes[1] === 0xd8) return 'jpg';
  if (ascii(bytes, 0, 'GIF8')) return 'gif';
  if (ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WEBP')) return 'webp';
  if (ascii(bytes, 0, 'PK')) return 'zip';
  return 'bin';
}

/** A text made safe as a file name on every system: at most 80 characters, no trailing dots. */
export function cleanName(text: string): string {
  // eslint-disable-next-line no-control-regex
  const s = text.replace(/[\\/:*?"<>|\u0000-\u001f]/g, '_').replace(/\s+/g, ' ').trim();
  // Cut by code points: a cut pair would leave a lone surrogate in the name.
  return Array.from(s).slice(0, 80).join('').replace(/[. ]+$/, '');
}

const ATTACHED = '📎';
const VOICE = '🎙';

/**
 * The name of a stored file inside `media/`. `used` holds the names given so
 * far in lower case; the new one is added to it.
 */
export function mediaFileName(id: string, mime: string, bytes: Uint8Array, alt: string, used: Set<string>): string {
  let base: string;
  let ext: string;
  const short = id.slice(0, 8);
  if (alt.startsWith(ATTACHED)) {
    const name = cleanName(alt.slice(2).trim() || 'file');
    const m = name.match(/^(.*)\.([A-Za-z0-9]{1,10})$/);
    if (m) {
      base = m[1];
      ext = m[2];
    } else {
      base = name;
      ext = sniffExtension(bytes);
    }
  } else {
    ext = mediaExtension(mime) ?? sniffExtension(bytes);
    base = alt && !alt.startsWith(VOICE) ? cleanName(alt) : '';
    if (!base) {
      const kind = mime.startsWith('audio/') ? 'audio' : mime.startsWith('image/') ? 'image' : 'file';
      base = `${kind}-${short}`;
    }
  }
  if (!base) base = `file-${short}`;
  let name = `${base}.${ext}`;
  for (let n = 2; used.has(name.toLowerCase()); n++) name = `${base} (${n}).${ext}`;
  used.add(name.toLowerCase());
  return name;
}

// ---------------------------------------------------------------------------
// Reading a backup

export const MEDIA_ID_RE = /^[A-Za-z0-9_-]{6,64}$/;

/** Fields of a stored record that are this device's bookkeeping, not part of what a backup restores. */
const LOCAL_FIELDS = new Set(['fieldTimes']);

export interface ReadBackup {
  notes: (Partial<Note> & { id: string })[];
  collections: (Partial<Collection> & { id: string; name: string })[];
  /** Present only in a ZIP's entry. */
  media: unknown[];
}

function strip(raw: unknown): unknown {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return raw;
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(raw)) if (!LOCAL_FIELDS.has(k)) out[k] = v;
  return out;
}

const hasId = (raw: unknown): boolean => typeof raw === 'object' && raw !== null && typeof (raw as { id?: unknown }).id === 'string' && (raw as { id: string }).id !== '';

/**
 * The records of a parsed backup, every one checked (known fields of their
 * types only). Notes without an id and folders without an id or a name are
 * left out, as the format allows; anything else malformed refuses the whole
 * file, so that nothing of a damaged backup is half restored.
 */
export function readBackup(value: unknown): ReadBackup {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new BackupError(NOT_A_BACKUP);
  const v = value as Record<string, unknown>;
  if (!Array.isArray(v.notes) || !Array.isArray(v.collections)) throw new BackupError(NOT_A_BACKUP);
  try {
    const notes = v.notes.filter(hasId).map((n, i) => {
      const rec = checkNoteRecord(strip(n), i);
      if (!rec.meta) rec.meta = {};
      return rec;
    });
    const collections = v.collections
      .filter((c) => hasId(c) && typeof (c as { name?: unknown }).name === 'string' && (c as { name: string }).name.trim() !== '')
      .map((c, i) => checkCollectionRecord(strip(c), i) as Partial<Collection> & { id: string; name: string });
    return { notes, collections, media: Array.isArray(v.media) ? v.media : [] };
  } catch (err) {
    if (err instanceof RecordError) throw new BackupError('Резервна копія пошкоджена: {reason}', { reason: err.message });
    throw err;
  }
}

/** A media item's id and path when it can be restored, else null (it counts as skipped). */
export function mediaItemPath(item: unknown): { id: string; type: string; file: string } | null {
  if (typeof item !== 'object' || item === null) return null;
  const it = item as Record<string, unknown>;
  if (typeof it.id !== 'string' || !MEDIA_ID_RE.test(it.id)) return null;
  const file = typeof it.file === 'string' ? it.file : 'media/' + it.id;
  // The type travels with the file into views and uploads: anything but a
  // plain MIME type is stored as bytes without a meaning.
  const type = typeof it.type === 'string' && /^[a-z0-9][\w.+-]*\/[\w.+-]+$/i.test(it.type) ? it.type.toLowerCase() : 'application/octet-stream';
  return { id: it.id, type, file };
}

/** A parsed `.json` file that is a backup of this application (and not a Keep note). */
export function looksLikeBackup(value: unknown): boolean {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const v = value as Record<string, unknown>;
  return Array.isArray(v.notes) && Array.isArray(v.collections);
}
