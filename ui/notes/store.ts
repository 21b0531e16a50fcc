// The note store: the only way notes change while the application runs. Each
// operation describes its change and hands it to `apply` (apply.ts), which
// changes the state at once; persistence, the change events and sync observe
// it there.
//
// Notes in the state are treated as values: a change puts a new object in
// place of the old one, so views that compare notes by identity re-render.
// Hold ids, not note objects, across an await; look notes up with `noteById`.
import { effect, signal } from '@preact/signals';
import { state } from '../base/state';
import { emit, on } from '../base/bus';
import { appNow, deviceNow } from '../base/clock';
import { t } from '../base/i18n';
import { notify } from '../base/notices';
import { prefs, writePref } from '../base/prefs';
import { definePoint } from '../base/points';
import { baseTitle, displayTitle } from '../format';
import { plainCopy, isDangerousKey } from './lib/plain';
import { INBOX, newNote, type Note } from '../base/lib/records';
import { DAY_MS, PURGE_DAYS, trashExpired, type TrashPeriod } from './lib/trash';
import * as sel from './lib/selection';
import { markStartupPurgeDone, scheduleSave, startupPurgeDeferred, trashDeletionAllowed } from './database';
import { apply, observeChanges, type Change, type NoteAction } from './apply';
import { collectionById, noteById } from './noteIndex';

export { noteById, collectionById } from './noteIndex';
export { apply, observeChanges, type Change, type NoteAction, type Origin } from './apply';
export { setLiveTextTaker, takeLiveText } from './liveText';
export { trashExpired } from './lib/trash';

// ---------------------------------------------------------------------------
// Hooks

/**
 * Called with a note before a change of its text is applied. Sync contributes
 * one that makes sure the note's merge document exists and holds the current
 * text, so that the next save records the change as an edit of the old text.
 */
export const beforeTextChange = definePoint<(note: Note) => void>('before text change');

/** Own keys of a caller's patch, without any that could rewrite a prototype. */
function patchKeys(patch: object): string[] {
  return Object.keys(patch).filter((k) => !isDangerousKey(k));
}

function oneLine(title: string): string {
  return title.replace(/\r\n|\r|\n/g, ' ');
}

// ---------------------------------------------------------------------------
// Create, update, duplicate, move

/** The folder a new note goes into: the folder the list shows, else the no-folder folder. */
function defaultCollection(): string {
  const view = state.view.peek();
  if (view.kind === 'folder' && collectionById(view.id)) return view.id;
  return INBOX;
}

/**
 * Creates a note (fields overridable, the id included) at the front of the
 * list, saves it at once and raises `note:created`. An override id that is
 * already in use returns that note unchanged instead of overwriting it.
 */
export function createNote(overrides: Partial<Note> = {}): Note {
  if (typeof overrides.id === 'string') {
    const existing = noteById(overrides.id);
    if (existing) return existing;
  }
  const note = newNote({ created: appNow(), collectionId: defaultCollection() });
  const copy = plainCopy(overrides) as Record<string, unknown>;
  for (const key of patchKeys(copy)) (note as unknown as Record<string, unknown>)[key] = copy[key];
  if (typeof note.title === 'string') note.title = oneLine(note.title);
  if (!note.meta || typeof note.meta !== 'object') note.meta = {};
  void apply({ origin: 'local', action: 'create', notes: [note] });
  return note;
}

/**
 * "New note from the selection": a note holding the given Markdown, trimmed,
 * opened at once. Nothing happens for blank text.
 */
export function createNoteFromText(markdown: string): Note | undefined {
  const text = markdown.trim();
  if (!text) return undefined;
  const note = createNote({ text });
  openNote(note.id);
  notify(t('Створено нову нотатку'));
  return note;
}

/**
 * Applies a partial record to a note and stamps `updated` with the app clock.
 * Every call counts as a change; the save follows 300 ms after the last one,
 * or at once with `saveNow` (a change that must be on disk before what
 * follows it, such as a reminder marked fired before it is shown). Resolves
 * when that save has finished (a failure goes to the banner).
 */
export function updateNote(id: string, patch: Partial<Note>, opts: { saveNow?: boolean } = {}): Promise<void> {
  const note = noteById(id);
  if (!note) return Promise.resolve();
  if ('text' in patch)
    for (const prepare of beforeTextChange.peek()) {
      try {
        prepare(note);
      } catch (err) {
        console.error('text state preparation failed', err);
      }
    }
  const next = { ...note } as Record<string, unknown>;
  for (const key of patchKeys(patch)) {
    if (key === 'id') continue;
    next[key] = (patch as Record<string, unknown>)[key];
  }
  const out = next as unknown as Note;
  if (typeof out.title === 'string') out.title = oneLine(out.title);
  out.updated = appNow();
  return apply({ origin: 'local', action: 'edit', notes: [out], saveLater: !opts.saveNow });
}

/**
 * Applies partial records to several notes as one change, each stamped with
 * the app clock and raising `note:updated`, written at once: a rearrangement
 * that touches many notes (a board's renumbering) is stored whole or not at
 * all. Unknown ids are skipped.
 */
export function updateNotes(patches: readonly { id: string; patch: Partial<Note> }[]): void {
  const now = appNow();
  const changed = new Map<string, Note>();
  for (const { id, patch } of patches) {
    const note = changed.get(id) ?? noteById(id);
    if (!note) continue;
    if ('text' in patch)
      for (const prepare of beforeTextChange.peek()) {
        try {
          prepare(note);
        } catch (err) {
          console.error('text state preparation failed', err);
        }
      }
    const next = { ...note } as Record<string, unknown>;
    for (const key of patchKeys(patch)) if (key !== 'id') next[key] = (patch as Record<string, unknown>)[key];
    const out = next as unknown as Note;
    if (typeof out.title === 'string') out.title = oneLine(out.title);
    out.updated = now;
    changed.set(id, out);
  }
  if (changed.size) void apply({ origin: 'local', action: 'edit', notes: [...changed.values()] });
}

/**
 * The open editor holds typing for a note that it has not handed over yet:
 * the note's save is (re)scheduled, and when it fires the editor's text is
 * taken in first (see liveText.ts). Nothing changes in the state until then.
 */
export function noteTyped(id: string): void {
  const note = noteById(id);
  if (note) void scheduleSave(note);
}

export function togglePinned(id: string): void {
  const n = noteById(id);
  if (n) updateNote(id, { pinned: !n.pinned });
}

export function toggleFavourite(id: string): void {
  const n = noteById(id);
  if (n) updateNote(id, { fav: !n.fav });
}

export function toggleArchived(id: string): void {
  const n = noteById(id);
  if (n) updateNote(id, { archived: !n.archived });
}

/**
 * A copy titled "{title} (копія)" with the text, source, tags, folder and
 * language of the source and a deep copy of its module data. A share link and
 * an already shown reminder belong to the original and are not copied.
 */
export function duplicateNote(id: string): Note | undefined {
  const src = noteById(id);
  if (!src) return undefined;
  const meta = plainCopy(src.meta ?? {});
  delete meta.share;
  if (meta.remind && typeof meta.remind === 'object' && (meta.remind as { fired?: unknown }).fired) delete meta.remind;
  return createNote({
    title: src.title ? t('{title} (копія)', { title: src.title }) : '',
    text: src.text,
    source: src.source,
    tags: [...src.tags],
    collectionId: src.collectionId,
    lang: src.lang,
    meta,
  });
}

/** Moves a note to a folder and saves at once; raises no event. */
export function moveNote(id: string, collectionId: string): void {
  const note = noteById(id);
  if (!note) return;
  const next: Note = { ...note, collectionId, updated: appNow() };
  void apply({ origin: 'local', action: 'move', notes: [next] });
}

// ---------------------------------------------------------------------------
// Open list, open, select, close

/** Removes a note from the open list; when it was the open note, opens its neighbour or closes. */
function leaveOpenList(id: string): void {
  const tabs = state.tabs.peek();
  const at = tabs.indexOf(id);
  if (at >= 0) state.tabs.value = tabs.filter((x) => x !== id);
  if (state.selectedId.peek() !== id) return;
  const nextId = at >= 0 ? (tabs[at + 1] ?? tabs[at - 1]) : undefined;
  if (nextId && noteById(nextId)) openNote(nextId);
  else closeNote();
}

export function openNote(id: string): void {
  if (!noteById(id)) return;
  const tool = state.tool.peek();
  if (state.phone.peek() && tool) state.backTool.value = tool;
  state.tool.value = null;
  state.selectedId.value = id;
  state.pane.value = 'editor';
  state.preview.value = false;
  if (!state.tabs.peek().includes(id)) state.tabs.value = [...state.tabs.peek(), id];
  emit('note:opened', noteById(id));
}

/** Shows a note beside another view (the diary); on a phone the same as opening it. */
export function selectNote(id: string): void {
  if (!noteById(id)) return;
  if (state.phone.peek()) {
    openNote(id);
    return;
  }
  state.selectedId.value = id;
  state.preview.value = false;
  emit('note:opened', noteById(id));
}

export function closeNote(): void {
  state.selectedId.value = null;
  state.pane.value = 'list';
  state.details.value = false;
  const back = state.backTool.peek();
  if (back) {
    state.tool.value = back;
    state.backTool.value = null;
  }
}

// ---------------------------------------------------------------------------
// Trash, restore, delete for ever

function trashed(note: Note): Note {
  // deletedAt is the device's own time (the trash age is local); updated uses
  // the app clock like every other change, so sync compares like with like.
  return { ...note, deletedAt: deviceNow(), updated: appNow() };
}

/** Moves a note to the trash; with `collectionId`, into that folder on the way (its folder is being deleted). */
export function trashNote(id: string, collectionId?: string): void {
  const note = noteById(id);
  if (!note || note.deletedAt !== null) return;
  const next = trashed(note);
  if (collectionId !== undefined) next.collectionId = collectionId;
  void apply({ origin: 'local', action: 'trash', notes: [next] });
  leaveOpenList(id);
}

function restored(note: Note): Note {
  const collectionId = collectionById(note.collectionId) ? note.collectionId : INBOX;
  return { ...note, deletedAt: null, updated: appNow(), collectionId };
}

export function restoreNote(id: string): void {
  const note = noteById(id);
  if (!note || note.deletedAt === null) return;
  void apply({ origin: 'local', action: 'restore', notes: [restored(note)] });
  if (state.selectedId.peek() === id) closeNote();
}

/**
 * Deletes notes for ever: out of the state, out of the database together with
 * their tombstones in one transaction, `note:deleted` for each.
 */
export function deleteNotesForever(ids: readonly string[]): Promise<void> {
  const present = ids.filter((id) => noteById(id));
  if (!present.length) return Promise.resolve();
  const write = apply({ origin: 'local', removedNotes: present });
  for (const id of present) leaveOpenList(id);
  return write;
}

export function deleteNoteForever(id: string): Promise<void> {
  return deleteNotesForever([id]);
}

export function emptyTrash(): Promise<void> {
  return deleteNotesForever(state.notes.peek().filter((n) => n.deletedAt !== null).map((n) => n.id));
}

// ---------------------------------------------------------------------------
// Find by title

/** The first live note whose title (own or derived) equals the text, ignoring case. */
export function findNoteByTitle(text: string): Note | undefined {
  const want = text.trim().toLowerCase();
  if (!want) return undefined;
  const opts = { translate: (s: string) => t(s) };
  for (const n of state.notes.peek()) {
    if (n.deletedAt !== null) continue;
    if (baseTitle(n, opts).toLowerCase() === want) return n;
    if (displayTitle(n, opts).toLowerCase() === want) return n;
  }
  return undefined;
}

// ---------------------------------------------------------------------------
// Automatic trash emptying

export const TRASH_CHECK_FIRST_MS = 20_000;
export const TRASH_CHECK_EVERY_MS = 3_600_000;

/**
 * One run of the trash check: nothing until the state is ready or while sync
 * has not caught up; otherwise finishes a start-up purge that had to wait, and
 * deletes notes older than the chosen period.
 */
export async function runTrashCheck(now = deviceNow()): Promise<void> {
  if (!state.ready.peek() || !trashDeletionAllowed()) return;
  const ids = new Set<string>();
  if (startupPurgeDeferred()) {
    for (const id of trashExpired(state.notes.peek(), PURGE_DAYS, now)) ids.add(id);
    markStartupPurgeDone();
  }
  for (const id of trashExpired(state.notes.peek(), prefs.trashDays(), now)) ids.add(id);
  await deleteNotesForever([...ids]);
}

let firstCheck: ReturnType<typeof setTimeout> | null = null;
let hourly: ReturnType<typeof setInterval> | null = null;

export function startTrashTimer(): void {
  if (firstCheck !== null || hourly !== null) return;
  firstCheck = setTimeout(() => void runTrashCheck(), TRASH_CHECK_FIRST_MS);
  hourly = setInterval(() => void runTrashCheck(), TRASH_CHECK_EVERY_MS);
}

export function stopTrashTimer(): void {
  if (firstCheck !== null) clearTimeout(firstCheck);
  if (hourly !== null) clearInterval(hourly);
  firstCheck = hourly = null;
}

/** Told the name of a synchronised setting changed here (settings sync marks it for sending). */
export const settingChanged = definePoint<(name: string) => void>('setting changed');

/** How many notes in the trash are older than a period (0 for "never"). */
export function trashedOlderThan(days: TrashPeriod, now = deviceNow()): number {
  return days > 0 ? state.notes.peek().filter((n) => n.deletedAt !== null && n.deletedAt < now - days * DAY_MS).length : 0;
}

/** Stores the trash period and deletes what is older at once; the command asks first. */
export async function setTrashPeriod(days: TrashPeriod): Promise<void> {
  writePref('tavlet.trashDays', String(days));
  try {
    for (const mark of settingChanged.peek()) mark('trashDays');
  } catch (err) {
    console.error('setting change hook failed', err);
  }
  await runTrashCheck();
}

// ---------------------------------------------------------------------------
// Multi-selection and bulk actions

export const selection = signal<sel.Selection>(sel.NO_SELECTION);

/**
 * The store's watchers, started by the frame with its other services (and by
 * each test's page): the trash check once the notes are loaded, and the end
 * of selection mode when the list shows something else (another view or
 * folder, another search text, a different number of tag filters). Returns
 * the undo.
 */
export function startNoteStore(): () => void {
  const offReady = on('app:ready', startTrashTimer);
  if (state.ready.peek() && !state.loadFailed.peek()) startTrashTimer();
  let listKey: string | null = null;
  const offList = effect(() => {
    const key = JSON.stringify([state.view.value, state.query.value, state.tags.value.length]);
    if (listKey !== null && key !== listKey) clearSelection();
    listKey = key;
  });
  return () => {
    offReady();
    offList();
    stopTrashTimer();
  };
}

export function enterSelection(first?: string | null): void {
  selection.value = sel.enter(first);
}

export function clearSelection(): void {
  if (selection.peek().on) selection.value = sel.NO_SELECTION;
}

/** Ctrl-click, or a plain click while selecting; `shown` is the list's ids in order. */
export function toggleSelected(id: string, shown: readonly string[]): void {
  selection.value = sel.toggle(selection.peek(), id, state.selectedId.peek(), shown);
}

/** Shift-click. */
export function selectRange(id: string, shown: readonly string[]): void {
  selection.value = sel.range(selection.peek(), id, state.selectedId.peek(), shown);
}

export function selectAll(shown: readonly string[]): void {
  selection.value = sel.selectAll(selection.peek(), shown);
}

/**
 * Applies a change to many notes as one change (one array copy, one
 * transaction), raising the action's event for each. `change` returns null to
 * skip a note.
 */
function changeMany(ids: readonly string[], change: (n: Note) => Note | null, action: NoteAction): Note[] {
  const changed: Note[] = [];
  for (const id of ids) {
    const n = noteById(id);
    if (!n) continue;
    const next = change(n);
    if (next) changed.push(next);
  }
  if (!changed.length) return changed;
  void apply({ origin: 'local', action, notes: changed });
  return changed;
}

function finishBulk(message: string, count: number): void {
  selection.value = sel.NO_SELECTION;
  notify(t(message, { n: count }));
}

export function bulkMove(collectionId: string): void {
  const ids = selection.peek().ids;
  changeMany(ids, (n) => ({ ...n, collectionId, updated: appNow() }), 'move');
  finishBulk('Переміщено нотаток: {n}', ids.length);
}

/** Appends a tag to each selected note that lacks it. Returns false when the tag is empty. */
export function bulkTag(text: string): boolean {
  const tag = sel.bulkTagName(text);
  if (!tag) return false;
  const ids = selection.peek().ids;
  changeMany(ids, (n) => (n.tags.includes(tag) ? null : { ...n, tags: [...n.tags, tag], updated: appNow() }), 'edit');
  selection.value = sel.NO_SELECTION;
  notify(t('Тег «{tag}» додано до нотаток: {n}', { tag, n: ids.length }));
  return true;
}

export function bulkArchive(archived: boolean): void {
  const ids = selection.peek().ids;
  changeMany(ids, (n) => ({ ...n, archived, updated: appNow() }), 'edit');
  finishBulk(archived ? 'В архіві нотаток: {n}' : 'Повернуто з архіву: {n}', ids.length);
}

export function bulkTrash(): void {
  const ids = selection.peek().ids;
  changeMany(ids, (n) => (n.deletedAt === null ? trashed(n) : null), 'trash');
  for (const id of ids) leaveOpenList(id);
  finishBulk('У кошику нотаток: {n}', ids.length);
}

export function bulkRestore(): void {
  const ids = selection.peek().ids;
  const open = state.selectedId.peek();
  changeMany(ids, (n) => (n.deletedAt !== null ? restored(n) : null), 'restore');
  if (open && ids.includes(open)) closeNote();
  finishBulk('Відновлено нотаток: {n}', ids.length);
}

/** Deletes the given selected notes for ever and ends selection mode; the command asks first. */
export function bulkDeleteForever(ids: readonly string[]): Promise<void> {
  const write = deleteNotesForever(ids);
  finishBulk('Видалено нотаток: {n}', ids.length);
  return write;
}
