import { definePoint, firstOr } from '../base/points';
import type { Note } from '../base/lib/records';
import type { ImportEntry as ChosenEntry } from './lib/import';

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

/** A chosen file, or an entry of a chosen ZIP, by its path: all a restore reads of it. */
export type ImportEntry = Pick<ChosenEntry, 'path' | 'read'>;

/** What a restore put back: notes, stored files, and media items that could not be restored. */
export interface RestoreResult {
  notes: number;
  images: number;
  skipped: number;
}

/**
 * Restores this application's backups (the backup feature contributes it).
 * The import hands over the whole call when an entry's path is exactly
 * `quelvo-backup.json` (`archive`), and a `.json` file with the arrays
 * `notes` and `collections` that is not a Keep note (`json`, parsed).
 */
export interface BackupRestorer {
  archive(entries: readonly ImportEntry[]): Promise<RestoreResult>;
  json(value: unknown): Promise<RestoreResult>;
  /** The notice that tells what a restore put back. */
  summary(result: RestoreResult): string;
}

export const backupRestore = definePoint<BackupRestorer, BackupRestorer | null>('backup restore', firstOr<BackupRestorer | null>(null));

/** Where imported pictures and attached files are stored; each gives the new file id. */
export interface MediaStore {
  storeImage(file: Blob, name: string): Promise<string>;
  storeAttachment(file: Blob): Promise<string>;
}

/** The media feature's file store; without it imported pictures are left out of the notes. */
export const mediaStore = definePoint<MediaStore, MediaStore | null>('import media store', firstOr<MediaStore | null>(null));
