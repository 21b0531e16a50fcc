// Pure tag rules: normalising, counting, the nested tree, inherited colours,
// the rename/merge mapping, and the orderings of the strip, menu and picker.

import type { Collection, Note } from '../../base/lib/records';
import { collator, folderSubtree, TAG_PREFIX, TEMPLATES } from './folders';

/**
 * The stored form of a typed tag: trimmed, one leading `#` dropped, runs of
 * commas and blanks joined into one `-`, outer slashes removed.
 */
export function normaliseTag(text: string): string {
  let s = String(text ?? '').trim();
  if (s.startsWith('#')) s = s.slice(1).trim();
  s = s.replace(/[,\s]+/gu, '-');
  s = s.replace(/^\/+|\/+$/g, '');
  return s;
}

/** The picker's cleaned query: like a tag, but slashes stay as typed. */
export function cleanTagQuery(text: string): string {
  let s = String(text ?? '').trim();
  if (s.startsWith('#')) s = s.slice(1);
  return s.replace(/[,\s]+/gu, '-');
}

export interface TagCount {
  path: string;
  count: number;
}

export function tagCollectionId(path: string): string {
  return TAG_PREFIX + path;
}

export function isTagCollection(c: Collection): boolean {
  return c.id.startsWith(TAG_PREFIX) && c.id.length > TAG_PREFIX.length;
}

export function tagPathOf(c: Collection): string {
  return c.id.slice(TAG_PREFIX.length);
}

/**
 * Every tag with its number of notes: notes in the trash and in the templates
 * subtree do not count (archived ones do); tags that exist only as a tag
 * record are listed with 0. Sorted by path.
 */
export function tagCounts(notes: readonly Note[], cols: readonly Collection[], locale: string): TagCount[] {
  const templates = templateFolders(cols);
  const counts = new Map<string, number>();
  for (const n of notes) countNoteTags(counts, n, templates, 1);
  return tagCountList(counts, cols, locale);
}

/** The folders whose notes never count towards a tag. */
export function templateFolders(cols: readonly Collection[]): Set<string> {
  return new Set(cols.some((c) => c.id === TEMPLATES) ? folderSubtree(cols, TEMPLATES) : []);
}

/**
 * Adds one note's tags to the per-tag note counts (sign 1) or takes them out
 * (sign -1); a tag whose count falls to 0 leaves the map. Returns whether a
 * count changed.
 */
export function countNoteTags(counts: Map<string, number>, n: Note, templates: ReadonlySet<string>, sign: 1 | -1): boolean {
  if (n.deletedAt != null || templates.has(n.collectionId) || !n.tags?.length) return false;
  for (const tag of new Set(n.tags)) {
    const next = (counts.get(tag) ?? 0) + sign;
    if (next > 0) counts.set(tag, next);
    else counts.delete(tag);
  }
  return true;
}

/** The sorted list from per-tag note counts, with the tags that exist only as a record at 0. */
export function tagCountList(counts: ReadonlyMap<string, number>, cols: readonly Collection[], locale: string): TagCount[] {
  const all = new Map(counts);
  for (const c of cols) if (isTagCollection(c) && !all.has(tagPathOf(c))) all.set(tagPathOf(c), 0);
  const cmp = collator(locale);
  return [...all].map(([path, count]) => ({ path, count })).sort((a, b) => cmp.compare(a.path, b.path) || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

export interface TagNode {
  name: string;
  path: string;
  count: number;
  children: TagNode[];
}

const ukCollator = new Intl.Collator('uk-UA', { sensitivity: 'base', numeric: true });

/** Nests the tags by `/`; a node counts every tag at or below it. */
export function tagTree(counts: readonly TagCount[]): TagNode[] {
  const root: TagNode[] = [];
  const byPath = new Map<string, TagNode>();
  for (const { path, count } of counts) {
    const parts = path.split('/').filter(Boolean);
    let level = root;
    let sofar = '';
    for (const part of parts) {
      sofar = sofar ? sofar + '/' + part : part;
      let node = byPath.get(sofar);
      if (!node) {
        node = { name: part, path: sofar, count: 0, children: [] };
        byPath.set(sofar, node);
        level.push(node);
      }
      node.count += count;
      level = node.children;
    }
  }
  const sort = (nodes: TagNode[]) => {
    nodes.sort((a, b) => ukCollator.compare(a.name, b.name));
    nodes.forEach((n) => sort(n.children));
  };
  sort(root);
  return root;
}

/** The tree flattened in display order, with each node's depth. */
export function flattenTagTree(nodes: readonly TagNode[], depth = 0, out: { node: TagNode; depth: number }[] = []) {
  for (const node of nodes) {
    out.push({ node, depth });
    flattenTagTree(node.children, depth + 1, out);
  }
  return out;
}

/** The parent path of a tag (cut at the last `/`), or empty at the top. */
export function parentTag(path: string): string {
  const i = path.lastIndexOf('/');
  return i > 0 ? path.slice(0, i) : '';
}

/** The colour of the nearest ancestor-or-self tag record that has one, else empty. */
export function tagColour(cols: readonly Collection[], path: string): string {
  const byId = new Map(cols.map((c) => [c.id, c]));
  for (let p = path; p; p = parentTag(p)) {
    const c = byId.get(tagCollectionId(p));
    if (c && c.color) return c.color;
  }
  return '';
}

/** Whether `tag` is `path` itself or lies below it. */
export function isAtOrBelow(tag: string, path: string): boolean {
  return tag === path || tag.startsWith(path + '/');
}

/** The rename mapping: `old` and everything below it move under `next`. */
export function mapTag(tag: string, old: string, next: string): string {
  if (tag === old) return next;
  if (tag.startsWith(old + '/')) return next + tag.slice(old.length);
  return tag;
}

/** Keeps the first of each repeated value. */
export function uniq(list: readonly string[]): string[] {
  return [...new Set(list)];
}

export function renameTags(tags: readonly string[], old: string, next: string): string[] {
  return uniq(tags.map((t) => mapTag(t, old, next)));
}

export function removeTags(tags: readonly string[], path: string): string[] {
  return tags.filter((t) => !isAtOrBelow(t, path));
}

/** Adds the tag if absent, removes it if present. */
export function toggleTag(tags: readonly string[], tag: string): string[] {
  return tags.includes(tag) ? tags.filter((t) => t !== tag) : [...tags, tag];
}

/** Pinned tags as stored: a JSON array; anything else (or non-strings inside) is dropped. */
export function parsePinnedTags(raw: string | null | undefined): string[] {
  if (raw == null || raw === '') return [];
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(v)) return [];
  return uniq(v.filter((x): x is string => typeof x === 'string' && x !== ''));
}

/**
 * The tag strip's suggestion chips: the pinned tags that still exist, or the
 * six most used tags when nothing is pinned; never those already filtered.
 */
export function stripTags(counts: readonly TagCount[], pinned: readonly string[], filter: readonly string[]): TagCount[] {
  const byPath = new Map(counts.map((c) => [c.path, c]));
  const inFilter = new Set(filter);
  if (pinned.length) {
    return pinned.filter((p) => byPath.has(p) && !inFilter.has(p)).map((p) => byPath.get(p)!);
  }
  return [...counts]
    .sort((a, b) => b.count - a.count || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0))
    .slice(0, 6)
    .filter((c) => !inFilter.has(c.path));
}

/** The strip menu's order: filtered tags first, then pinned, then by path; narrowed by a search. */
export function tagMenuOrder(
  counts: readonly TagCount[],
  pinned: readonly string[],
  filter: readonly string[],
  query: string,
  locale: string,
): TagCount[] {
  const q = query.trim().replace(/^#/, '').toLowerCase();
  const rank = (p: string) => (filter.includes(p) ? 0 : pinned.includes(p) ? 1 : 2);
  const cmp = collator(locale);
  return counts
    .filter((c) => !q || c.path.toLowerCase().includes(q))
    .sort((a, b) => rank(a.path) - rank(b.path) || cmp.compare(a.path, b.path));
}

/** The note tag picker's rows: the note's own tags first, then by count, then by path. */
export function pickerRows(counts: readonly TagCount[], noteTags: readonly string[], rawQuery: string): TagCount[] {
  const q = cleanTagQuery(rawQuery).toLowerCase();
  // The tag whose whole name was typed comes first, so Enter picks it and not
  // a busier tag that merely contains it (`work/reports` for "work").
  const exact = q ? normaliseTag(q).toLowerCase() : '';
  const isExact = (c: TagCount) => exact !== '' && c.path.toLowerCase() === exact;
  const own = new Set(noteTags);
  const all = new Map(counts.map((c) => [c.path, c]));
  // A tag on the note that is otherwise uncounted (the note is in the trash) still shows.
  for (const t of noteTags) if (!all.has(t)) all.set(t, { path: t, count: 0 });
  return [...all.values()]
    .filter((c) => !q || c.path.toLowerCase().includes(q))
    .sort(
      (a, b) =>
        Number(isExact(b)) - Number(isExact(a)) ||
        Number(own.has(b.path)) - Number(own.has(a.path)) ||
        b.count - a.count ||
        (a.path < b.path ? -1 : a.path > b.path ? 1 : 0),
    );
}

/** The "Create the tag" row appears when the query names a tag that does not exist yet. */
export function pickerCreates(counts: readonly TagCount[], noteTags: readonly string[], rawQuery: string): string {
  const clean = normaliseTag(cleanTagQuery(rawQuery));
  if (!clean) return '';
  const lower = clean.toLowerCase();
  if (counts.some((c) => c.path.toLowerCase() === lower) || noteTags.some((t) => t.toLowerCase() === lower)) return '';
  return clean;
}

/** The tag manager's search: path substring after trimming and one leading `#`. */
export function managerFilter(query: string): (path: string) => boolean {
  const q = query.trim().replace(/^#/, '').toLowerCase();
  return (path) => !q || path.toLowerCase().includes(q);
}
