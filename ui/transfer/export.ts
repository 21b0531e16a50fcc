import { signal } from '@preact/signals';
import { t } from '../base/i18n';
import { notify } from '../base/notices';
import { confirm } from '../base/dialogs';
import { saveFile } from '../base/save-file';
import { state } from '../base/state';
import { editorState } from '../base/editor-state';
import { newNote, type Note } from '../base/lib/records';
import { baseTitle, displayTitle, LOCK_PREFIX, plainTextOf, renderNoteHtml } from '../format';
import { get } from '../notes/database';
import { folderPath, folderSubtree } from '../notes/lib/folders';
import { DOCX_MIME, writeDocx, type DocxPicture } from './lib/docx';
import { TransferError } from './lib/errors';
import {
  dateStamp,
  FORMAT_MIME,
  mediaRefs,
  noteArchiveEntries,
  noteMarkdownFile,
  notesArchive,
  noteTextFile,
  pdfFileName,
  safeFileName,
  withoutVoiceAndFiles,
  type ExportFormat,
  type MediaFile,
} from './lib/export';
import { EMOJI_FONT, pdfDefinition, type PdfPicture } from './lib/pdf';
import emojiFontUrl from '@fontsource/noto-emoji/files/noto-emoji-emoji-400-normal.woff?url';
import { writeZip, ZIP_MIME } from './lib/zip';
import { mediaLoader, unlockedText } from './points';

// Export: notes out of the application as files. Export never changes a
// note; every file is built whole in memory before it is handed to the save
// step, so a failure leaves nothing half-written behind.

/** The running archive export, for the counter on screen. */
export const exportProgress = signal<{ done: number; total: number } | null>(null);

const untitled = () => t('Без назви');

/** Failures of the file formats, in the interface language. */
function translated(err: unknown): unknown {
  return err instanceof TransferError ? new Error(t(err.text, err.params)) : err;
}

async function guarded<T>(run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (err) {
    throw translated(err);
  }
}

/** A note's text as it may be exported: a locked note only while it is unlocked. */
function readableNote(note: Note): Note {
  if (!note.text.startsWith(LOCK_PREFIX)) return note;
  const plain = unlockedText.peek()?.(note) ?? null;
  if (plain === null) throw new Error(t('Нотатка заблокована паролем: спершу розблокуйте її'));
  return { ...note, text: plain };
}

async function loadMedia(id: string): Promise<MediaFile | null> {
  try {
    const loader = mediaLoader.peek();
    const blob = loader ? (await loader(id))?.blob : (await get<{ blob?: Blob }>('files', id))?.blob;
    if (!blob) return null;
    return { bytes: new Uint8Array(await blob.arrayBuffer()), type: blob.type };
  } catch (err) {
    // A file that cannot be had never fails the export: the text says it is missing.
    console.warn('export: media file not available', id, err);
    return null;
  }
}

async function decode(bytes: Uint8Array, type: string): Promise<ImageBitmap | null> {
  try {
    return await createImageBitmap(new Blob([bytes as BlobPart], { type }));
  } catch {
    return null;
  }
}

/** A picture on white, as JPEG (transparent areas would turn black otherwise). */
async function jpegOnWhite(bitmap: ImageBitmap, quality: number): Promise<Uint8Array> {
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const ctx = canvas.getContext('2d')!;
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(bitmap, 0, 0);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', quality));
  if (!blob) throw new Error('JPEG encoding failed');
  return new Uint8Array(await blob.arrayBuffer());
}

async function docxPicture(file: MediaFile): Promise<DocxPicture | null> {
  const bitmap = await decode(file.bytes, file.type);
  if (!bitmap) return null;
  try {
    const { width, height } = bitmap;
    if (file.type === 'image/png') return { data: file.bytes, ext: 'png', width, height };
    if (file.type === 'image/jpeg') return { data: file.bytes, ext: 'jpeg', width, height };
    return { data: await jpegOnWhite(bitmap, 0.92), ext: 'jpeg', width, height };
  } catch {
    return null;
  } finally {
    bitmap.close();
  }
}

/** The Word file of a (readable) note: recordings and attached files left out, pictures embedded. */
async function noteWordFile(note: Note): Promise<Uint8Array> {
  const text = withoutVoiceAndFiles(note.text);
  const pictures = new Map<string, DocxPicture>();
  for (const ref of mediaRefs(text)) {
    const file = await loadMedia(ref.id);
    const pic = file && (await docxPicture(file));
    if (pic) pictures.set(ref.id, pic);
  }
  return writeDocx(note.title, text, note.updated, pictures);
}


async function fileOf(note: Note, format: ExportFormat): Promise<Blob> {
  if (format === 'md') return new Blob([noteMarkdownFile(note)], { type: FORMAT_MIME.md });
  if (format === 'txt') return new Blob([noteTextFile(note)], { type: FORMAT_MIME.txt });
  return new Blob([(await noteWordFile(note)) as BlobPart], { type: DOCX_MIME });
}

/** One note to one file, or to a ZIP when its Markdown references media. */
export function exportNote(source: Note, format: ExportFormat): Promise<void> {
  return guarded(async () => {
    const note = readableNote(source);
    const name = safeFileName(baseTitle(note, { translate: t }), untitled());
    if (format === 'md') {
      const entries = await noteArchiveEntries(note, t('Нотатка'), untitled(), loadMedia, Date.now());
      if (entries) return saveFile(new Blob([writeZip(entries) as BlobPart], { type: ZIP_MIME }), `${name}.zip`);
    }
    await saveFile(await fileOf(note, format), `${name}.${format}`);
  });
}

/** The open note's selected text (or all of it) as a file of its own. */
export function exportSelection(format: ExportFormat): Promise<void> {
  return guarded(async () => {
    const ed = editorState.editor.peek();
    const md = ed ? ed.selectionMarkdown() || ed.wholeMarkdown() : '';
    if (!md.trim()) throw new Error(t('Немає тексту для збереження'));
    const now = Date.now();
    const temp = newNote({ id: '', collectionId: '', created: now, text: md });
    const name = safeFileName(baseTitle(temp, { translate: t }), untitled());
    const blob = format === 'md' ? new Blob([md + '\n'], { type: FORMAT_MIME.md }) : await fileOf(temp, format);
    await saveFile(blob, `${name}.${format}`);
  });
}

/** The notes to export: not in the trash, inside the folder's subtree when one is given, locked ones only when unlocked. */
export function exportableNotes(notes: readonly Note[], folderId?: string): Note[] {
  const cols = state.collections.peek();
  const inside = folderId ? new Set(folderSubtree(cols, folderId)) : null;
  const out: Note[] = [];
  for (const n of notes) {
    if (n.deletedAt != null) continue;
    if (inside && !inside.has(n.collectionId)) continue;
    if (n.text.startsWith(LOCK_PREFIX)) {
      const plain = unlockedText.peek()?.(n) ?? null;
      if (plain !== null) out.push({ ...n, text: plain });
      continue;
    }
    out.push(n);
  }
  return out;
}

/** Every note, or every note of a folder and its subfolders, in one ZIP. */
export function exportNotes(format: ExportFormat, folderId?: string): Promise<void> {
  return guarded(async () => {
    const notes = exportableNotes(state.notes.peek(), folderId);
    const cols = state.collections.peek();
    exportProgress.value = { done: 0, total: notes.length };
    let painted = performance.now();
    try {
      const zip = await notesArchive({
        format,
        notes,
        folderNames: (n) => folderPath(cols, n.collectionId).map((c) => c.name),
        noFolder: t('Без теки'),
        untitled: untitled(),
        loadMedia,
        wordFile: noteWordFile,
        now: Date.now(),
        onProgress: async (done, total) => {
          // Let the counter paint now and then without slowing the export down.
          if (performance.now() - painted < 100 && done < total) return;
          exportProgress.value = { done, total };
          await new Promise((resolve) => setTimeout(resolve, 0));
          painted = performance.now();
        },
      });
      await saveFile(new Blob([zip as BlobPart], { type: ZIP_MIME }), `tavlet-${format}-${dateStamp()}.zip`);
    } finally {
      exportProgress.value = null;
    }
  });
}

/** Puts the note on the clipboard as plain text or as its Markdown. */
export async function copyNoteAs(source: Note, how: 'plain' | 'markdown'): Promise<void> {
  const note = readableNote(source);
  try {
    await navigator.clipboard.writeText(how === 'plain' ? plainTextOf(note.text) : note.text);
  } catch {
    notify(t('Браузер не дозволив копіювати'));
    return;
  }
  notify(t('Нотатку скопійовано {how}', { how: how === 'plain' ? t('без форматування') : t('як Markdown') }));
}

// ---------------------------------------------------------------------------
// Printing and PDF

export function isTouchDevice(): boolean {
  const ua = navigator.userAgent;
  return /iPhone|iPad|iPod|Android/.test(ua) || (/Macintosh/.test(ua) && navigator.maxTouchPoints > 1);
}

function dataUrl(file: MediaFile): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(new Blob([file.bytes as BlobPart], { type: file.type }));
  });
}

/** The note rendered for print and PDF: pictures as data URLs, recordings and attached files left out. */
async function printable(source: Note): Promise<{ title: string; html: string }> {
  const note = readableNote(source);
  let text = withoutVoiceAndFiles(note.text);
  for (const ref of mediaRefs(text)) {
    const file = await loadMedia(ref.id);
    if (!file) continue;
    const url = await dataUrl(file);
    text = text.split(`(tv:${ref.id}`).join(`(${url}`);
  }
  return { title: displayTitle(note, { translate: t }), html: renderNoteHtml(text) };
}

let printing: HTMLElement | null = null;

async function printInPage(title: string, html: string): Promise<void> {
  printing?.remove();
  const root = document.createElement('div');
  root.id = 'print-root';
  const h1 = document.createElement('h1');
  h1.textContent = title;
  const body = document.createElement('div');
  body.innerHTML = html;
  root.append(h1, body);
  document.body.appendChild(root);
  printing = root;
  await Promise.all(Array.from(root.querySelectorAll('img')).map((img) => img.decode().catch(() => undefined)));
  const before = document.title;
  document.title = title;
  const done = () => {
    window.removeEventListener('afterprint', done);
    document.title = before;
    root.remove();
    if (printing === root) printing = null;
  };
  window.addEventListener('afterprint', done);
  document.body.classList.add('printing');
  try {
    window.print();
  } finally {
    document.body.classList.remove('printing');
  }
}

type PdfMake = {
  addVirtualFileSystem(vfs: unknown): void;
  addFonts(fonts: unknown): void;
  createPdf(def: unknown): { getBlob(): Promise<Blob> };
};
let pdfMakeLoaded: Promise<PdfMake> | null = null;

/** The layout engine with its bundled Roboto and our emoji font, loaded the first time a PDF is made. */
function loadPdfMake(): Promise<PdfMake> {
  pdfMakeLoaded ??= (async () => {
    const mod = (await import('pdfmake/build/pdfmake')) as unknown as { default?: PdfMake } & PdfMake;
    const pdfMake = mod.default ?? mod;
    const fonts = (await import('pdfmake/build/vfs_fonts')) as unknown as { default?: unknown };
    pdfMake.addVirtualFileSystem(fonts.default ?? fonts);
    // The emoji font has one face; bold or italic emoji use it as it is.
    const emoji = new Uint8Array(await (await fetch(emojiFontUrl)).arrayBuffer());
    pdfMake.addVirtualFileSystem({ 'NotoEmoji.woff': { data: emoji } });
    const face = 'NotoEmoji.woff';
    pdfMake.addFonts({ [EMOJI_FONT]: { normal: face, bold: face, italics: face, bolditalics: face } });
    return pdfMake;
  })().catch((err: unknown) => {
    // a failed load is tried again on the next PDF rather than remembered
    pdfMakeLoaded = null;
    throw err;
  });
  return pdfMakeLoaded;
}

async function pdfPicture(src: string): Promise<PdfPicture | null> {
  try {
    const blob = await (await fetch(src)).blob();
    const bitmap = await createImageBitmap(blob);
    try {
      const bytes = await jpegOnWhite(bitmap, 0.9);
      return { url: await dataUrl({ bytes, type: 'image/jpeg' }), width: bitmap.width, height: bitmap.height };
    } finally {
      bitmap.close();
    }
  } catch {
    return null;
  }
}

/** The PDF of a rendered note. */
export async function buildPdf(title: string, html: string): Promise<Blob> {
  const body = document.createElement('div');
  body.innerHTML = html;
  const pictures = new Map<string, PdfPicture>();
  for (const img of Array.from(body.querySelectorAll(':scope > :not(ul, ol, blockquote, table) img'))) {
    const src = img.getAttribute('src') ?? '';
    if (pictures.has(src)) continue;
    const pic = await pdfPicture(src);
    if (pic) pictures.set(src, pic);
  }
  const pdfMake = await loadPdfMake();
  return pdfMake.createPdf(pdfDefinition(title, body, pictures)).getBlob();
}

async function sharePdf(file: File): Promise<void> {
  const share = () => navigator.share({ files: [file], title: file.name });
  try {
    await share();
  } catch (err) {
    const name = (err as { name?: string } | null)?.name;
    if (name === 'AbortError') return;
    if (name !== 'NotAllowedError') throw err;
    if (await confirm(t('PDF готовий. Відкрити меню «Поділитися», щоб зберегти або надіслати його?'), { ok: t('Відкрити') })) {
      try {
        await share();
      } catch (again) {
        if ((again as { name?: string } | null)?.name !== 'AbortError') throw again;
      }
    }
  }
}

/** The printout, or on touch devices a PDF to share or download. */
export function printNote(note: Note): Promise<void> {
  return guarded(async () => {
    const { title, html } = await printable(note);
    if (!isTouchDevice()) return printInPage(title, html);
    notify(t('Створюю PDF…'));
    const blob = await buildPdf(title, html);
    const name = pdfFileName(title);
    const file = new File([blob], name, { type: 'application/pdf' });
    if (typeof navigator.canShare === 'function' && navigator.canShare({ files: [file] })) return sharePdf(file);
    await saveFile(blob, name);
  });
}

export const pdfEntryLabel = (): string => (isTouchDevice() ? 'PDF (.pdf)' : t('PDF (через друк)…'));

