// Rules of the file upload: which back-off a file belongs to and what a
// refusal means for it.

export type FileKind = 'enc' | 'image' | 'audio' | 'file';
export const ENC_MIME = 'application/x-quelvo-enc';
export const FILE_BACKOFF_MS = 300_000;
export const NOTE_BACKOFF_MS = 300_000;
/** Bodies up to this size refused with 413 mean the server is out of space for that kind. */
export const SPACE_LIMIT_CHARS = 1_500_000;

export function fileKind(mime: string, encrypted: boolean): FileKind {
  if (encrypted) return 'enc';
  if (mime.startsWith('image/')) return 'image';
  if (mime.startsWith('audio/')) return 'audio';
  return 'file';
}

/**
 * What to do after a failed upload:
 * - `backoff`: out of space for this kind; keep the file, wait, go on with others;
 * - `stop`: a network or server failure; try again on the next run;
 * - `keep`: refused for now (audio the server cannot take yet); leave it unsent, go on;
 * - `refused`: the server will never take it; it stays only on this device.
 */
export type UploadFailure = 'backoff' | 'stop' | 'keep' | 'refused';

export function uploadFailure(status: number | undefined, dataChars: number, mime: string): UploadFailure {
  if (status === 413 && dataChars <= SPACE_LIMIT_CHARS) return 'backoff';
  if (status !== 413 && status !== 415 && status !== 400) return 'stop';
  if (status === 415 && (mime.startsWith('audio/') || mime === 'application/octet-stream')) return 'keep';
  return 'refused';
}
