// Creating and switching off a note's share link, and reading a shared note
// for the read-only page. The snapshot is a copy the server keeps apart from
// the note, so a link shows what the note said when it was made.
import { t } from '../base/i18n';
import type { FileRecord, Note } from '../base/lib/records';
import * as database from '../notes/database';
import { noteById, takeLiveText, updateNote } from '../notes/store';
import { displayTitle } from '../editor/titles';
import { LOCK_PREFIX } from '../format/text';
import { noteHtml } from '../editor/note-html';
import { serverCall, versionsCall } from '../sync/api';
import { syncEngine } from '../sync/engine';
import { bytesToBase64 } from '../sync/lib/base64';
import { inlineImages, SHARE_IMAGE_TYPES, sharedImageIds } from './lib/share';

async function pictureOf(id: string): Promise<{ mime: string; data: string } | null> {
  const rec = await database.get<FileRecord>('files', id).catch(() => undefined);
  let blob: Blob | null = rec?.blob ?? null;
  let type = rec?.type || blob?.type || '';
  if (!blob) {
    blob = await syncEngine().fetchServerFile(id);
    type = blob?.type ?? '';
  }
  if (!blob) return null;
  // Attached files and voice recordings never go with a snapshot; the page
  // shows pictures only.
  const mime = type.split(';')[0]!.trim().toLowerCase();
  if (!SHARE_IMAGE_TYPES.includes(mime)) return null;
  return { mime, data: bytesToBase64(new Uint8Array(await blob.arrayBuffer())) };
}

/** The title a snapshot carries: a day page's is its displayed one. */
function snapshotTitle(note: Note): string {
  return note.meta && note.meta.diary != null ? displayTitle(note) : note.title ?? '';
}

/**
 * Makes (or makes again) the note's link. The note's share record is written
 * only once every picture is on the server, so a half-made link is never
 * offered.
 */
export async function createShare(noteId: string, days: number | null): Promise<void> {
  takeLiveText(noteId);
  const note = noteById(noteId);
  if (!note) return;
  if ((note.text ?? '').startsWith(LOCK_PREFIX)) throw new Error(t('Нотатку з паролем не можна поширити'));
  const text = note.text ?? '';
  const ans = await versionsCall<{ token?: string; expires?: number | null; needFiles?: unknown }>('/share/create', {
    noteId,
    title: snapshotTitle(note),
    text,
    ttlDays: days,
  });
  if (!ans || typeof ans.token !== 'string' || !ans.token) throw new Error(t('Сервер не створив посилання'));
  if (ans.needFiles) {
    for (const id of sharedImageIds(text)) {
      const pic = await pictureOf(id);
      if (!pic) continue;
      await versionsCall('/share/file', { token: ans.token, id, mime: pic.mime, data: pic.data });
    }
  }
  const now = noteById(noteId);
  if (!now) return;
  const expires = typeof ans.expires === 'number' ? ans.expires : null;
  await updateNote(noteId, { meta: { ...(now.meta ?? {}), share: { token: ans.token, expires, at: Date.now() } } });
}

export async function revokeShare(noteId: string): Promise<void> {
  await versionsCall('/share/revoke', { noteId });
  const note = noteById(noteId);
  if (!note || !note.meta || !('share' in note.meta)) return;
  const meta = { ...note.meta };
  delete meta.share;
  await updateNote(noteId, { meta });
}

export interface SharedNote {
  title: string;
  html: string;
  created?: number;
}

/**
 * Reads a shared note from the link's server, without any credential, and
 * renders it through the note renderer with its pictures inline.
 */
export async function loadSharedNote(token: string, server: string): Promise<SharedNote> {
  const ans = await serverCall<{ title?: unknown; created?: unknown; text?: unknown; images?: unknown }>(server, '/share/get', { method: 'POST', body: { token } });
  if (!ans || typeof ans !== 'object') throw new Error(t('Сервер не надіслав нотатку'));
  const text = typeof ans.text === 'string' ? ans.text : '';
  const title = typeof ans.title === 'string' ? ans.title : '';
  const created = typeof ans.created === 'number' && Number.isFinite(ans.created) ? ans.created : undefined;
  return { title, created, html: noteHtml(inlineImages(text, ans.images)) };
}
