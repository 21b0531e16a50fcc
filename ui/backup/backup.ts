import { appNow, deviceNow } from '../base/clock';
import { t } from '../base/i18n';
import { notify } from '../base/notices';
import { saveFile } from '../base/save-file';
import { state } from '../base/state';
import type { FileRecord } from '../base/lib/records';
import { flushSaves, get, getAll, putMany } from '../notes/database';
import { collectionById, noteById } from '../notes/store';
import { plainCopy } from '../notes/lib/plain';
import { syncEngine } from '../sync/engine';
import { readZip, writeZip, ZIP_MIME, type ZipInput } from '../transfer/lib/zip';
import { TransferError } from '../transfer/lib/errors';
import { mediaLoader, type ImportEntry, type RestoreResult } from '../transfer/points';
import {
  BACKUP_ENTRY,
  BackupError,
  backupFileName,
  backupObject,
  mediaFileName,
  mediaItemPath,
  looksLikeBackup,
  mediaToCollect,
  NOT_A_BACKUP,
  readBackup,
  type BackupObject,
  type MediaItem,
  type ReadBackup,
} from './lib/format';
import { BACKUP_FIELDS, planRestore } from './lib/plan';
import { applyPlan } from './apply-plan';

// Backups: every note and folder of the profile as one JSON file, or as a ZIP
// with the stored files beside it; and putting one back.

/** Failures of the backup format, in the interface language. */
export function translated(err: unknown): unknown {
  return err instanceof BackupError ? new Error(t(err.text, err.params)) : err;
}

async function guarded<T>(run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (err) {
    throw translated(err);
  }
}

/** The backup object of the profile as it is now (pending saves written first). */
export async function currentBackup(now: number, media?: MediaItem[]): Promise<BackupObject> {
  await flushSaves();
  return backupObject(plainCopy(state.notes.peek()), plainCopy(state.collections.peek()), now, media);
}

export function saveJsonBackup(): Promise<void> {
  return guarded(async () => {
    const now = Date.now();
    const obj = await currentBackup(now);
    await saveFile(new Blob([JSON.stringify(obj, null, 2)], { type: 'application/json' }), backupFileName('json', now));
  });
}

/** A stored file's bytes: this device's record, else what the media code fetches (and keeps) from the server. */
async function fileBytes(id: string, local: Map<string, FileRecord>): Promise<{ bytes: Uint8Array; type: string } | null> {
  const rec = local.get(id);
  if (rec?.blob) return { bytes: new Uint8Array(await rec.blob.arrayBuffer()), type: rec.type || rec.blob.type || 'application/octet-stream' };
  const loaded = await (mediaLoader.peek()?.(id) ?? null)?.catch(() => null);
  if (!loaded) return null;
  return { bytes: new Uint8Array(await loaded.blob.arrayBuffer()), type: loaded.blob.type || 'application/octet-stream' };
}

/** The entries of a ZIP backup and how many referenced files were nowhere to be had. */
export async function zipBackupEntries(now: number): Promise<{ entries: ZipInput[]; missing: number }> {
  await flushSaves();
  const records = await getAll<FileRecord>('files');
  const local = new Map(records.map((r) => [r.id, r]));
  const notes = state.notes.peek();
  const { ids, alts } = mediaToCollect(
    records.map((r) => r.id),
    notes,
  );
  const used = new Set<string>();
  const media: MediaItem[] = [];
  const files: ZipInput[] = [];
  let missing = 0;
  for (const id of ids) {
    const got = await fileBytes(id, local);
    if (!got) {
      missing++;
      continue;
    }
    const path = 'media/' + mediaFileName(id, got.type, got.bytes, alts.get(id) ?? '', used);
    media.push({ id, type: got.type, file: path });
    files.push({ name: path, data: got.bytes, date: now });
  }
  const obj = backupObject(plainCopy(notes), plainCopy(state.collections.peek()), now, media);
  const json = new TextEncoder().encode(JSON.stringify(obj));
  return { entries: [{ name: BACKUP_ENTRY, data: json, date: now }, ...files], missing };
}

/** Saves the ZIP backup; returns how many referenced files could not be found. */
export function saveZipBackup(): Promise<number> {
  return guarded(async () => {
    const now = Date.now();
    const { entries, missing } = await zipBackupEntries(now);
    const bytes = writeZip(entries);
    await saveFile(new Blob([bytes as BlobPart], { type: ZIP_MIME }), backupFileName('zip', now));
    if (missing) notify(t('У копію не потрапили файли, яких немає на пристрої та сервері: {n}', { n: missing }));
    return missing;
  });
}

// ---------------------------------------------------------------------------
// Restoring

function parseJson(bytes: Uint8Array): unknown {
  try {
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    throw new BackupError(NOT_A_BACKUP);
  }
}

async function restoreRecords(read: ReadBackup, archive: boolean): Promise<number> {
  const plan = planRestore({
    notes: read.notes,
    folders: read.collections,
    present: (id) => noteById(id),
    presentFolder: (id) => collectionById(id),
    now: appNow(),
    fields: BACKUP_FIELDS,
    untrash: false,
    allFolders: true,
    overwriteFolders: archive,
  });
  await applyPlan(plan);
  return read.notes.length;
}

/**
 * Restores a ZIP backup from its entries (or chosen files) when one of them is
 * `quelvo-backup.json`. Everything is read and checked before anything is
 * written, so a damaged archive changes nothing.
 */
export function restoreArchive(entries: readonly ImportEntry[]): Promise<RestoreResult> {
  return guarded(async () => {
    const main = entries.find((e) => e.path === BACKUP_ENTRY);
    if (!main) throw new BackupError(NOT_A_BACKUP);
    const value = parseJson(await main.read());
    const read = readBackup(value);
    const byPath = new Map(entries.map((e) => [e.path, e]));
    let skipped = 0;
    const files: FileRecord[] = [];
    const seen = new Set<string>();
    for (const item of read.media) {
      const m = mediaItemPath(item);
      const entry = m ? byPath.get(m.file) : undefined;
      if (!m || !entry) {
        skipped++;
        continue;
      }
      if (seen.has(m.id) || (await get<FileRecord>('files', m.id))) continue;
      seen.add(m.id);
      const bytes = await entry.read();
      const blob = new Blob([bytes as BlobPart], { type: m.type });
      files.push({ id: m.id, name: '', type: m.type, size: blob.size, noteId: null, created: deviceNow(), blob, synced: false });
    }
    // Files first: a restored note never shows a picture that is not there yet.
    if (files.length) await putMany('files', files);
    const notes = await restoreRecords(read, true);
    try {
      syncEngine().markFilesPending();
    } catch {
      /* a page without sync */
    }
    return { notes, images: files.length, skipped };
  });
}

/** Restores a parsed JSON backup. */
export function restoreJson(value: unknown): Promise<RestoreResult> {
  return guarded(async () => ({ notes: await restoreRecords(readBackup(value), false), images: 0, skipped: 0 }));
}

/** The summary after a restore. */
export function restoreSummary(r: RestoreResult): string {
  const parts = [t('Відновлено нотаток: {n}', { n: r.notes })];
  if (r.images) parts.push(t('файлів: {n}', { n: r.images }));
  if (r.skipped) parts.push(t('пропущено: {n}', { n: r.skipped }));
  return parts.join(', ');
}

/**
 * Restores from files the user picked: a ZIP backup, or a JSON backup. Until
 * the general import recognises backups this is the way back in; it reads
 * what it is given exactly as the import hands it over.
 */
export function restoreFiles(files: readonly File[]): Promise<RestoreResult> {
  return guarded(async () => {
    const total: RestoreResult = { notes: 0, images: 0, skipped: 0 };
    const add = (r: RestoreResult) => {
      total.notes += r.notes;
      total.images += r.images;
      total.skipped += r.skipped;
    };
    for (const file of files) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (/\.zip$/i.test(file.name) || (bytes[0] === 0x50 && bytes[1] === 0x4b)) {
        let entries: ImportEntry[];
        try {
          entries = readZip(bytes).map((e) => ({ path: e.name, read: () => e.read() }));
        } catch (err) {
          throw err instanceof TransferError ? new BackupError(err.text, err.params) : err;
        }
        add(await restoreArchive(entries));
        continue;
      }
      const value = parseJson(bytes);
      if (!looksLikeBackup(value)) throw new BackupError(NOT_A_BACKUP);
      add(await restoreJson(value));
    }
    notify(restoreSummary(total));
    return total;
  });
}
