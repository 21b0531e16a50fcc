// The search query language and its matching, plus the highlighted snippet.
// Callers pass the notes, the folders and the current time; term matching
// reads the search index where it holds a note (the same answer, sooner).

import { INBOX, type Collection, type Note } from '../../base/lib/records';
import { folderPath, folderSubtree, TEMPLATES } from './folders';
import { stripInlineMarkup } from '../../format/text';
import { HEADING_MARK_SOURCE } from '../../format/titles';
import { isLockedNote, termsMatch } from './searchIndex';

export interface ParsedQuery {
  terms: string[];
  tags: string[];
  collections: string[];
  has: string[];
  modifiedSince?: number;
  createdSince?: number;
}

export const DAY_MS = 86_400_000;

export { isLockedNote, searchText } from './searchIndex';

/**
 * Tokens: an optional `key:` followed by a double-quoted string (quotes kept),
 * or a run of non-blank characters. An unmatched quote is an ordinary character.
 */
export function tokenize(text: string): string[] {
  return String(text ?? '').match(/(?:[^\s"]+:)?"[^"]*"|\S+/gu) ?? [];
}

function stripQuotes(s: string): string {
  let out = s;
  if (out.startsWith('"')) out = out.slice(1);
  if (out.endsWith('"')) out = out.slice(0, -1);
  return out;
}

function localMidnight(now: number): number {
  const d = new Date(now);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** A date word as a time, or undefined when the value is not one. */
export function dateWord(value: string, now: number): number | undefined {
  const v = value.trim().toLowerCase();
  if (v === 'сьогодні' || v === 'today') return localMidnight(now);
  if (v === 'тиждень' || v === 'week') return now - 7 * DAY_MS;
  if (v === 'місяць' || v === 'month') return now - 30 * DAY_MS;
  const m = /^(\d+)(?:\s*(?:днів|дн|д|days|day|d))?$/u.exec(v);
  if (m) return now - Number(m[1]) * DAY_MS;
  return undefined;
}

const COLLECTION_KEYS = new Set(['тека', 'колекція', 'в', 'in']);
const HAS_KEYS = new Set(['є', 'has']);
const TAG_KEYS = new Set(['тег', 'tag']);
const MODIFIED_KEYS = new Set(['змінено', 'modified']);
const CREATED_KEYS = new Set(['створено', 'created']);

export function emptyQuery(): ParsedQuery {
  return { terms: [], tags: [], collections: [], has: [] };
}

export function parseQuery(text: string, now: number): ParsedQuery {
  const q = emptyQuery();
  for (const token of tokenize(text)) {
    if (token.length > 1 && token.startsWith('#')) {
      q.tags.push(token.slice(1).toLowerCase());
      continue;
    }
    const kv = /^([^\s:"]+):([\s\S]*)$/u.exec(token);
    if (kv) {
      const key = kv[1].toLowerCase();
      const value = stripQuotes(kv[2]).trim();
      if (value) {
        if (COLLECTION_KEYS.has(key)) {
          q.collections.push(value.toLowerCase());
          continue;
        }
        if (HAS_KEYS.has(key)) {
          q.has.push(value.toLowerCase());
          continue;
        }
        if (TAG_KEYS.has(key)) {
          q.tags.push((value.startsWith('#') ? value.slice(1) : value).toLowerCase());
          continue;
        }
        if (MODIFIED_KEYS.has(key) || CREATED_KEYS.has(key)) {
          const at = dateWord(value, now);
          if (at !== undefined) {
            if (MODIFIED_KEYS.has(key)) q.modifiedSince = at;
            else q.createdSince = at;
            continue;
          }
        }
      }
    }
    const term = stripQuotes(token).toLowerCase();
    if (term) q.terms.push(term);
  }
  return q;
}

export function isEmptyQuery(q: ParsedQuery): boolean {
  return (
    !q.terms.length &&
    !q.tags.length &&
    !q.collections.length &&
    !q.has.length &&
    q.modifiedSince === undefined &&
    q.createdSince === undefined
  );
}

/** Two queries as one (a smart folder's inside a typed one): lists joined, each date the later one. */
export function combineQueries(a: ParsedQuery, b: ParsedQuery): ParsedQuery {
  const later = (x?: number, y?: number) => (x === undefined ? y : y === undefined ? x : Math.max(x, y));
  const out: ParsedQuery = {
    terms: [...a.terms, ...b.terms],
    tags: [...a.tags, ...b.tags],
    collections: [...a.collections, ...b.collections],
    has: [...a.has, ...b.has],
  };
  const m = later(a.modifiedSince, b.modifiedSince);
  const c = later(a.createdSince, b.createdSince);
  if (m !== undefined) out.modifiedSince = m;
  if (c !== undefined) out.createdSince = c;
  return out;
}

// ---------------------------------------------------------------------------
// Property tests of `has:`

const CHECKLIST = /^[ \t]*[-*+] \[[ xX]\]/mu;
const TABLE_LINE = /^[ \t]*\|.+\|[ \t]*$/mu;
const LINK = /https?:\/\/|\[\[[^\]]+\]\]/iu;
const IMAGE = /!\[[^\]]*\]\([^)]+\)/u;

type HasTest = (note: Note, text: string) => boolean;

const HAS_TESTS: Record<string, HasTest> = {};
function defineHas(words: string[], test: HasTest): void {
  for (const w of words) HAS_TESTS[w] = test;
}
defineHas(['чекліст', 'checklist', 'task'], (_n, text) => CHECKLIST.test(text));
defineHas(['таблиця', 'table'], (_n, text) => TABLE_LINE.test(text));
defineHas(['посилання', 'link'], (_n, text) => LINK.test(text));
defineHas(['картинка', 'image'], (_n, text) => IMAGE.test(text));
defineHas(['закріплена', 'pinned'], (n) => n.pinned === true);
defineHas(['улюблена', 'улюблені', 'fav'], (n) => n.fav === true);
defineHas(['архів', 'archived'], (n) => n.archived === true);

/** Whether a `has:` word holds for a note; a word outside the table never holds. */
export function hasProperty(word: string, note: Note): boolean {
  const test = Object.prototype.hasOwnProperty.call(HAS_TESTS, word) ? HAS_TESTS[word] : undefined;
  if (!test) return false;
  // A locked note's text is an envelope: its content is not examined.
  return test(note, isLockedNote(note) ? '' : note.text ?? '');
}

// ---------------------------------------------------------------------------
// Matching

/** Lower-cased folder-chain names of a note's folder, computed once per folder per evaluation. */
export type FolderNames = (collectionId: string) => string[];

export function folderNamesLookup(cols: readonly Collection[]): FolderNames {
  const cache = new Map<string, string[]>();
  const byId = new Map(cols.map((c) => [c.id, c]));
  const inboxName = (byId.get(INBOX)?.name ?? '').toLowerCase();
  return (id) => {
    let names = cache.get(id);
    if (!names) {
      const chain = id === INBOX || !byId.has(id) ? [] : folderPath(cols, id);
      names = chain.length ? chain.map((c) => c.name.toLowerCase()) : [inboxName];
      cache.set(id, names);
    }
    return names;
  };
}

export function noteHasTag(note: Note, tag: string): boolean {
  return (note.tags ?? []).some((t) => {
    const l = t.toLowerCase();
    return l === tag || l.startsWith(tag + '/');
  });
}

export function matchesQuery(note: Note, q: ParsedQuery, names: FolderNames): boolean {
  if (q.modifiedSince !== undefined && !(note.updated >= q.modifiedSince)) return false;
  if (q.createdSince !== undefined && !(note.created >= q.createdSince)) return false;
  for (const tag of q.tags) if (!noteHasTag(note, tag)) return false;
  if (q.collections.length) {
    const chain = names(note.collectionId);
    for (const frag of q.collections) if (!chain.some((n) => n.includes(frag))) return false;
  }
  for (const word of q.has) if (!hasProperty(word, note)) return false;
  return termsMatch(note, q.terms);
}

/** The test of `searchNotesIn`, built once for many notes. */
export function searchFilter(cols: readonly Collection[], text: string, now: number): { query: ParsedQuery; test: (n: Note) => boolean } {
  const q = parseQuery(text, now);
  const templates = new Set(cols.some((c) => c.id === TEMPLATES) ? folderSubtree(cols, TEMPLATES) : []);
  const names = folderNamesLookup(cols);
  return { query: q, test: (n) => n.deletedAt == null && !n.archived && !templates.has(n.collectionId) && matchesQuery(n, q, names) };
}

/** Notes a query selects outside any view: alive, not archived, not templates. */
export function searchNotesIn(notes: readonly Note[], cols: readonly Collection[], text: string, now: number): Note[] {
  return notes.filter(searchFilter(cols, text, now).test);
}

// ---------------------------------------------------------------------------
// Snippets

export const SNIPPET_WIDTH = 70;

// images, heading marks at a line start, runs of markup characters, task
// boxes and note-link brackets; `#` elsewhere is text (`C#`)
const SNIPPET_MARKUP = String.raw`!\[[^\]]*\]\([^)]*\)|${HEADING_MARK_SOURCE}|[>*\x60~|]+|\[[ xX]\]|\[\[|\]\]`;

/** The note text reduced for a snippet: images, markup runs and task boxes blanked, links unwrapped. */
export function snippetPlain(text: string): string {
  // escaped and encoded characters are the user's text: decoded, never blanked
  return stripInlineMarkup(text, SNIPPET_MARKUP, (m) => (m === '[[' || m === ']]' ? '' : ' '))
    .replace(/\s+/gu, ' ')
    .trim();
}

export function escapeHtml(s: string): string {
  return s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);
}

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * The highlighted extract around the first match, as HTML: every character
 * of the note, matched ones included, is escaped; only the `<mark>` wrappers
 * are markup. Empty without terms or for a locked note.
 */
export function searchSnippet(note: Note, terms: readonly string[], width = SNIPPET_WIDTH): string {
  const useful = terms.filter((t) => t.length > 0);
  if (!useful.length || isLockedNote(note)) return '';
  const plain = snippetPlain(note.text ?? '');
  const lower = plain.toLowerCase();
  let pos = -1;
  for (const t of useful) {
    const at = lower.indexOf(t);
    if (at >= 0 && (pos < 0 || at < pos)) pos = at;
  }
  const start = pos < 0 ? 0 : Math.max(0, pos - Math.floor(width / 2));
  const end = Math.min(plain.length, start + 2 * width);
  const windowText = plain.slice(start, end);
  const re = new RegExp(
    [...useful].sort((a, b) => b.length - a.length).map(escapeRegExp).join('|'),
    'giu',
  );
  let html = '';
  let last = 0;
  for (const m of windowText.matchAll(re)) {
    if (!m[0]) continue;
    const at = m.index ?? 0;
    html += escapeHtml(windowText.slice(last, at)) + '<mark>' + escapeHtml(m[0]) + '</mark>';
    last = at + m[0].length;
  }
  html += escapeHtml(windowText.slice(last));
  return (start > 0 ? '…' : '') + html + (end < plain.length ? '…' : '');
}
