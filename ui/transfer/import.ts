import { signal } from '@preact/signals';
import { appNow } from '../base/clock';
import { t } from '../base/i18n';
import { notify } from '../base/notices';
import { state } from '../base/state';
import { INBOX, newId, type Note } from '../base/lib/records';
import { upsertRecords } from '../notes/database';
import { noteById, updateNote } from '../notes/store';
import { TransferError } from './lib/errors';
import { BACKUP_ARCHIVE, collectEntries, importEntries, type ChosenFile, type ImportResult } from './lib/import';
import { backupRestore, mediaStore } from './points';

// Import in the page: the file or folder picker, the counter, the one batch
// write and the summary. HTML and XML are parsed by `DOMParser`, whose
// documents never run scripts, load resources or fire handlers.

export const ACCEPT = '.txt,.md,.markdown,.docx,.json,.html,.htm,.enex,.zip';

export const importProgress = signal<{ done: number; total: number } | null>(null);

/** Opens the browser's picker; the chosen files with their paths below the chosen folder (its own name first). */
export function pickFiles(folder: boolean): Promise<ChosenFile[]> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.hidden = true;
    if (folder) input.webkitdirectory = true;
    else input.accept = ACCEPT;
    const done = (files: ChosenFile[]) => {
      input.remove();
      resolve(files);
    };
    input.addEventListener('change', () =>
      done(
        Array.from(input.files ?? []).map((f) => ({
          path: (folder && f.webkitRelativePath) || f.name,
          modified: f.lastModified || appNow(),
          type: f.type,
          read: async () => new Uint8Array(await f.arrayBuffer()),
        })),
      ),
    );
    input.addEventListener('cancel', () => done([]));
    document.body.append(input);
    input.click();
  });
}

function parser(type: DOMParserSupportedType): (text: string) => Document {
  return (text) => new DOMParser().parseFromString(text, type);
}

function translated(err: unknown): unknown {
  return err instanceof TransferError ? new Error(t(err.text, err.params)) : err;
}

/**
 * A backup file of this application read as an import: folders that are not
 * here yet are added; notes new to this profile are added as they were;
 * a note that is here already takes the backup's content only when the backup
 * is newer, and then as a fresh edit, so the restored text wins over the
 * older one on every device instead of being undone by the next sync.
 */
async function restoreBackupRecords(backup: NonNullable<ImportResult['backup']>): Promise<number> {
  const have = new Set(state.collections.peek().map((c) => c.id));
  const cols = backup.collections.filter((c) => !have.has(c.id as string));
  const fresh: Record<string, unknown>[] = [];
  const newer: { id: string; patch: Partial<Note> }[] = [];
  for (const n of backup.notes) {
    const cur = noteById(n.id as string);
    if (!cur) fresh.push({ ...n, meta: n.meta ?? {} });
    else if (typeof n.updated === 'number' && n.updated > cur.updated && (n.text !== cur.text || n.title !== cur.title)) {
      const patch: Partial<Note> = {};
      if (typeof n.text === 'string') patch.text = n.text;
      if (typeof n.title === 'string') patch.title = n.title;
      newer.push({ id: cur.id, patch });
    }
  }
  await upsertRecords(fresh, cols);
  for (const { id, patch } of newer) await updateNote(id, patch);
  return fresh.length + newer.length;
}

/** Imports chosen files into the folder the list shows (else the inbox) and tells how it went. */
export async function importChosen(files: readonly ChosenFile[]): Promise<void> {
  if (!files.length) return;
  const view = state.view.peek();
  const target = view.kind === 'folder' ? view.id : INBOX;
  notify(t('Імпорт…'));
  importProgress.value = { done: 0, total: files.length };
  try {
    const entries = await collectEntries(files);
    if (entries.some((e) => e.path === BACKUP_ARCHIVE)) {
      const restore = backupRestore.peek();
      if (!restore) throw new TransferError('Цей архів є резервною копією: відновіть його в налаштуваннях, розділ «Дані»');
      notify(restore.summary(await restore.archive(entries)));
      return;
    }
    const media = mediaStore.peek();
    const result = await importEntries(entries, target, {
      collections: state.collections.peek(),
      parseHtml: parser('text/html'),
      parseXml: parser('application/xml'),
      storeImage: async (bytes, type, name) => (media ? media.storeImage(new Blob([bytes.slice()], { type }), name).catch(() => null) : null),
      storeAttachment: async (bytes) => (media ? media.storeAttachment(new Blob([bytes.slice()])).catch(() => null) : null),
      newId,
      now: appNow(),
      onProgress: (done, total) => {
        importProgress.value = { done, total };
      },
    });
    await upsertRecords(result.notes, result.collections);
    const restored = result.backup ? await restoreBackupRecords(result.backup) : 0;
    const n = result.images ? t(', картинок: {images}', { images: result.images }) : '';
    const n2 = result.skipped ? t(', пропущено файлів: {skipped}', { skipped: result.skipped }) : '';
    notify(t('Імпортовано нотаток: {notes}{n}{n2}', { notes: result.notes.length + restored, n, n2 }));
  } catch (err) {
    throw translated(err);
  } finally {
    importProgress.value = null;
  }
}

export async function importFiles(): Promise<void> {
  await importChosen(await pickFiles(false));
}

export async function importFolder(): Promise<void> {
  await importChosen(await pickFiles(true));
}
