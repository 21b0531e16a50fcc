import SparkMD5 from 'spark-md5';
import { INBOX, type Collection, type Note } from '../../base/lib/records';
import { TransferError } from './errors';
import { htmlToMarkdown } from './import-html';
import {
  baseName,
  convertMarkdown,
  dirSegments,
  dropTitleHeading,
  fmDate,
  fmFolders,
  fmTags,
  fmText,
  parseFrontMatter,
  stripNotionId,
  withoutExtension,
  attachmentTargets,
  type ReferenceStore,
} from './import-text';
import { readDocx } from './docx-read';
import { readZip, type ReadLimits } from './zip';

// Files from other note applications as notes. Everything is built in memory
// first: folders, notes and stored pictures are handed back, and the caller
// writes the notes and folders in one batch, so a failure on the way adds no
// note. Parsing HTML and XML is the caller's (an inert parser in the page,
// jsdom in Node tests); so is storing pictures.

/** One file to import: its `/`-separated path (inside a ZIP or below the chosen folder). */
export interface ImportEntry {
  path: string;
  modified: number;
  /** MIME type when known (a chosen file's, or by extension for pictures in a ZIP). */
  type: string;
  read(): Uint8Array | Promise<Uint8Array>;
}

/** A file as the browser hands it over. */
export interface ChosenFile {
  path: string;
  modified: number;
  type: string;
  read(): Promise<Uint8Array>;
}

export interface ImportDeps {
  /** Existing folders (special collections included: names never clash with them). */
  collections: readonly Collection[];
  /** An inert HTML document (nothing in it loads or runs). */
  parseHtml(html: string): Document;
  /** An XML document, or one whose root reports the parse error. */
  parseXml(xml: string): Document;
  /** Stores a picture; its file id, or null when the picture is refused. */
  storeImage(bytes: Uint8Array, type: string, name: string): Promise<string | null>;
  /** Stores an attached file as it is; its file id, or null when refused. */
  storeAttachment(bytes: Uint8Array, name: string): Promise<string | null>;
  newId(): string;
  now: number;
  onProgress?(done: number, total: number): void;
}

export interface ImportResult {
  notes: Note[];
  collections: Collection[];
  /** Records of a backup file of this application, to be restored by the caller. */
  backup: { notes: Record<string, unknown>[]; collections: Record<string, unknown>[] } | null;
  images: number;
  skipped: number;
}

export const NO_NOTES = 'Не знайдено нотаток для імпорту (підтримуються Keep .json, Evernote .enex, Markdown-папки й .zip, .html, .md, .txt)';
export const BACKUP_ARCHIVE = 'quelvo-backup.json';
/** Deeper folder paths than this are not real notes; they only make thousands of folders. */
export const MAX_DEPTH = 64;

const PICTURE_EXT: Record<string, string> = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
  bmp: 'image/bmp', avif: 'image/avif', heic: 'image/heic',
};

function extension(path: string): string {
  const name = baseName(path);
  const i = name.lastIndexOf('.');
  return i < 0 ? '' : name.slice(i + 1).toLowerCase();
}

export const isPicturePath = (path: string) => extension(path) in PICTURE_EXT;

/** A ZIP entry that cannot be read: the archive is damaged or hostile, so nothing of it is imported. */
export class ArchiveDamaged extends TransferError {
  constructor(cause: TransferError) {
    super(cause.text, cause.params);
  }
}

function zipRead(read: () => Uint8Array): () => Uint8Array {
  return () => {
    try {
      return read();
    } catch (err) {
      throw err instanceof TransferError ? new ArchiveDamaged(err) : err;
    }
  };
}

const utf8 = new TextDecoder('utf-8');
async function textOf(e: ImportEntry): Promise<string> {
  return utf8.decode(await e.read()).replace(/^\uFEFF/, '');
}

/**
 * Chosen files as entries: each ZIP replaced by its files (macOS leftovers
 * left out). A ZIP that cannot be listed, or whose names could leave the
 * folder, stops the whole import.
 */
export async function collectEntries(files: readonly ChosenFile[], limits: ReadLimits = {}): Promise<ImportEntry[]> {
  const out: ImportEntry[] = [];
  for (const f of files) {
    if (!/\.zip$/i.test(f.path)) {
      out.push({ path: f.path, modified: f.modified, type: f.type, read: () => f.read() });
      continue;
    }
    for (const z of readZip(await f.read(), limits)) {
      if (z.name.split('/').some((seg) => seg.startsWith('__MACOSX') || seg.startsWith('.DS_Store'))) continue;
      out.push({ path: z.name, modified: f.modified, type: PICTURE_EXT[extension(z.name)] ?? '', read: zipRead(() => z.read()) });
    }
  }
  return out;
}

/** Resolves `ref` against the folder of `from`: `..` goes up, `.` and empty segments go. */
function resolvePath(ref: string, from: string): string {
  const parts = dirSegments(from);
  for (const seg of ref.split('/')) {
    if (seg === '..') parts.pop();
    else if (seg && seg !== '.') parts.push(seg);
  }
  return parts.join('/');
}

/** Entries by path and pictures by path and name, with what each stored. */
class FileIndex {
  private all = new Map<string, ImportEntry>();
  private picsByPath = new Map<string, ImportEntry>();
  private picsByName = new Map<string, ImportEntry>();
  private stored = new Map<string, Promise<string | null>>();
  images = 0;

  constructor(
    entries: readonly ImportEntry[],
    private deps: ImportDeps,
  ) {
    for (const e of entries) {
      const key = e.path.toLowerCase();
      this.all.set(key, e);
      if (isPicturePath(e.path)) {
        this.picsByPath.set(key, e);
        this.picsByName.set(baseName(key), e);
      }
    }
  }

  findPicture(ref: string, from: string): ImportEntry | undefined {
    let r = ref;
    try {
      r = decodeURIComponent(ref);
    } catch {
      /* kept as written */
    }
    r = r.replace(/^\.\//, '').replace(/#.*$/, '');
    if (!r) return undefined;
    return this.picsByPath.get(resolvePath(r, from).toLowerCase()) ?? this.picsByPath.get(r.toLowerCase()) ?? this.picsByName.get(baseName(r).toLowerCase());
  }

  findFile(ref: string, from: string): ImportEntry | undefined {
    const r = ref.replace(/^\.\//, '');
    return this.all.get(resolvePath(r, from).toLowerCase());
  }

  private once(key: string, make: () => Promise<string | null>): Promise<string | null> {
    let p = this.stored.get(key);
    if (!p) {
      p = make().catch((err) => {
        // a damaged archive is the whole import's failure, not one picture's
        if (err instanceof ArchiveDamaged) throw err;
        return null;
      });
      this.stored.set(key, p);
    }
    return p;
  }

  importPicture(e: ImportEntry): Promise<string | null> {
    return this.once('p:' + e.path, async () => {
      const bytes = await e.read();
      const id = await this.deps.storeImage(bytes, e.type || PICTURE_EXT[extension(e.path)] || 'image/png', baseName(e.path));
      if (!id) return null;
      this.images++;
      return 'tv:' + id;
    });
  }

  importAttachment(e: ImportEntry): Promise<string | null> {
    return this.once('a:' + e.path, async () => {
      const id = await this.deps.storeAttachment(await e.read(), baseName(e.path));
      return id ? 'tv:' + id : null;
    });
  }

  refs(): ReferenceStore {
    return {
      picture: async (ref, from) => {
        const e = this.findPicture(ref, from);
        return e ? this.importPicture(e) : null;
      },
      attachment: async (ref, from) => {
        const e = this.findFile(ref, from);
        return e ? this.importAttachment(e) : null;
      },
    };
  }
}

/** Makes or finds the folders of a path, all in memory until the caller writes them. */
class Folders {
  readonly created: Collection[] = [];
  private cache = new Map<string, string>();

  constructor(
    private deps: ImportDeps,
    private target: string,
  ) {}

  forPath(segments: readonly string[]): string {
    let parent: string | null = this.target === INBOX ? null : this.target;
    let prefix = '';
    for (const raw of segments) {
      const name = stripNotionId(raw).trim();
      if (!name) continue;
      prefix += '/' + name;
      const key = `${parent ?? ''}\u0000${prefix}`;
      let id = this.cache.get(key);
      if (!id) {
        id =
          this.deps.collections.find((c) => (c.parentId ?? null) === parent && c.name === name)?.id ??
          this.created.find((c) => c.parentId === parent && c.name === name)?.id;
        if (!id) {
          const c: Collection = { id: this.deps.newId(), name, parentId: parent, created: this.deps.now, updated: this.deps.now };
          this.created.push(c);
          id = c.id;
        }
        this.cache.set(key, id);
      }
      parent = id;
    }
    return parent ?? INBOX;
  }
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === 'string' ? v : '');

function isKeepNote(o: Record<string, unknown>): boolean {
  return 'userEditedTimestampUsec' in o || ('textContent' in o && 'color' in o) || ('listContent' in o && 'color' in o);
}

function usecToMs(v: unknown): number | undefined {
  const n = typeof v === 'number' ? v : typeof v === 'string' && /^\d+$/.test(v) ? Number(v) : NaN;
  return Number.isFinite(n) ? Math.round(n / 1000) : undefined;
}

/** `20240102T030405Z` as UTC; anything else is no time. */
export function enexTime(s: string | null | undefined): number | undefined {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec((s ?? '').trim());
  return m ? Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) : undefined;
}

function base64Bytes(s: string): Uint8Array {
  const bin = atob(s.replace(/\s+/g, ''));
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

function childText(el: Element, name: string): string {
  for (const c of Array.from(el.children)) if (c.localName === name) return c.textContent ?? '';
  return '';
}

export async function importEntries(entries: readonly ImportEntry[], target: string, deps: ImportDeps): Promise<ImportResult> {
  const index = new FileIndex(entries, deps);
  const folders = new Folders(deps, target);
  const notes: Note[] = [];
  let skipped = 0;
  let backup: ImportResult['backup'] = null;

  const note = (fields: Partial<Note>): Note => ({
    id: deps.newId(), title: '', text: '', created: deps.now, updated: deps.now, source: '', tags: [],
    collectionId: INBOX, lang: '', pinned: false, archived: false, deletedAt: null, meta: {}, ...fields,
  });

  const folderOf = (path: string, extra: string[] = []): string => {
    const segs = [...dirSegments(path), ...extra];
    if (segs.length > MAX_DEPTH) throw new Error('folder path too deep');
    return folders.forPath(segs);
  };

  // Files that Markdown notes attach are parts of those notes, not notes of their own.
  // The texts read for this are kept for the main pass, so each file is read once.
  const attached = new Set<ImportEntry>();
  const texts = new Map<ImportEntry, string>();
  const textOnce = async (e: ImportEntry): Promise<string> => {
    const kept = texts.get(e);
    if (kept === undefined) return textOf(e);
    texts.delete(e);
    return kept;
  };
  for (const e of entries) {
    if (!/\.(md|markdown)$/i.test(e.path)) continue;
    try {
      const text = await textOf(e);
      texts.set(e, text);
      for (const ref of attachmentTargets(text)) {
        const f = index.findFile(ref, e.path);
        if (f) attached.add(f);
      }
    } catch (err) {
      if (err instanceof ArchiveDamaged) throw err;
    }
  }

  let done = 0;
  for (const e of entries) {
    deps.onProgress?.(done++, entries.length);
    if (attached.has(e)) continue;
    const lower = baseName(e.path).toLowerCase();
    const ext = extension(e.path);
    try {
      if (ext === 'json') {
        const data: unknown = JSON.parse(await textOf(e));
        if (isObj(data) && isKeepNote(data)) notes.push(await keepNote(data, e));
        else if (isObj(data) && Array.isArray(data.notes) && Array.isArray(data.collections)) {
          backup ??= { notes: [], collections: [] };
          backup.notes.push(...data.notes.filter((n): n is Record<string, unknown> => isObj(n) && typeof n.id === 'string' && n.id !== ''));
          backup.collections.push(
            ...data.collections.filter((c): c is Record<string, unknown> => isObj(c) && typeof c.id === 'string' && typeof c.name === 'string' && !!c.name.trim()),
          );
        } else skipped++;
      } else if (ext === 'enex') {
        notes.push(...(await enexNotes(e)));
      } else if (/\.(html|htm|xhtml)$/.test(lower)) {
        notes.push(await htmlNote(e));
      } else if (ext === 'docx') {
        notes.push(note({ title: withoutExtension(baseName(e.path)), text: readDocx(await e.read(), baseName(e.path)), collectionId: folderOf(e.path), created: e.modified, updated: e.modified }));
      } else if (ext === 'md' || ext === 'markdown' || ext === 'txt') {
        notes.push(await markdownNote(e));
      } else if (isPicturePath(e.path) || ext === 'csv') {
        // pictures come in through the notes that show them
      } else skipped++;
    } catch (err) {
      if (err instanceof ArchiveDamaged) throw err;
      skipped++;
    }
  }
  deps.onProgress?.(entries.length, entries.length);

  const backupCount = backup ? backup.notes.length : 0;
  if (!notes.length && !backupCount) throw new TransferError(NO_NOTES);
  return { notes, collections: folders.created, backup, images: index.images, skipped };

  async function markdownNote(e: ImportEntry): Promise<Note> {
    const fm = parseFrontMatter(await textOnce(e));
    const title = fmText(fm, 'title') ?? stripNotionId(withoutExtension(baseName(e.path)));
    const text = dropTitleHeading(await convertMarkdown(fm.body, e.path, index.refs()), title, '1');
    return note({
      title,
      text,
      collectionId: folderOf(e.path, fmFolders(fm)),
      tags: fmTags(fm),
      source: fmText(fm, 'source') ?? '',
      created: fmDate(fm, 'created', 'date') ?? e.modified,
      updated: fmDate(fm, 'updated', 'modified') ?? e.modified,
    });
  }

  async function htmlNote(e: ImportEntry): Promise<Note> {
    const doc = deps.parseHtml(await textOf(e));
    const title = (doc.querySelector('title')?.textContent ?? '').trim() || withoutExtension(baseName(e.path));
    const pics = new Map<Element, string>();
    for (const img of Array.from(doc.querySelectorAll('img'))) {
      const src = (img.getAttribute('src') ?? '').trim();
      if (/^(?:https?:|data:)/i.test(src)) continue;
      const found = src ? index.findPicture(src, e.path) : undefined;
      pics.set(img, (found && (await index.importPicture(found))) || '');
    }
    const body = htmlToMarkdown(doc.body ?? doc.documentElement, (img) => {
      const src = pics.has(img) ? pics.get(img)! : (img.getAttribute('src') ?? '').trim();
      return /^(?:https?:|data:image\/|tv:)/i.test(src) ? src.replace(/[()\s]/g, encodeURIComponent) : null;
    });
    return note({ title, text: dropTitleHeading(body, title, '1,2'), collectionId: folderOf(e.path), created: e.modified, updated: e.modified });
  }

  async function keepNote(o: Record<string, unknown>, e: ImportEntry): Promise<Note> {
    const parts: string[] = [];
    const body = str(o.textContent).trim();
    if (body) parts.push(body);
    if (Array.isArray(o.listContent)) {
      const items = o.listContent.filter(isObj).map((it) => (it.isChecked === true ? '- [x] ' : '- [ ] ') + str(it.text));
      if (items.length) parts.push(items.join('\n'));
    }
    if (Array.isArray(o.attachments)) {
      for (const a of o.attachments.filter(isObj)) {
        const found = index.findPicture(str(a.filePath), e.path);
        const ref = found && (await index.importPicture(found));
        if (ref) parts.push(`![](${ref})`);
      }
    }
    const text = parts.join('\n\n').replace(/\n\n(?=- \[)/g, '\n');
    const created = usecToMs(o.createdTimestampUsec) ?? e.modified;
    const updated = usecToMs(o.userEditedTimestampUsec) ?? created;
    const color = str(o.color).toLowerCase();
    return note({
      title: str(o.title).trim(),
      text,
      created,
      updated,
      tags: Array.isArray(o.labels) ? o.labels.filter(isObj).map((l) => str(l.name).trim()).filter(Boolean) : [],
      pinned: o.isPinned === true,
      archived: o.isArchived === true,
      deletedAt: o.isTrashed === true ? updated : null,
      collectionId: folders.forPath(['Google Keep']),
      // Keep's card colour; the notes carry it along so that nothing of the card is lost
      meta: color && color !== 'default' ? { color } : {},
    });
  }

  async function enexNotes(e: ImportEntry): Promise<Note[]> {
    const doc = deps.parseXml(await textOf(e));
    if (doc.getElementsByTagName('parsererror').length) throw new Error('ENEX is not well-formed XML');
    const folder = folders.forPath([withoutExtension(baseName(e.path))]);
    const out: Note[] = [];
    for (const el of Array.from(doc.getElementsByTagName('note'))) {
      const resources = new Map<string, { bytes: Uint8Array; type: string; name: string }>();
      for (const r of Array.from(el.getElementsByTagName('resource'))) {
        const mime = childText(r, 'mime').trim();
        const data = childText(r, 'data').replace(/\s+/g, '');
        if (!mime.startsWith('image/') || !data) continue;
        const bytes = base64Bytes(data);
        const attrs = Array.from(r.children).find((c) => c.localName === 'resource-attributes');
        const name = (attrs && childText(attrs, 'file-name').trim()) || 'image.' + mime.slice(6);
        resources.set(SparkMD5.ArrayBuffer.hash(bytes.slice().buffer), { bytes, type: mime, name });
      }
      const content = deps.parseHtml(childText(el, 'content'));
      for (const m of Array.from(content.getElementsByTagName('en-media'))) {
        const hash = (m.getAttribute('hash') ?? '').toLowerCase();
        const res = resources.get(hash);
        let ref: string | null = null;
        if (res) {
          const entry: ImportEntry = { path: `${e.path}#${hash}`, modified: e.modified, type: res.type, read: () => res.bytes };
          ref = await index.importPicture(entry);
        }
        m.replaceWith(content.createTextNode(ref ? `![](${ref})` : ''));
      }
      const root = content.getElementsByTagName('en-note')[0] ?? content.body ?? content.documentElement;
      const text = htmlToMarkdown(root).replace(/\\([[\]])/g, '$1');
      const created = enexTime(childText(el, 'created')) ?? deps.now;
      const attrs = Array.from(el.children).find((c) => c.localName === 'note-attributes');
      out.push(
        note({
          title: childText(el, 'title').trim(),
          text,
          created,
          updated: enexTime(childText(el, 'updated')) ?? deps.now,
          source: attrs ? childText(attrs, 'source-url').trim() : '',
          tags: Array.from(el.children)
            .filter((c) => c.localName === 'tag')
            .map((c) => (c.textContent ?? '').trim())
            .filter(Boolean),
          collectionId: folder,
        }),
      );
    }
    return out;
  }
}
