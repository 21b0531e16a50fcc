// The extension a stored picture or recording is written out with (exports,
// backups, saving an attachment), by its MIME type: one table, so a file
// never gets one name in an export and another in a backup.

const MEDIA_EXT: Readonly<Record<string, string>> = {
  'image/webp': 'webp',
  'image/jpeg': 'jpg',
  'image/png': 'png',
  'image/gif': 'gif',
  'audio/webm': 'webm',
  'audio/ogg': 'ogg',
  'audio/mp4': 'm4a',
};

/** The extension for a MIME type (parameters and case ignored), or undefined for a type we do not write out. */
export function mediaExtension(type: string | null | undefined): string | undefined {
  const key = (type ?? '').split(';')[0].trim().toLowerCase();
  return Object.prototype.hasOwnProperty.call(MEDIA_EXT, key) ? MEDIA_EXT[key] : undefined;
}
