import { mediaExtension as typeExtension } from '../../base/lib/media-types';
import { baseTitle, plainTextOf } from '../../format';
import type { Note } from '../../base/lib/records';
import { TransferError } from './errors';
import { ZipWriter, type ZipInput } from './zip';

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

/** What safeFileName changes: unsafe characters, blanks other than single spaces, a leading blank, a trailing blank or dot. */
const NEEDS_CLEANING = /[\\/:*?"<>|\u0000-\u001F]|[^\S ]| {2}|^ |[ .]$/;

/** A file name from a title; `untitled` (translated) stands in for an empty result. */
export function safeFileName(text: string, untitled: string): string {
  // Most titles need nothing done; testing for that is cheaper than the replacements.
  const s = NEEDS_CLEANING.test(text)
    ? text
        .replace(UNSAFE_CHARS, '_')
        .replace(/\s+/g, ' ')
        .trim()
        .replace(/[. ]+$/, '')
    : text;
  // Cut by code points, so a name never ends in half an emoji. Eighty code
  // units are never more than eighty code points, so short names skip the cut.
  const cut = s.length <= 80 ? s : Array.from(s).slice(0, 80).join('');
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
  // Built by concatenation: this runs once per note of a whole-library export.
  let head = '---\n';
  const title = oneLine(note.title ?? '').trim();
  if (title) head += `title: ${title}\n`;
  if (note.tags?.length) head += `tags: [${note.tags.join(', ')}]\n`;
  if (note.source) head += `source: ${oneLine(note.source)}\n`;
  if (note.lang) head += `lang: ${note.lang}\n`;
  return head + `created: ${isoTime(note.created)}\nupdated: ${isoTime(note.updated)}\n---\n\n`;
}

const DAY_MS = 86_400_000;
let isoDay = NaN;
let isoDayText = '';
const twoDigits = (n: number) => (n < 10 ? '0' : '') + n;

/**
 * What `toISOString` gives for a time in milliseconds. Exporting a library
 * formats two times a note, and the built-in is slow enough to show: the date
 * part is made once per day, the time of day by arithmetic.
 */
export function isoTime(ms: number): string {
  if (!Number.isInteger(ms) || ms < 0 || ms >= 253_402_300_800_000) return new Date(ms).toISOString();
  const day = Math.floor(ms / DAY_MS);
  if (day !== isoDay) {
    isoDay = day;
    isoDayText = new Date(day * DAY_MS).toISOString().slice(0, 11);
  }
  let t = ms - day * DAY_MS;
  const milli = t % 1000;
  t = (t - milli) / 1000;
  const sec = t % 60;
  t = (t - sec) / 60;
  const min = t % 60;
  return `${isoDayText}${twoDigits((t - min) / 60)}:${twoDigits(min)}:${twoDigits(sec)}.${milli < 10 ? '00' : milli < 100 ? '0' : ''}${milli}Z`;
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

const enc = new TextEncoder();

export interface MediaFile {
  bytes: Uint8Array;
  type: string;
}

export interface ArchiveParts {
  format: ExportFormat;
  /** The notes to export, in order, their texts readable (locked ones already opened or left out). */
  notes: readonly Note[];
  /** Names of the note's folder chain from the top; empty for no folder. Asked once for each folder. */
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

/** Gives each name once, ignoring case: "a.md", then "a (2).md", "a (3).md". */
export function uniqueNamer(): (stem: string, ext: string) => string {
  // By lower-cased extension: each lower-cased stem given, with the next
  // number to try when it comes again (so a thousand untitled notes do not
  // each count up from 2 again).
  const given = new Map<string, Map<string, number>>();
  return (stem, ext) => {
    const lowExt = ext.toLowerCase();
    let stems = given.get(lowExt);
    if (!stems) given.set(lowExt, (stems = new Map()));
    // A numbered stem's lower case is the stem's with the number put after
    // it: a blank ends a word (the one place lower-casing looks at what
    // follows, a final sigma), just as the end of the stem does.
    const low = stem.toLowerCase();
    const next = stems.get(low);
    if (next === undefined) {
      stems.set(low, 2);
      return `${stem}.${ext}`;
    }
    let n = next;
    let candidate = `${low} (${n})`;
    while (stems.has(candidate)) candidate = `${low} (${++n})`;
    stems.set(candidate, 2);
    stems.set(low, n + 1);
    return `${stem} (${n}).${ext}`;
  };
}

/** The archive of many notes; media go once to `assets/` at the top, after the notes. */
export async function notesArchive(p: ArchiveParts): Promise<Uint8Array> {
  if (!p.notes.length) throw new TransferError('Немає нотаток для експорту');
  // Most text takes at most two bytes a character; the writer grows past a wrong guess.
  let guess = 0;
  for (const note of p.notes) guess += 2 * note.text.length + 512;
  const zip = new ZipWriter(guess);
  const assets: ZipInput[] = [];
  const assetPaths = new Map<string, string | null>();
  const name = uniqueNamer();
  let done = 0;
  // Notes share a few folders: each folder's chain is looked up and made safe once.
  const folderPaths = new Map<string, { depth: number; path: string }>();
  const titleOptions = { translate: () => p.untitled };
  for (const note of p.notes) {
    let folder = folderPaths.get(note.collectionId);
    if (!folder) {
      const names = p.folderNames(note);
      const safe = names.length ? names.map((n) => safeFileName(n, p.untitled)) : [safeFileName(p.noFolder, p.untitled)];
      folder = { depth: safe.length, path: safe.join('/') };
      folderPaths.set(note.collectionId, folder);
    }
    const entryName = name(`${folder.path}/${safeFileName(baseTitle(note, titleOptions), p.untitled)}`, p.format);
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
      const up = '../'.repeat(folder.depth);
      const text = refs.length
        ? rewriteMedia(note.text, (id) => {
            const at = assetPaths.get(id);
            return at ? up + at : 'missing';
          })
        : note.text;
      zip.addText(entryName, note.updated, markdownHead(note), text, 0x0a);
    } else if (p.format === 'txt') {
      zip.addText(entryName, note.updated, noteTextFile(note));
    } else {
      zip.add(entryName, note.updated, await p.wordFile(note));
    }
    done++;
    if (p.onProgress) await p.onProgress(done, p.notes.length);
  }
  for (const a of assets) zip.add(a.name, a.date, a.data);
  return zip.finish();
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
