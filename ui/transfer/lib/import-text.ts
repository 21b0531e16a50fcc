// Markdown and text files from other applications: the front matter block,
// Notion's id-suffixed names, Obsidian's embeds and link aliases, and images
// that point at files beside the note. Pure text work; storing the files it
// finds is the caller's (`refs`).

export interface FrontMatter {
  keys: Record<string, string | string[]>;
  body: string;
}

const FM_KEY = /^([A-Za-z0-9_-]+)\s*:(.*)$/;
const FM_ITEM = /^\s+-\s*(.*)$|^-\s+(.*)$/;

function unquote(v: string): string {
  const s = v.trim();
  if (s.length >= 2 && ((s[0] === '"' && s.endsWith('"')) || (s[0] === "'" && s.endsWith("'")))) return s.slice(1, -1);
  return s;
}

/** The `---` block at the very start of a text; without one the keys are empty and the body is the text. */
export function parseFrontMatter(text: string): FrontMatter {
  const open = /^---\r?\n/.exec(text);
  if (!open) return { keys: {}, body: text };
  const rest = text.slice(open[0].length);
  const close = /^---[ \t]*(?:\r?\n|$)/m.exec(rest);
  if (!close) return { keys: {}, body: text };
  const keys: Record<string, string | string[]> = Object.create(null);
  let list: string[] | null = null;
  for (const line of rest.slice(0, close.index).split(/\r?\n/)) {
    const item = list && FM_ITEM.exec(line);
    if (list && item) {
      list.push(unquote(item[1] ?? item[2] ?? ''));
      continue;
    }
    const kv = FM_KEY.exec(line);
    if (!kv) {
      list = null;
      continue;
    }
    const key = kv[1].toLowerCase();
    const value = unquote(kv[2]);
    if (value === '') {
      list = [];
      keys[key] = list;
    } else {
      list = null;
      keys[key] = value;
    }
  }
  return { keys, body: rest.slice(close.index + close[0].length) };
}

/** One value of the front matter as text; lists give nothing. */
export function fmText(fm: FrontMatter, key: string): string | undefined {
  const v = fm.keys[key];
  return typeof v === 'string' ? v : undefined;
}

/** Tags from the front matter: a list, or `[a, b]` / `a, b`; `#` dropped. */
export function fmTags(fm: FrontMatter): string[] {
  const v = fm.keys.tags;
  if (v === undefined) return [];
  const raw = Array.isArray(v) ? v : v.replace(/^\[(.*)\]$/s, '$1').split(',');
  return raw.map((s) => unquote(s).replace(/^#/, '').trim()).filter(Boolean);
}

/** A date of the front matter as ms, or undefined when there is none or it is no date. */
export function fmDate(fm: FrontMatter, ...keys: string[]): number | undefined {
  for (const k of keys) {
    const v = fmText(fm, k);
    if (v === undefined) continue;
    const ms = Date.parse(v);
    return Number.isFinite(ms) ? ms : undefined;
  }
  return undefined;
}

/** Notion appends a blank and a 32-digit hex id to every page and folder name. */
export function stripNotionId(name: string): string {
  return name.replace(/ [0-9a-f]{32}$/i, '');
}

/** Folder segments named in the front matter: `folder` (else `collection`), split at `/`, `›` or `>`. */
export function fmFolders(fm: FrontMatter): string[] {
  const v = fmText(fm, 'folder') ?? fmText(fm, 'collection');
  if (!v) return [];
  return v
    .split(/\s*[/›>]\s*/)
    .map((s) => s.trim())
    .filter(Boolean);
}

export function baseName(path: string): string {
  const i = path.lastIndexOf('/');
  return i < 0 ? path : path.slice(i + 1);
}

export function withoutExtension(name: string): string {
  const i = name.lastIndexOf('.');
  return i > 0 ? name.slice(0, i) : name;
}

export function dirSegments(path: string): string[] {
  return path.split('/').slice(0, -1).filter(Boolean);
}

function escapeRe(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Drops a first heading line (of the given levels) that repeats the title. */
export function dropTitleHeading(text: string, title: string, levels: string): string {
  if (!title) return text;
  const re = new RegExp(`^#{${levels}}[ \\t]+${escapeRe(title)}[ \\t]*(?:\\n+|$)`);
  return text.replace(re, '');
}

/** How the caller stores what a note refers to; each gives a `tv:` reference, or null. */
export interface ReferenceStore {
  picture(ref: string, from: string): Promise<string | null>;
  attachment(ref: string, from: string): Promise<string | null>;
}

const EMBED = /!\[\[([^\]|#\n]*)(?:[|#][^\]\n]*)?\]\]/g;
// alt may hold nested brackets only one level deep; target up to a blank or ')', an optional quoted title
const IMAGE = /!\[((?:[^\[\]\n]|\[[^\[\]\n]*\])*)\]\(\s*(<[^>\n]*>|[^\s)]+)(?:\s+(?:"[^"\n]*"|'[^'\n]*'))?\s*\)/g;
const WIKI_ALIAS = /\[\[([^\]|#\n]*)[|#][^\]\n]*\]\]/g;
const KEEP_AS_IS = /^(?:https?:|data:|tv:)/i;
const CLIP = '📎';

async function replaceAsync(text: string, re: RegExp, fn: (m: RegExpExecArray) => Promise<string>): Promise<string> {
  const parts: string[] = [];
  let last = 0;
  re.lastIndex = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    parts.push(text.slice(last, m.index), await fn(m));
    last = m.index + m[0].length;
  }
  parts.push(text.slice(last));
  return parts.join('');
}

/** The body of an imported Markdown or text file, with its pictures and attachments stored. */
export async function convertMarkdown(body: string, path: string, refs: ReferenceStore): Promise<string> {
  let text = body.replace(/\r\n?/g, '\n');
  text = await replaceAsync(text, EMBED, async (m) => {
    const ref = await refs.picture(m[1].trim(), path);
    return ref ? `![](${ref})` : '';
  });
  text = await replaceAsync(text, IMAGE, async (m) => {
    const alt = m[1];
    const target = m[2].startsWith('<') ? m[2].slice(1, -1) : m[2];
    if (KEEP_AS_IS.test(target)) return m[0];
    if (alt.startsWith(CLIP)) {
      const ref = await refs.attachment(target, path);
      if (ref) return `![${alt}](${ref})`;
      return alt.slice(CLIP.length).trim() || 'file';
    }
    const ref = await refs.picture(target, path);
    return ref ? `![${alt}](${ref})` : '';
  });
  text = text.replace(WIKI_ALIAS, '[[$1]]');
  return text.trim();
}

/** The targets of attached files (images whose alt text starts with 📎) in a Markdown text. */
export function attachmentTargets(text: string): string[] {
  const out: string[] = [];
  IMAGE.lastIndex = 0;
  for (let m = IMAGE.exec(text); m; m = IMAGE.exec(text)) {
    if (!m[1].startsWith(CLIP)) continue;
    const target = m[2].startsWith('<') ? m[2].slice(1, -1) : m[2];
    if (!KEEP_AS_IS.test(target)) out.push(target);
  }
  return out;
}
