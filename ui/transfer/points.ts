import { definePoint, firstOr } from '../base/points';
import type { Note } from '../base/lib/records';
import type { ImportEntry } from './lib/import';

// What export needs from features that sit beside it: the bytes of a media
// file (the media code also fetches files that are only on the server) and
// the plain text of a password-locked note that is unlocked in this run.

export interface LoadedMedia {
  blob: Blob;
}

/** The file behind a `tv:` id, or null when it cannot be had. Without a contribution, the local file record. */
export const mediaLoader = definePoint<(id: string) => Promise<LoadedMedia | null>, ((id: string) => Promise<LoadedMedia | null>) | null>(
  'export media loader',
  firstOr<((id: string) => Promise<LoadedMedia | null>) | null>(null),
);

/** The plain text of a locked note while it is unlocked; null while it is locked. */
export const unlockedText = definePoint<(note: Note) => string | null, ((note: Note) => string | null) | null>(
  'unlocked note text',
  firstOr<((note: Note) => string | null) | null>(null),
);

/**
 * Restores a backup archive (one with `quelvo-backup.json` at its top) that
 * was chosen for import; the backup feature contributes it. Without one, such
 * an archive is refused with a pointer to where backups are restored.
 */
export const backupArchiveImport = definePoint<
  (entries: readonly ImportEntry[]) => Promise<void>,
  ((entries: readonly ImportEntry[]) => Promise<void>) | null
>('backup archive import', firstOr<((entries: readonly ImportEntry[]) => Promise<void>) | null>(null));

/** Where imported pictures and attached files are stored; each gives the new file id. */
export interface MediaStore {
  storeImage(file: Blob, name: string): Promise<string>;
  storeAttachment(file: Blob): Promise<string>;
}

/** The media feature's file store; without it imported pictures are left out of the notes. */
export const mediaStore = definePoint<MediaStore, MediaStore | null>('import media store', firstOr<MediaStore | null>(null));
