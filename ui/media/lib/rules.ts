import { mediaExtension } from '../../base/lib/media-types';
// The rules media live by: what counts as a picture, the size limits, how a
// picture is brought under them, the names and types an attached file is
// shown, opened and saved with, and the recorder's guards. No DOM here.

/** Every stored file (picture, recording, attachment) is at most this many bytes. */
export const FILE_LIMIT = 1_000_000;
/** A picture's longest side before the first try. */
export const FIRST_SIDE = 1600;
export const COMPRESSION_TRIES = 5;

const PICTURE_TYPES = new Set(['image/png', 'image/jpeg', 'image/jpg', 'image/webp', 'image/gif', 'image/bmp', 'image/heic', 'image/heif', 'image/avif']);

/** Whether a file goes the picture way; every other file (SVG included) is attached as it is. */
export function isPicture(type: string | null | undefined): boolean {
  return PICTURE_TYPES.has(String(type ?? '').toLowerCase());
}

export function isGif(type: string | null | undefined): boolean {
  return String(type ?? '').toLowerCase() === 'image/gif';
}

/** One encoding attempt: the canvas size and the quality. */
export interface CompressionStep {
  width: number;
  height: number;
  quality: number;
}

/** The longest sides tried in order: 1600, then 75 % of the previous one, rounded. */
export function allowedSides(): number[] {
  const sides: number[] = [];
  let side = FIRST_SIDE;
  for (let i = 0; i < COMPRESSION_TRIES; i++) {
    sides.push(side);
    side = Math.round(side * 0.75);
  }
  return sides;
}

/** The size a picture of `w` × `h` is drawn at when its longest side may be `side`; never enlarged, never 0. */
export function scaledSize(w: number, h: number, side: number): { width: number; height: number } {
  const longer = Math.max(w, h, 1);
  const scale = Math.min(1, side / longer);
  return { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) };
}

/** The attempts for a decoded picture of `w` × `h`, in order. */
export function compressionPlan(w: number, h: number): CompressionStep[] {
  return allowedSides().map((side, i) => ({ ...scaledSize(w, h, side), quality: i < 2 ? 0.84 : 0.7 }));
}

/** A file name without its last extension (the alt text of a picture). */
export function nameStem(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot >= 0 ? name.slice(0, dot) : name;
}

/** The alt text of an attached file: marker, space, the name made safe for the note text. */
export function attachmentAlt(fileName: string): string {
  // Brackets, backslashes and backticks would end or escape the image
  // construct, bars split table cells, angle brackets read as HTML.
  // eslint-disable-next-line no-control-regex
  let name = String(fileName ?? '').replace(/[[\]\\`|<>\u0000-\u001f]/g, '_').trim();
  name = name.slice(0, 120);
  return '📎 ' + (name || 'file');
}

/** The name shown for an attached file: its alt text after the paperclip. */
export function attachmentName(alt: string): string {
  const name = String(alt ?? '').slice(2).trim();
  return name || 'file';
}

/** The extension of an attached file's display name, lower-cased; `bin` when there is none. */
export function attachmentExtension(name: string): string {
  const m = /\.([A-Za-z0-9]{1,10})$/.exec(name);
  return m ? m[1].toLowerCase() : 'bin';
}

const OPEN_TYPES: Record<string, string> = {
  pdf: 'application/pdf',
  txt: 'text/plain',
  csv: 'text/csv',
  json: 'application/json',
  zip: 'application/zip',
  doc: 'application/msword',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xls: 'application/vnd.ms-excel',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  mp3: 'audio/mpeg',
  mp4: 'video/mp4',
};

/** The type an attached file is opened as, from its extension. */
export function openType(ext: string): string {
  return Object.prototype.hasOwnProperty.call(OPEN_TYPES, ext) ? OPEN_TYPES[ext] : 'application/octet-stream';
}

/** The name an attached file is saved under: a name without a dot gets its extension. */
export function saveName(name: string): string {
  return name.includes('.') ? name : `${name}.${attachmentExtension(name)}`;
}


/** The extension a stored file is exported with, from its stored type. */
export function exportExtension(type: string | null | undefined): string {
  const key = bareType(type);
  return mediaExtension(key) ?? 'img';
}

/** A MIME type without its parameters, lower-cased. */
export function bareType(type: string | null | undefined): string {
  return String(type ?? '').split(';')[0].trim().toLowerCase();
}

/** The size shown on an attachment chip. */
export function formatSize(bytes: number): string {
  if (bytes < 1000) return `${bytes} B`;
  if (bytes < 1_000_000) return `${Math.round(bytes / 1000)} KB`;
  return `${(bytes / 1_000_000).toFixed(1)} MB`;
}

/** `m:ss` of whole seconds. */
export function clockText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** The alt text of a voice recording of `ms` milliseconds. */
export function voiceAlt(ms: number): string {
  return '🎙 ' + clockText(ms);
}

/** The id in a media reference, or null. */
export function mediaId(src: string | null | undefined): string | null {
  const m = /^tv:([A-Za-z0-9_-]+)$/.exec(String(src ?? '').trim());
  return m ? m[1] : null;
}

/** The text a note gets when a file is added to it outside the editor. */
export function appendReference(text: string, alt: string, id: string): string {
  return `${text.replace(/\s+$/, '')}\n\n![${alt}](tv:${id})\n`;
}

// ---------------------------------------------------------------- recorder

export const RECORD_LIMIT_MS = 300_000;
export const RECORD_TICK_MS = 250;
export const RECORD_BITRATE = 24_000;
/** A chunk that would bring the recording above this is dropped. */
export const RECORD_HARD_BYTES = 1_050_000;
/** Past this the recording stops after keeping the chunk. */
export const RECORD_SOFT_BYTES = 1_018_500;
/** Containers tried in order. */
export const RECORD_TYPES = ['audio/webm;codecs=opus', 'audio/ogg;codecs=opus', 'audio/mp4', 'audio/webm'];

/** The first container the platform can record, or '' for its default. */
export function pickRecordType(supported: (type: string) => boolean): string {
  for (const type of RECORD_TYPES) {
    try {
      if (supported(type)) return type;
    } catch {
      /* a platform that cannot answer supports nothing we can name */
    }
  }
  return '';
}

/** What the recorder does with a chunk of `size` bytes when `total` are kept. */
export function chunkDecision(total: number, size: number): { keep: boolean; stop: boolean } {
  if (size <= 0) return { keep: false, stop: false };
  if (total + size > RECORD_HARD_BYTES) return { keep: false, stop: true };
  return { keep: true, stop: total + size > RECORD_SOFT_BYTES };
}
