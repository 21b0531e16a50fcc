import { deviceNow } from '../base/clock';
import { editorState } from '../base/editor-state';
import { t } from '../base/i18n';
import { notify } from '../base/notices';
import { state } from '../base/state';
import { newId, type FileRecord } from '../base/lib/records';
import { LOCK_PREFIX } from '../format/text';
import * as database from '../notes/database';
import { noteById, updateNote } from '../notes/store';
import { noteLock, unlockedText } from '../notes/locked';
import { syncEngine } from '../sync/engine';
import { compressPicture, MediaError } from './compress';
import { appendReference, attachmentAlt, bareType, exportExtension, FILE_LIMIT, isPicture, mediaId, nameStem } from './lib/rules';

// Media in notes: pictures, recordings and attached files become file records
// of the profile's database and `tv:` references in the text. References are
// resolved from the record, else from the server, and the displayable address
// of each file is kept for the life of the page.

/** File id → object URL of its bytes; never emptied (views hold the addresses). */
const urlCache = new Map<string, string>();
/** File id → MIME type. */
const typeCache = new Map<string, string>();
/** Lookups in progress, so that two views of one file read it once. */
const pending = new Map<string, Promise<Blob | null>>();

function signalSync(): void {
  try {
    syncEngine().markFilesPending();
  } catch {
    /* no engine (a page without sync): the files go with the next run */
  }
}

function remember(id: string, blob: Blob): void {
  typeCache.set(id, blob.type);
  if (!urlCache.has(id)) urlCache.set(id, URL.createObjectURL(blob));
}

async function writeRecord(rec: FileRecord): Promise<void> {
  await database.putMany('files', [rec]);
  remember(rec.id, rec.blob);
  signalSync();
}

/** A note that may take a new reference, or the reason it may not. */
function writableNote(noteId: string): void {
  const note = noteById(noteId);
  if (!note) throw new MediaError(t('Нотатку не знайдено'));
  // the stored text of a locked note is its sealed form: anything added to it
  // would be lost, so only an unlocked one (through the lock) takes files
  if (note.text.startsWith(LOCK_PREFIX) && !editableEditor(noteId) && unlockedText(noteId) === undefined)
    throw new MediaError(t('Нотатка заблокована: розблокуйте її, щоб додати файл'));
}

/** The live editor of a note, when it can take an insertion. */
function editableEditor(noteId: string) {
  const ed = editorState.editor.peek();
  return ed && ed.noteId === noteId && ed.view.editable ? ed : null;
}

/** Puts a reference into a note: at the caret of its open editor, else at the end of its text. */
function insertReference(noteId: string, id: string, alt: string, paragraphAfter: boolean): void {
  const ed = editableEditor(noteId);
  if (ed) {
    ed.insertImage('tv:' + id, alt, paragraphAfter);
    return;
  }
  const note = noteById(noteId);
  if (!note) return;
  const plain = note.text.startsWith(LOCK_PREFIX) ? unlockedText(noteId) : undefined;
  if (plain !== undefined) noteLock.peek()?.save(noteId, appendReference(plain, alt, id));
  else updateNote(noteId, { text: appendReference(note.text, alt, id) });
}

// ---------------------------------------------------------------- entering

/** Compresses and stores one picture; returns its id. */
export async function storeImage(file: Blob, name: string): Promise<string> {
  const blob = await compressPicture(file, name);
  const rec: FileRecord = { id: newId(), name, type: blob.type, size: blob.size, noteId: null, created: deviceNow(), blob };
  await writeRecord(rec);
  return rec.id;
}

/** Stores one attached file as it is; returns its id. */
export async function storeAttachment(file: Blob, noteId: string | null): Promise<string> {
  if (file.size > FILE_LIMIT) throw new MediaError(t('Файл завеликий: можна до 1 МБ'));
  const blob = new Blob([file], { type: 'application/octet-stream' });
  const rec: FileRecord = { id: newId(), name: '', type: blob.type, size: blob.size, noteId, created: deviceNow(), blob };
  await writeRecord(rec);
  return rec.id;
}

function messageOf(err: unknown, fallback: string): string {
  return err instanceof Error && err.message ? err.message : fallback;
}

/** Pictures into the open editor, in order; one that fails does not stop the rest. */
export async function addImages(files: readonly File[]): Promise<void> {
  const ed = editorState.editor.peek();
  if (!ed) return;
  const noteId = ed.noteId;
  let added = 0;
  for (const file of files) {
    try {
      writableNote(noteId);
      const id = await storeImage(file, file.name);
      const live = editableEditor(noteId);
      if (live) live.insertImage('tv:' + id, nameStem(file.name));
      else insertReference(noteId, id, nameStem(file.name), false);
      added++;
    } catch (err) {
      if (!(err instanceof MediaError)) console.error('adding a picture failed', err);
      notify(messageOf(err, t('Не вдалося додати картинку')));
    }
  }
  if (added > 1) notify(t('Додано картинок: {n}', { n: added }));
}

/** Files of any kind into the selected note: pictures first, then the rest as attachments. */
export async function attachFiles(files: readonly File[]): Promise<void> {
  const noteId = state.selectedId.peek();
  if (!noteId) return;
  const all = Array.from(files);
  const pictures = all.filter((f) => isPicture(f.type));
  if (pictures.length) await addImages(pictures);
  for (const file of all.filter((f) => !isPicture(f.type))) {
    try {
      writableNote(noteId);
      const id = await storeAttachment(file, noteId);
      insertReference(noteId, id, attachmentAlt(file.name), true);
    } catch (err) {
      if (!(err instanceof MediaError)) console.error('attaching a file failed', err);
      notify(`${file.name}: ${messageOf(err, t('Не вдалося прикріпити файл'))}`);
    }
  }
}

/** Stores a finished recording for its note and puts it into the note. */
export async function addRecording(noteId: string, bytes: Blob, alt: string): Promise<void> {
  writableNote(noteId);
  const type = bareType(bytes.type) || 'audio/webm';
  const blob = bytes.type === type ? bytes : new Blob([bytes], { type });
  const rec: FileRecord = { id: newId(), name: '', type, size: blob.size, noteId, created: deviceNow(), blob };
  await writeRecord(rec);
  insertReference(noteId, rec.id, alt, false);
}

// ---------------------------------------------------------------- resolving

/** The bytes of a file: the local record, else the server's copy, kept locally from then on. */
function bytesOf(id: string): Promise<Blob | null> {
  let p = pending.get(id);
  if (!p) {
    p = (async () => {
      const rec = await database.get<FileRecord>('files', id).catch(() => undefined);
      if (rec && rec.blob) {
        typeCache.set(id, rec.type || rec.blob.type);
        return rec.blob;
      }
      let blob: Blob | null = null;
      try {
        blob = await syncEngine().fetchServerFile(id);
      } catch {
        blob = null;
      }
      if (!blob) return null;
      const type = blob.type || 'application/octet-stream';
      typeCache.set(id, type);
      const stored: FileRecord = { id, name: '', type, size: blob.size, noteId: null, created: deviceNow(), blob, synced: true };
      await database.putMany('files', [stored]).catch((err) => console.error('keeping a downloaded file failed', err));
      return blob;
    })().finally(() => pending.delete(id));
    pending.set(id, p);
  }
  return p;
}

/** Something displayable for an image source, or null when its file is nowhere. */
export async function resolveMedia(src: string): Promise<{ url: string; type: string } | null> {
  const id = mediaId(src);
  if (!id) return src.trim() === 'missing' ? null : { url: src, type: '' };
  const cached = urlCache.get(id);
  if (cached) return { url: cached, type: typeCache.get(id) ?? '' };
  const blob = await bytesOf(id);
  if (!blob) return null;
  remember(id, blob);
  return { url: urlCache.get(id)!, type: typeCache.get(id) ?? '' };
}

/** A file's bytes and the extension it is exported with, or null. */
export async function loadFile(id: string): Promise<{ blob: Blob; ext: string } | null> {
  const blob = await bytesOf(id);
  if (!blob) return null;
  return { blob, ext: exportExtension(typeCache.get(id) ?? blob.type) };
}

/** The size in bytes of a referenced file, or null. */
export async function fileSize(src: string): Promise<number | null> {
  const id = mediaId(src);
  if (!id) return null;
  const file = await loadFile(id);
  return file ? file.blob.size : null;
}
