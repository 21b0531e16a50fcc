// Tag operations over the application state: tags live on the notes; a
// `tag:` collection under `__tags` gives a tag a colour or creates it ahead.
import { computed } from '@preact/signals';
import { state } from '../base/state';
import { locale, t } from '../base/i18n';
import { writeJsonPref } from '../base/prefs';
import { collectionById, netChange, noteById, notesDelta } from './noteIndex';
import { updateNote } from './store';
import { commitCollections, ensureCollection, removeCollections } from './folders';
import { isHexColour, TAGS_ROOT } from './lib/folders';
import type { Collection, Note } from '../base/lib/records';
import * as lib from './lib/tags';

export { normaliseTag } from './lib/tags';

export const PINNED_TAGS_KEY = 'tavlet.pinnedTags';

interface TagMemo {
  notes: readonly Note[];
  cols: readonly Collection[];
  templates: Set<string>;
  counts: Map<string, number>;
  list: lib.TagCount[];
}
let tagMemo: TagMemo | null = null;

/**
 * Every tag with its count. After a change of a few notes only their tags are
 * counted again; an edit that leaves the tags alone keeps the same list.
 */
export const tagCountList = computed((): lib.TagCount[] => {
  const notes = state.notes.value;
  const cols = state.collections.value;
  const m = tagMemo;
  if (m && m.cols === cols) {
    const delta = notesDelta(m.notes, notes);
    if (delta) {
      const { removed, added } = netChange(delta);
      const before = new Map<string, number>();
      const touched = (n: Note) => {
        for (const tag of n.tags ?? []) if (!before.has(tag)) before.set(tag, m.counts.get(tag) ?? 0);
      };
      for (const n of removed) touched(n);
      for (const n of added) touched(n);
      for (const n of removed) lib.countNoteTags(m.counts, n, m.templates, -1);
      for (const n of added) lib.countNoteTags(m.counts, n, m.templates, 1);
      let changed = false;
      for (const [tag, count] of before) if ((m.counts.get(tag) ?? 0) !== count) changed = true;
      tagMemo = { ...m, notes, list: changed ? lib.tagCountList(m.counts, cols, locale) : m.list };
      return tagMemo.list;
    }
  }
  const templates = lib.templateFolders(cols);
  const counts = new Map<string, number>();
  for (const n of notes) lib.countNoteTags(counts, n, templates, 1);
  tagMemo = { notes, cols, templates, counts, list: lib.tagCountList(counts, cols, locale) };
  return tagMemo.list;
});
export const tagTreeNodes = computed(() => lib.tagTree(tagCountList.value));

export function tagCounts(): lib.TagCount[] {
  return tagCountList.value;
}

export function tagTree(counts: readonly lib.TagCount[] = tagCountList.value): lib.TagNode[] {
  return lib.tagTree(counts);
}

function ensureTagsRoot(): void {
  ensureCollection(TAGS_ROOT, t('Теги'), null);
}

/** Creates a tag ahead (its `tag:` record); returns the normalised path, or empty. */
export function ensureTag(text: string): string {
  const path = lib.normaliseTag(text);
  if (!path) return '';
  ensureTagsRoot();
  ensureCollection(lib.tagCollectionId(path), path, TAGS_ROOT);
  return path;
}

export function tagColour(path: string): string {
  return lib.tagColour(state.collections.value, path);
}

/** Sets (or with '' clears) a tag's own colour. */
export function setTagColour(path: string, colour: string): boolean {
  if (colour !== '' && !isHexColour(colour)) return false;
  const p = ensureTag(path);
  if (!p) return false;
  const c = collectionById(lib.tagCollectionId(p))!;
  const next: Collection = { ...c };
  if (colour) next.color = colour;
  else delete next.color;
  void commitCollections([next]);
  return true;
}

/** Adds the tag to the note, or removes it when the note has it. */
export function toggleNoteTag(noteId: string, text: string): void {
  const tag = lib.normaliseTag(text);
  const note = noteById(noteId);
  if (!tag || !note) return;
  updateNote(noteId, { tags: lib.toggleTag(note.tags, tag) });
}

function storePinned(list: string[]): void {
  state.pinnedTags.value = list;
  writeJsonPref(PINNED_TAGS_KEY, list);
}

export function togglePinnedTag(path: string): void {
  if (!path) return;
  storePinned(lib.toggleTag(state.pinnedTags.peek(), path));
}

/**
 * Renames a tag and everything nested under it on every note (trashed ones
 * too); when the new name exists already the two merge. Returns the number of
 * notes changed.
 */
export function renameTag(oldPath: string, newText: string): number {
  const next = lib.normaliseTag(newText);
  if (!next || !oldPath || next === oldPath) return 0;
  let changed = 0;
  for (const n of state.notes.peek()) {
    if (!n.tags.some((tag) => lib.isAtOrBelow(tag, oldPath))) continue;
    updateNote(n.id, { tags: lib.renameTags(n.tags, oldPath, next) });
    changed++;
  }
  const records = state.collections.peek().filter((c) => lib.isTagCollection(c) && lib.isAtOrBelow(lib.tagPathOf(c), oldPath));
  if (records.length) {
    void removeCollections(records.map((c) => c.id));
    ensureTagsRoot();
    for (const rec of records) {
      const mapped = lib.mapTag(lib.tagPathOf(rec), oldPath, next);
      const target = ensureCollection(lib.tagCollectionId(mapped), mapped, TAGS_ROOT);
      const live = collectionById(target.id) ?? target;
      if (rec.color && !live.color) void commitCollections([{ ...live, color: rec.color }]);
    }
  }
  const filter = state.tags.peek();
  if (filter.some((x) => lib.isAtOrBelow(x, oldPath))) state.tags.value = lib.renameTags(filter, oldPath, next);
  const pinned = state.pinnedTags.peek();
  if (pinned.some((x) => lib.isAtOrBelow(x, oldPath))) storePinned(lib.renameTags(pinned, oldPath, next));
  return changed;
}

/** Removes a tag and its nested tags from every note; returns the number of notes changed. */
export function removeTag(path: string): number {
  if (!path) return 0;
  let changed = 0;
  for (const n of state.notes.peek()) {
    if (!n.tags.some((tag) => lib.isAtOrBelow(tag, path))) continue;
    updateNote(n.id, { tags: lib.removeTags(n.tags, path) });
    changed++;
  }
  const records = state.collections.peek().filter((c) => lib.isTagCollection(c) && lib.isAtOrBelow(lib.tagPathOf(c), path));
  void removeCollections(records.map((c) => c.id));
  const filter = state.tags.peek();
  if (filter.some((x) => lib.isAtOrBelow(x, path))) state.tags.value = lib.removeTags(filter, path);
  const pinned = state.pinnedTags.peek();
  if (pinned.some((x) => lib.isAtOrBelow(x, path))) storePinned(lib.removeTags(pinned, path));
  return changed;
}

// ---------------------------------------------------------------------------
// The list's tag filter

/** Adds a tag to the list's filter; from Favourites, Archive or Trash the list switches to All notes. */
export function addTagFilter(path: string): void {
  if (!path) return;
  const v = state.view.peek().kind;
  if (v === 'fav' || v === 'archive' || v === 'trash') state.view.value = { kind: 'all' };
  if (!state.tags.peek().includes(path)) state.tags.value = [...state.tags.peek(), path];
}

export function removeTagFilter(path: string): void {
  state.tags.value = state.tags.peek().filter((x) => x !== path);
}

export function toggleTagFilter(path: string): void {
  if (state.tags.peek().includes(path)) removeTagFilter(path);
  else addTagFilter(path);
}

/** "Show notes with this tag": All notes, that one tag, no query. */
export function showTag(path: string): void {
  state.view.value = { kind: 'all' };
  state.query.value = '';
  state.subFilter.value = null;
  state.tags.value = [path];
  state.pane.value = 'list';
}
