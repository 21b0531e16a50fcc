// Pure rules of the folder tree: order, paths, subtrees, moves, deletions,
// counts, colours and icon values. Everything here takes the collections (and
// notes) as arguments and returns plain results or plans; applying a plan to
// the state and the database is the job of ../folders.ts.

import { INBOX, type Collection, type Note } from '../../base/lib/records';

export const TEMPLATES = 'templates';
export const TAGS_ROOT = '__tags';
export const DGROUPS_ROOT = '__dgroups';
export const DIARY_ROOT = 'diary-root';
/** The diary folder's stored name; compared as data, never translated. */
export const DIARY_NAME = 'Щоденник';
export const TAG_PREFIX = 'tag:';

const SPECIAL = new Set([INBOX, TEMPLATES, TAGS_ROOT, DGROUPS_ROOT]);

/** Special collections keep their name and place and are never deleted. */
export function isSpecial(id: string): boolean {
  return SPECIAL.has(id);
}

export function isSmart(c: Collection | undefined | null): boolean {
  return !!c && typeof c.smart === 'string' && c.smart.trim() !== '';
}

/** Collections that hold no notes and never show as folders (tags, calendar groups). */
export function isHiddenRecord(c: Collection): boolean {
  return (
    c.id === TAGS_ROOT ||
    c.id === DGROUPS_ROOT ||
    c.id.startsWith(TAG_PREFIX) ||
    c.parentId === TAGS_ROOT ||
    c.parentId === DGROUPS_ROOT
  );
}

export interface TreeOptions {
  /** Interface locale for name comparison (`uk-UA` or `en-GB`). */
  locale: string;
  templatesOn?: boolean;
  diaryOn?: boolean;
  /** The sidebars also leave out `inbox`. */
  sidebar?: boolean;
}

const collators = new Map<string, Intl.Collator>();
export function collator(locale: string): Intl.Collator {
  let c = collators.get(locale);
  if (!c) {
    c = new Intl.Collator(locale, { sensitivity: 'base', numeric: true });
    collators.set(locale, c);
  }
  return c;
}

/** Sibling order: explicit `order` first (ascending), then by name. */
export function compareSiblings(a: Collection, b: Collection, locale: string): number {
  const ao = typeof a.order === 'number' && Number.isFinite(a.order) ? a.order : Infinity;
  const bo = typeof b.order === 'number' && Number.isFinite(b.order) ? b.order : Infinity;
  if (ao !== bo) return ao < bo ? -1 : 1;
  return collator(locale).compare(a.name, b.name);
}

function shownAtRoot(c: Collection, opts: TreeOptions): boolean {
  if (c.id === TAGS_ROOT || c.id === DGROUPS_ROOT) return false;
  if (c.id === TEMPLATES && !opts.templatesOn) return false;
  if (opts.diaryOn && c.name === DIARY_NAME) return false;
  if (opts.sidebar && c.id === INBOX) return false;
  return true;
}

/** The children of a parent as the tree shows them, sorted. */
export function childFolders(cols: readonly Collection[], parentId: string | null, opts: TreeOptions): Collection[] {
  const out = cols.filter((c) => (c.parentId ?? null) === parentId && (parentId !== null || shownAtRoot(c, opts)));
  return out.sort((a, b) => compareSiblings(a, b, opts.locale));
}

/** Parent id → children, built once for the walks below. */
export function childrenIndex(cols: readonly Collection[]): Map<string | null, Collection[]> {
  const idx = new Map<string | null, Collection[]>();
  for (const c of cols) {
    const key = c.parentId ?? null;
    const list = idx.get(key);
    if (list) list.push(c);
    else idx.set(key, [c]);
  }
  return idx;
}

/** The id and every descendant id, breadth-first, each once even if the links loop. */
export function folderSubtree(
  cols: readonly Collection[],
  id: string,
  index: Map<string | null, Collection[]> = childrenIndex(cols),
): string[] {
  if (!cols.some((c) => c.id === id)) return [];
  const seen = new Set<string>([id]);
  const out = [id];
  for (let i = 0; i < out.length; i++) {
    for (const child of index.get(out[i]) ?? []) {
      if (!seen.has(child.id)) {
        seen.add(child.id);
        out.push(child.id);
      }
    }
  }
  return out;
}

/** The chain from the root down to the collection; a repeated id ends the walk. */
export function folderPath(cols: readonly Collection[], id: string | null | undefined): Collection[] {
  const byId = new Map(cols.map((c) => [c.id, c]));
  const chain: Collection[] = [];
  const seen = new Set<string>();
  let cur = id ? byId.get(id) : undefined;
  while (cur && !seen.has(cur.id)) {
    seen.add(cur.id);
    chain.unshift(cur);
    cur = cur.parentId ? byId.get(cur.parentId) : undefined;
  }
  return chain;
}

export const PATH_SEPARATOR = ' › ';

/** The inbox reads as "no folder" in the interface language, whatever name it was stored under. */
export function folderPathText(cols: readonly Collection[], id: string | null | undefined, noFolder: string): string {
  const chain = id === INBOX ? [] : folderPath(cols, id);
  return chain.length ? chain.map((c) => c.name).join(PATH_SEPARATOR) : noFolder;
}

/** Whether `id` is `ancestor` or lies below it. */
export function isInSubtree(cols: readonly Collection[], ancestor: string, id: string | null): boolean {
  if (id === null) return false;
  return folderPath(cols, id).some((c) => c.id === ancestor);
}

export type DropZone = 'before' | 'after' | 'into';

/**
 * The drop zone for a pointer at `y` over a row: the top 28 % is `before`,
 * the bottom 28 % `after`, the middle `into`; a smart folder (which holds no
 * folders) splits in halves.
 */
export function dropZoneAt(rect: { top: number; height: number }, y: number, smart: boolean): DropZone {
  const f = (y - rect.top) / Math.max(1, rect.height);
  if (smart) return f < 0.5 ? 'before' : 'after';
  if (f < 0.28) return 'before';
  if (f > 0.72) return 'after';
  return 'into';
}

/** Folders that can never become a parent: they hold no folders of their own. */
export function refusesChildren(c: Collection): boolean {
  return isSmart(c) || c.id === TAGS_ROOT || c.id === DGROUPS_ROOT || c.id === INBOX;
}

/**
 * Drag-and-drop move and reorder. Returns the changed collections (copies with
 * the new `order` and `parentId`), or null when the drop is refused.
 */
export function planDrop(
  cols: readonly Collection[],
  draggedId: string,
  targetId: string,
  zone: DropZone,
  opts: TreeOptions,
): Collection[] | null {
  const dragged = cols.find((c) => c.id === draggedId);
  const target = cols.find((c) => c.id === targetId);
  if (!dragged || !target || draggedId === targetId || isSpecial(draggedId)) return null;
  if (zone === 'into' && refusesChildren(target)) return null;
  const parentId = zone === 'into' ? target.id : (target.parentId ?? null);
  if (parentId !== null && isInSubtree(cols, draggedId, parentId)) return null;
  // A folder shown nowhere (a tag colour record, a calendar group) is not a place to drop into.
  if (parentId !== null) {
    const parent = cols.find((c) => c.id === parentId);
    if (!parent || refusesChildren(parent) || isHiddenRecord(parent)) return null;
  }
  const siblings = childFolders(cols, parentId, { ...opts, sidebar: true }).filter((c) => c.id !== draggedId);
  const at = siblings.findIndex((c) => c.id === targetId);
  let pos: number;
  if (zone === 'into' || at < 0) pos = siblings.length;
  else pos = zone === 'before' ? at : at + 1;
  siblings.splice(pos, 0, dragged);
  const changed: Collection[] = [];
  siblings.forEach((c, i) => {
    if (c.id === draggedId) changed.push({ ...c, order: i, parentId });
    else if (c.order !== i) changed.push({ ...c, order: i });
  });
  return changed;
}

/** Whether the menu move may put the folder under `parentId` (null = root). */
export function canMoveFolder(cols: readonly Collection[], id: string, parentId: string | null): boolean {
  const folder = cols.find((c) => c.id === id);
  if (!folder || isSpecial(id)) return false;
  if (parentId === null) return true;
  const parent = cols.find((c) => c.id === parentId);
  if (!parent || refusesChildren(parent) || isHiddenRecord(parent)) return false;
  return !isInSubtree(cols, id, parentId);
}

/** Where the contents of a deleted folder go: its parent, or `inbox` at the root. */
export function fallbackFolder(cols: readonly Collection[], id: string): string {
  const c = cols.find((x) => x.id === id);
  const p = c?.parentId ?? null;
  return p !== null && cols.some((x) => x.id === p) ? p : INBOX;
}

export interface DeleteKeepPlan {
  /** Notes that sat directly in the folder, with their new folder. */
  notes: { id: string; collectionId: string }[];
  /** Direct subfolders, with their new parent. */
  folders: { id: string; parentId: string | null }[];
  removed: string;
  /** What the list shows instead if it showed the folder. */
  showInstead: string;
}

export function planDeleteKeep(cols: readonly Collection[], notes: readonly Note[], id: string): DeleteKeepPlan | null {
  const folder = cols.find((c) => c.id === id);
  if (!folder || isSpecial(id)) return null;
  const up = fallbackFolder(cols, id);
  const parentOfChildren = folder.parentId != null && cols.some((x) => x.id === folder.parentId) ? folder.parentId : null;
  return {
    notes: notes.filter((n) => n.collectionId === id).map((n) => ({ id: n.id, collectionId: up })),
    folders: cols.filter((c) => c.parentId === id && c.id !== id).map((c) => ({ id: c.id, parentId: parentOfChildren })),
    removed: id,
    showInstead: up,
  };
}

export interface DeleteWithContentsPlan {
  /** Every collection of the subtree, the folder first. */
  removed: string[];
  /** Live notes of the subtree: moved to `target`, then trashed. */
  trash: string[];
  /** Already trashed notes of the subtree: moved to `target` and stamped. */
  restamp: string[];
  target: string;
}

export function planDeleteWithContents(
  cols: readonly Collection[],
  notes: readonly Note[],
  id: string,
): DeleteWithContentsPlan | null {
  if (!cols.some((c) => c.id === id) || isSpecial(id)) return null;
  const removed = folderSubtree(cols, id);
  // A special collection that somehow ended up under the folder is never deleted with it.
  const doomed = removed.filter((x) => !isSpecial(x));
  const inside = new Set(doomed);
  const trash: string[] = [];
  const restamp: string[] = [];
  for (const n of notes) {
    if (!inside.has(n.collectionId)) continue;
    if (n.deletedAt == null) trash.push(n.id);
    else restamp.push(n.id);
  }
  return { removed: doomed, trash, restamp, target: fallbackFolder(cols, id) };
}

/** Notes not in the trash (archived ones included) whose folder lies in the subtree. */
export function subtreeNoteCount(
  cols: readonly Collection[],
  notes: readonly Note[],
  id: string,
  index?: Map<string | null, Collection[]>,
): number {
  const ids = new Set(folderSubtree(cols, id, index));
  let n = 0;
  for (const note of notes) if (note.deletedAt == null && ids.has(note.collectionId)) n++;
  return n;
}

/**
 * Counts for every folder at once: one pass over the notes, then sums up the
 * tree. `smartCount` counts what a smart folder's query selects.
 */
export function folderCounts(
  cols: readonly Collection[],
  notes: readonly Note[],
  smartCount: (query: string) => number,
): Map<string, number> {
  const own = new Map<string, number>();
  for (const n of notes) countNoteFolder(own, n, 1);
  return folderTotals(cols, own, (c) => smartCount(c.smart!.trim()));
}

/** Adds a live note to its own folder's count (sign 1) or takes it out (sign -1). */
export function countNoteFolder(own: Map<string, number>, n: Note, sign: 1 | -1): void {
  if (n.deletedAt == null) own.set(n.collectionId, (own.get(n.collectionId) ?? 0) + sign);
}

/** Every folder's count from the notes lying directly in each folder; smart folders count through `smart`. */
export function folderTotals(cols: readonly Collection[], own: ReadonlyMap<string, number>, smart: (c: Collection) => number): Map<string, number> {
  const index = childrenIndex(cols);
  const out = new Map<string, number>();
  for (const c of cols) {
    if (isSmart(c)) {
      out.set(c.id, smart(c));
      continue;
    }
    let total = 0;
    for (const id of folderSubtree(cols, c.id, index)) total += own.get(id) ?? 0;
    out.set(c.id, total);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Colours

export interface PaletteEntry {
  name: string;
  /** The Ukrainian source name, passed through t() for display. */
  uk: string;
  light: string;
  dark: string;
}

export const PALETTE: readonly PaletteEntry[] = [
  { name: 'Amber', uk: 'Бурштин', light: '#D9954A', dark: '#E3AE72' },
  { name: 'Coral', uk: 'Корал', light: '#D4786A', dark: '#E59A8D' },
  { name: 'Raspberry', uk: 'Малина', light: '#C46A94', dark: '#D98FB3' },
  { name: 'Violet', uk: 'Фіалка', light: '#8F7BD6', dark: '#AE9FE6' },
  { name: 'Sky', uk: 'Небо', light: '#5E8FD6', dark: '#86AEE8' },
  { name: 'Teal', uk: 'Бірюза', light: '#4AA39B', dark: '#6FC0B8' },
  { name: 'Moss', uk: 'Мох', light: '#6F9A5F', dark: '#98BC86' },
  { name: 'Sand', uk: 'Пісок', light: '#B09A66', dark: '#CDB88A' },
  { name: 'Red', uk: 'Червоний', light: '#D0524B', dark: '#E8827B' },
  { name: 'Orange', uk: 'Помаранч', light: '#E0792E', dark: '#EE9B5C' },
  { name: 'Lemon', uk: 'Лимон', light: '#CFAE2A', dark: '#E4CA58' },
  { name: 'Lime', uk: 'Лайм', light: '#8DB43C', dark: '#B0D16A' },
  { name: 'Emerald', uk: 'Смарагд', light: '#3E9B6B', dark: '#66BC8E' },
  { name: 'Ocean', uk: 'Морська хвиля', light: '#2F9DB0', dark: '#5CBFD0' },
  { name: 'Azure', uk: 'Лазур', light: '#3F7FD9', dark: '#70A2EA' },
  { name: 'Indigo', uk: 'Індиго', light: '#5A5FCF', dark: '#8388E3' },
  { name: 'Purple', uk: 'Пурпур', light: '#A55BC9', dark: '#C186DE' },
  { name: 'Pink', uk: 'Рожевий', light: '#DE6FA6', dark: '#EE98C3' },
  { name: 'Chocolate', uk: 'Шоколад', light: '#9A6B4F', dark: '#BC917A' },
  { name: 'Graphite', uk: 'Графіт', light: '#5E6672', dark: '#8E96A3' },
];

export const DEFAULT_COLOUR_LIGHT = '#8E8B82';
export const DEFAULT_COLOUR_DARK = '#9A978D';

const HEX = /^#[0-9A-Fa-f]{6}$/;

export function isHexColour(v: unknown): v is string {
  return typeof v === 'string' && HEX.test(v);
}

/**
 * The colour to paint for a stored colour. Anything that is not `#RRGGBB`
 * (a value from a foreign device, a hand edit) paints as the default, so a
 * stored string never reaches a style attribute unchecked.
 */
export function shownColour(stored: string | null | undefined, dark: boolean): string {
  if (!isHexColour(stored)) return dark ? DEFAULT_COLOUR_DARK : DEFAULT_COLOUR_LIGHT;
  if (dark) {
    const entry = PALETTE.find((p) => p.light.toLowerCase() === stored.toLowerCase());
    if (entry) return entry.dark;
  }
  return stored;
}

// ---------------------------------------------------------------------------
// Icons

export const ICON_PREFIX = 'l:';

/** Icons offered first, in this order; the rest of the set follows. */
export const PREFERRED_ICONS: readonly string[] = (
  'Folder FolderOpen Home Briefcase Book BookOpen Library Music Star Heart Lightbulb Calendar Clock Camera Image ' +
  'Film Gamepad2 Code Terminal Globe Map MapPin Plane Car Bike Train ShoppingCart ShoppingBag CreditCard Wallet ' +
  'Coffee Utensils Apple Carrot Leaf Flower Sprout Sun Moon Cloud Flame Zap Droplet Dumbbell Stethoscope Pill ' +
  'HeartPulse GraduationCap School Palette Brush PenTool Pencil FileText Files Archive Inbox Mail Phone ' +
  'MessageCircle Users User Baby PawPrint Dog Cat Gift Trophy Target Flag Bookmark Tag Lock Key Shield Wrench ' +
  'Hammer Settings Cpu Database Server Wifi Mic Headphones Guitar Piano Drama Sparkles Rocket Anchor Mountain ' +
  'Trees Tent Newspaper Languages Calculator ChartBar Receipt PiggyBank Handshake Building Hospital Church ' +
  'Landmark Sofa Bed Shirt Scissors Hourglass Puzzle Dices Smile'
).split(' ');

/**
 * The picker's icon order over an icon set given as name → drawing: preferred
 * names first, then the rest in the set's order, leaving out any name whose
 * drawing is already listed (an alias).
 */
export function iconOrder<T>(set: Readonly<Record<string, T>>): string[] {
  const seen = new Set<T>();
  const out: string[] = [];
  const add = (name: string) => {
    if (!Object.prototype.hasOwnProperty.call(set, name)) return;
    const drawing = set[name];
    if (seen.has(drawing)) return;
    seen.add(drawing);
    out.push(name);
  };
  for (const name of PREFERRED_ICONS) add(name);
  for (const name of Object.keys(set)) add(name);
  return out;
}

/** The words of an icon name: split before a capital that follows a lower-case letter or digit. */
export function iconWords(name: string): string[] {
  return name
    .split(/(?<=[a-z0-9])(?=[A-Z])/)
    .map((w) => w.toLowerCase())
    .filter(Boolean);
}

export function iconMatches(name: string, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return name.toLowerCase().includes(q) || iconWords(name).some((w) => w.includes(q));
}

export const ICON_PAGE = 240;

const EMOJI_START = /^(?:\p{Extended_Pictographic}|\p{Regional_Indicator}|[#*0-9]\uFE0F?\u20E3)/u;

/**
 * Whether a stored icon value is one emoji (a short pictographic sequence with
 * no markup characters). Rendering only ever puts it into a text node.
 */
export function isEmojiIcon(v: string): boolean {
  if (!v || v.length > 32 || /[\s<>"'&`\\A-Za-z]/.test(v)) return false;
  if (!EMOJI_START.test(v)) return false;
  const Seg = (Intl as unknown as { Segmenter?: new (l?: string, o?: object) => { segment(s: string): Iterable<unknown> } }).Segmenter;
  if (Seg) {
    let n = 0;
    for (const _ of new Seg(undefined, { granularity: 'grapheme' }).segment(v)) n++;
    return n === 1;
  }
  return true;
}

export type IconValue = { kind: 'emoji'; text: string } | { kind: 'icon'; name: string } | { kind: 'none' };

/**
 * Reads a stored icon. `knownIcon` says whether a name is in the icon set;
 * unknown names and anything that is not one emoji read as no icon.
 */
export function parseIcon(v: string | undefined | null, knownIcon?: (name: string) => boolean): IconValue {
  if (!v) return { kind: 'none' };
  if (v.startsWith(ICON_PREFIX)) {
    const name = v.slice(ICON_PREFIX.length);
    if (!/^[A-Z][A-Za-z0-9]*$/.test(name)) return { kind: 'none' };
    if (knownIcon && !knownIcon(name)) return { kind: 'none' };
    return { kind: 'icon', name };
  }
  return isEmojiIcon(v) ? { kind: 'emoji', text: v } : { kind: 'none' };
}
