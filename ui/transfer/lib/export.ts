import { mediaExtension as typeExtension } from '../../base/lib/media-types';
import { baseTitle, plainTextOf } from '../../format';
import type { Note } from '../../base/lib/records';
import { TransferError } from './errors';
import type { ZipInput } from './zip';

// What an export puts into its files: the names, the Markdown and text forms
// of a note, and the archive of many notes with their media. Pure: the media
// bytes and the Word files come through functions the caller passes.

export type ExportFormat = 'md' | 'docx' | 'txt';
export const FORMATS: readonly ExportFormat[] = ['md', 'docx', 'txt'];
export const FORMAT_MIME: Record<ExportFormat, string> = {
  md: 'text/markdown;charset=utf-8',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  txt: 'text/plain;charset=utf-8',
};

/** Characters that no common file system takes in a name. */
const UNSAFE_CHARS = /[\\/:*?"<>|\u0000-\u001F]/g;

/** A file name from a title; `untitled` (translated) stands in for an empty result. */
export function safeFileName(text: string, untitled: string): string {
  const s = text
    .replace(UNSAFE_CHARS, '_')
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/[. ]+$/, '');
  // Cut by code points, so a name never ends in half an emoji.
  const cut = Array.from(s).slice(0, 80).join('');
  return cut || untitled;
}

/** Today's date in UTC as YYYY-MM-DD. */
export function dateStamp(now: number = Date.now()): string {
  return new Date(now).toISOString().slice(0, 10);
}

/** The PDF's name: runs of unsafe characters (controls aside) become one blank. */
export function pdfFileName(title: string): string {
  const s = title.replace(/[\\/:*?"<>|]+/g, ' ').trim();
  return (Array.from(s).slice(0, 80).join('') || 'note') + '.pdf';
}

const oneLine = (s: string) => s.replace(/\r\n?|\n/g, ' ');

/** Front matter, then the text as stored. */
export function noteMarkdownFile(note: Pick<Note, 'title' | 'text' | 'tags' | 'source' | 'lang' | 'created' | 'updated'>, text = note.text): string {
  return markdownHead(note) + text + '\n';
}

/** The front matter and the blank line after it: everything before the text. */
function markdownHead(note: Pick<Note, 'title' | 'tags' | 'source' | 'lang' | 'created' | 'updated'>): string {
  const lines = ['---'];
  const title = oneLine(note.title ?? '').trim();
  if (title) lines.push(`title: ${title}`);
  if (note.tags?.length) lines.push(`tags: [${note.tags.join(', ')}]`);
  if (note.source) lines.push(`source: ${oneLine(note.source)}`);
  if (note.lang) lines.push(`lang: ${note.lang}`);
  lines.push(`created: ${new Date(note.created).toISOString()}`, `updated: ${new Date(note.updated).toISOString()}`, '---', '', '');
  return lines.join('\n');
}

export function noteTextFile(note: Pick<Note, 'title' | 'text'>): string {
  const title = (note.title ?? '').trim();
  const plain = plainTextOf(note.text);
  return (title ? `${title}\n\n${plain}` : plain) + '\n';
}

// ---------------------------------------------------------------------------
// Media references

const MEDIA_RE = /!\[([^\]\n]*)\]\(tv:([A-Za-z0-9_-]+)(?=[)\s])/g;

export interface MediaRef {
  id: string;
  alt: string;
}

/** Each referenced id once, in order of first appearance, with the alt text it first had. */
export function mediaRefs(text: string): MediaRef[] {
  const seen = new Map<string, MediaRef>();
  for (const m of text.matchAll(MEDIA_RE)) if (!seen.has(m[2])) seen.set(m[2], { id: m[2], alt: m[1] });
  return [...seen.values()];
}


/** An attached file keeps the extension of its name; anything else is named by its type. */
export function mediaExtension(alt: string, mime: string): string {
  if (alt.startsWith('📎')) {
    const m = alt.match(/\.([A-Za-z0-9]{1,10})$/);
    return m && alt.startsWith('📎 ') ? m[1].toLowerCase() : 'bin';
  }
  return typeExtension(mime) ?? 'img';
}

/** Points every reference to `tv:id` at what `target` gives for the id. */
export function rewriteMedia(text: string, target: (id: string) => string): string {
  return text.replace(MEDIA_RE, (_m, alt: string, id: string) => `![${alt}](${target(id)}`);
}

const VOICE_OR_FILE_RE = /!\[(?:🎙|📎)[^\]\n]*\]\((?:tv:[A-Za-z0-9_-]+|missing)(?:[ \t]+"[^"\n]*")?\)/gu;

/** The text without voice recordings and attached files (Word, PDF and print leave them out). */
export function withoutVoiceAndFiles(text: string): string {
  return text.replace(VOICE_OR_FILE_RE, '');
}

// ---------------------------------------------------------------------------
// Archives

export interface MediaFile {
  bytes: Uint8Array;
  type: string;
}

export interface ArchiveParts {
  format: ExportFormat;
  /** The notes to export, in order, their texts readable (locked ones already opened or left out). */
  notes: readonly Note[];
  /** Names of the note's folder chain from the top; empty for no folder. */
  folderNames: (note: Note) => string[];
  /** Translated "No folder" and "Untitled". */
  noFolder: string;
  untitled: string;
  loadMedia: (id: string) => Promise<MediaFile | null>;
  /** The Word file of a note (pictures need the page's image decoding). */
  wordFile: (note: Note) => Promise<Uint8Array>;
  now: number;
  /** Called after each note; the archive waits for it (so a counter can be painted). */
  onProgress?: (done: number, total: number) => void | Promise<void>;
}

const enc = new TextEncoder();

/**
 * UTF-8 encoding into shared blocks: ten thousand small files then cost a
 * few large allocations instead of ten thousand small ones.
 */
class Utf8Blocks {
  private block = new Uint8Array(0);
  private at = 0;

  /** The parts one after another as one file; they are never joined into one string first. */
  encode(...parts: string[]): Uint8Array {
    // A UTF-16 code unit never takes more than three bytes.
    let most = 0;
    for (const s of parts) most += s.length * 3;
    if (this.at + most > this.block.length) {
      this.block = new Uint8Array(Math.max(4 << 20, most));
      this.at = 0;
    }
    const start = this.at;
    for (const s of parts) this.at += enc.encodeInto(s, this.block.subarray(this.at)).written;
    return this.block.subarray(start, this.at);
  }
}

/** Gives each name once, ignoring case: "a.md", then "a (2).md", "a (3).md". */
export function uniqueNamer(): (stem: string, ext: string) => string {
  const taken = new Set<string>();
  // Where the search for a free number goes on for each name, so a thousand
  // untitled notes do not each count up from 2 again.
  const next = new Map<string, number>();
  return (stem, ext) => {
    const plain = `${stem}.${ext}`;
    const key = plain.toLowerCase();
    let name = plain;
    let n = next.get(key) ?? 2;
    if (taken.has(key)) {
      do name = `${stem} (${n++}).${ext}`;
      while (taken.has(name.toLowerCase()));
      next.set(key, n);
    }
    taken.add(name.toLowerCase());
    return name;
  };
}

/** The archive's entries for many notes; media go once to `assets/` at the top. */
export async function notesArchiveEntries(p: ArchiveParts): Promise<ZipInput[]> {
  const entries: ZipInput[] = [];
  const assets: ZipInput[] = [];
  const assetPaths = new Map<string, string | null>();
  const name = uniqueNamer();
  let done = 0;
  const utf8 = new Utf8Blocks();
  // Notes share a few folders: each chain is made safe once.
  const safePaths = new Map<string, string[]>();
  const noFolder = [safeFileName(p.noFolder, p.untitled)];
  for (const note of p.notes) {
    const names = p.folderNames(note);
    const key = names.join('\u0000');
    let folders = safePaths.get(key);
    if (!folders) {
      folders = names.length ? names.map((n) => safeFileName(n, p.untitled)) : noFolder;
      safePaths.set(key, folders);
    }
    const path = folders.join('/');
    const entryName = name(`${path}/${safeFileName(baseTitle(note, { translate: () => p.untitled }), p.untitled)}`, p.format);
    let data: Uint8Array;
    if (p.format === 'md') {
      const refs = note.text.includes('](tv:') ? mediaRefs(note.text) : [];
      for (const ref of refs) {
        if (assetPaths.has(ref.id)) continue;
        const file = await p.loadMedia(ref.id);
        if (!file) {
          assetPaths.set(ref.id, null);
          continue;
        }
        const assetName = `assets/${ref.id}.${mediaExtension(ref.alt, file.type)}`;
        assetPaths.set(ref.id, assetName);
        assets.push({ name: assetName, data: file.bytes, date: p.now });
      }
      const up = '../'.repeat(folders.length);
      const text = refs.length
        ? rewriteMedia(note.text, (id) => {
            const at = assetPaths.get(id);
            return at ? up + at : 'missing';
          })
        : note.text;
      data = utf8.encode(markdownHead(note), text, '\n');
    } else if (p.format === 'txt') {
      data = utf8.encode(noteTextFile(note));
    } else {
      data = await p.wordFile(note);
    }
    entries.push({ name: entryName, data, date: note.updated });
    await p.onProgress?.(++done, p.notes.length);
  }
  if (!entries.length) throw new TransferError('Немає нотаток для експорту');
  return [...entries, ...assets];
}

/**
 * A single note's Markdown with its media as an archive: the note under
 * `folder/` (translated "Note/"), its files under `folder/assets/`. Null when
 * the text references no media (a plain .md file does then).
 */
export async function noteArchiveEntries(
  note: Note,
  folder: string,
  untitled: string,
  loadMedia: (id: string) => Promise<MediaFile | null>,
  now: number,
): Promise<ZipInput[] | null> {
  const refs = mediaRefs(note.text);
  if (!refs.length) return null;
  const paths = new Map<string, string | null>();
  const assets: ZipInput[] = [];
  for (const ref of refs) {
    const file = await loadMedia(ref.id);
    if (!file) {
      paths.set(ref.id, null);
      continue;
    }
    const at = `assets/${ref.id}.${mediaExtension(ref.alt, file.type)}`;
    paths.set(ref.id, at);
    assets.push({ name: `${folder}/${at}`, data: file.bytes, date: now });
  }
  const text = rewriteMedia(note.text, (id) => paths.get(id) ?? 'missing');
  const stem = safeFileName(baseTitle(note, { translate: () => untitled }), untitled);
  return [{ name: `${folder}/${stem}.md`, data: enc.encode(noteMarkdownFile(note, text)), date: note.updated }, ...assets];
}
