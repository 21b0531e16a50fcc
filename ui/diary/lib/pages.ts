// Day pages among all notes: which note is the page of a day, where a page
// belongs in the year/month tree, which folders are duplicates to fold in,
// and the text work on pages (carrying tasks over, the month book). Pure:
// the store-facing side is ../pages.ts.
import type { Collection, Note } from '../../base/lib/records';
import { hasDiaryContent } from '../../sync/lib/merge';
import {
  DAY_PAGE_PREFIX,
  DIARY_FOLDER_NAME,
  dayKey,
  dayNumber,
  leadingDay,
  monthFolderId,
  parseDayKey,
  parseMonthFolderName,
  parseYearFolderName,
  yearFolderId,
  type Day,
} from './days';
import { normaliseDiary, normaliseEvent, type DiaryData } from './events';

export { hasDiaryContent };

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Root folders named like the diary, oldest first (the first is the main one). */
export function diaryRoots(cols: readonly Collection[]): Collection[] {
  return cols
    .filter((c) => !c.parentId && c.name === DIARY_FOLDER_NAME)
    .sort((a, b) => (a.created ?? 0) - (b.created ?? 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** Every folder under the diary roots, the roots included. */
export function diaryFolderSet(cols: readonly Collection[]): Set<string> {
  const children = new Map<string, string[]>();
  for (const c of cols) {
    if (!c.parentId) continue;
    let list = children.get(c.parentId);
    if (!list) children.set(c.parentId, (list = []));
    list.push(c.id);
  }
  const out = new Set<string>();
  const walk = (id: string) => {
    if (out.has(id)) return;
    out.add(id);
    for (const k of children.get(id) ?? []) walk(k);
  };
  for (const r of diaryRoots(cols)) walk(r.id);
  return out;
}

/** A note that carries diary data (a day page proper, not any dated note). */
export const hasDiaryData = (n: Pick<Note, 'meta'>): boolean => isObj(n.meta) && n.meta.diary !== undefined && n.meta.diary !== null;

/**
 * The page of each day: live notes in the diary folders whose title begins
 * with a day key, in list order; a later one with content replaces an
 * earlier empty one. A page the diary made (its fixed id) that was moved out
 * of the diary folders still counts for its day when nothing in the folders
 * does, so its events never drop out of sight.
 */
export function lookupDayPages(notes: readonly Note[], folders: ReadonlySet<string>): Map<string, Note> {
  const out = new Map<string, Note>();
  const content = new Map<string, boolean>();
  const strays: Note[] = [];
  for (const n of notes) {
    if (n.deletedAt !== null) continue;
    if (!folders.has(n.collectionId)) {
      if (n.id.startsWith(DAY_PAGE_PREFIX) && hasDiaryData(n)) strays.push(n);
      continue;
    }
    const day = leadingDay(n.title);
    if (!day) continue;
    const key = dayKey(day);
    const taken = out.get(key);
    if (!taken) {
      out.set(key, n);
      continue;
    }
    let takenHas = content.get(key);
    if (takenHas === undefined) content.set(key, (takenHas = hasDiaryContent(taken)));
    if (!takenHas && hasDiaryContent(n)) {
      out.set(key, n);
      content.set(key, true);
    }
  }
  for (const n of strays) {
    const key = n.id.slice(DAY_PAGE_PREFIX.length);
    if (parseDayKey(key) && !out.has(key)) out.set(key, n);
  }
  return out;
}

/** A page's diary data, normalised. */
export const diaryOf = (n: Pick<Note, 'meta'>): DiaryData => normaliseDiary(isObj(n.meta) ? n.meta.diary : undefined);

/**
 * Diary data as stored: the normalised fields over whatever else the record
 * held, so a field a newer version wrote survives this one's change.
 */
export function storedDiary(previous: unknown, data: DiaryData): Record<string, unknown> {
  const out: Record<string, unknown> = { ...(isObj(previous) ? previous : {}) };
  // Records this version cannot read (no id yet, a field it does not know
  // the shape of) are carried along untouched rather than dropped.
  const unreadable = isObj(previous) && Array.isArray(previous.events) ? previous.events.filter((e) => normaliseEvent(e) === null) : [];
  out.events = [...data.events, ...unreadable];
  out.attached = data.attached;
  if (Object.keys(data.removed).length) out.removed = data.removed;
  else delete out.removed;
  for (const k of ['header', 'mood', 'habits'] as const) {
    if (data[k] !== undefined) out[k] = data[k];
    else delete out[k];
  }
  return JSON.parse(JSON.stringify(out)) as Record<string, unknown>;
}

// ---- Folder tree -------------------------------------------------------

/** The folders the tree of a day needs, parents first, with the ids every device uses. */
export function treeFor(day: Day, rootId: string): { id: string; name: string; parentId: string }[] {
  const y = String(day.y).padStart(4, '0');
  return [
    { id: yearFolderId(day.y), name: y, parentId: rootId },
    { id: monthFolderId(day.y, day.m), name: `${y}-${String(day.m).padStart(2, '0')}`, parentId: yearFolderId(day.y) },
  ];
}

export interface FolderMergePlan {
  /** Notes to move: id → folder. */
  moves: { id: string; collectionId: string; day: Day | null }[];
  /** Folders to re-hang under another parent (a shared year folder under an extra root). */
  reparent: { id: string; parentId: string }[];
  /** Folders to delete once the moves are done, deepest first. */
  remove: string[];
}

/**
 * Folding extra diary folders into the main one. Notes in an extra root's
 * subtree move to the main tree (a day page to its month folder, anything
 * else to the main root); year and month folders that another device made
 * under its own ids (named like ours, different id) are emptied the same
 * way. Folders that end up empty are removed; a folder that still holds a
 * folder of the user's stays.
 */
export function planFolderMerge(cols: readonly Collection[], notes: readonly Note[]): FolderMergePlan | null {
  const roots = diaryRoots(cols);
  if (!roots.length) return null;
  const main = roots[0]!.id;
  const byId = new Map(cols.map((c) => [c.id, c]));
  const children = new Map<string, Collection[]>();
  for (const c of cols) if (c.parentId) (children.get(c.parentId) ?? children.set(c.parentId, []).get(c.parentId)!).push(c);
  const subtree = (id: string, out: string[] = []): string[] => {
    out.push(id);
    for (const k of children.get(id) ?? []) subtree(k.id, out);
    return out;
  };
  // Folders to empty: extra roots with their subtrees, and our own kind of
  // year/month folder under a foreign id inside the main tree.
  const empty = new Set<string>();
  for (const r of roots.slice(1)) for (const id of subtree(r.id)) empty.add(id);
  for (const id of subtree(main)) {
    const c = byId.get(id)!;
    if (id === main) continue;
    const y = c.parentId === main ? parseYearFolderName(c.name) : null;
    if (y !== null && id !== yearFolderId(y)) for (const s of subtree(id)) empty.add(s);
    const ym = parseMonthFolderName(c.name);
    if (ym && id !== monthFolderId(ym.y, ym.m) && byId.get(c.parentId ?? '')?.name === String(ym.y).padStart(4, '0')) empty.add(id);
  }
  // Our fixed-id folders are shared between devices: keep them, under main.
  const reparent: FolderMergePlan['reparent'] = [];
  for (const id of [...empty]) {
    const c = byId.get(id)!;
    const y = parseYearFolderName(c.name);
    const ym = parseMonthFolderName(c.name);
    const ours = (y !== null && id === yearFolderId(y)) || (ym !== null && id === monthFolderId(ym.y, ym.m));
    if (!ours) continue;
    empty.delete(id);
    if (y !== null && c.parentId !== main) reparent.push({ id, parentId: main });
    if (ym && c.parentId !== yearFolderId(ym.y) && byId.has(yearFolderId(ym.y))) reparent.push({ id, parentId: yearFolderId(ym.y) });
  }
  const moves: FolderMergePlan['moves'] = [];
  for (const n of notes) {
    if (!empty.has(n.collectionId)) continue;
    const day = leadingDay(n.title);
    moves.push({ id: n.id, collectionId: day ? monthFolderId(day.y, day.m) : main, day });
  }
  // Deepest first, each only when nothing else (a user's folder kept) stays inside it.
  const depth = (id: string) => {
    let d = 0;
    for (let c = byId.get(id); c?.parentId; c = byId.get(c.parentId)) d++;
    return d;
  };
  const leaving = new Set([...reparent.map((r) => r.id)]);
  const remove: string[] = [];
  const removed = new Set<string>();
  for (const id of [...empty].sort((a, b) => depth(b) - depth(a))) {
    const kids = (children.get(id) ?? []).filter((k) => !removed.has(k.id) && !leaving.has(k.id));
    if (kids.length) continue;
    remove.push(id);
    removed.add(id);
  }
  if (!moves.length && !reparent.length && !remove.length) return null;
  return { moves, reparent, remove };
}

// ---- Carrying unfinished tasks over -------------------------------------

const TASK = /^[ \t]*[-*+] \[ \][ \t]*(\S.*)$/;

/** The unfinished tasks of a text, in order (a task written twice counts twice). */
export function unfinishedTasks(text: string): string[] {
  const out: string[] = [];
  for (const line of text.split('\n')) {
    const m = TASK.exec(line.replace(/\r$/, ''));
    if (m) out.push(m[1]!.trim());
  }
  return out;
}

export interface CarrySource {
  id: string;
  day: Day;
  text: string;
}

/** The pages carry-over reads: the 14 days before `day`, newest first. */
export function carrySources<T extends { day: Day }>(pages: readonly T[], day: Day): T[] {
  const target = dayNumber(day);
  return pages
    .filter((p) => {
      const d = target - dayNumber(p.day);
      return d >= 1 && d <= 14;
    })
    .sort((a, b) => dayNumber(b.day) - dayNumber(a.day));
}

/**
 * Takes every unfinished task line out of the sources (newest first) and
 * returns the changed texts and the tasks as fresh task lines.
 */
export function carryOver(sources: readonly CarrySource[]): { changed: { id: string; text: string }[]; carried: string[] } {
  const changed: { id: string; text: string }[] = [];
  const carried: string[] = [];
  for (const s of sources) {
    const tasks = new Set(unfinishedTasks(s.text));
    if (!tasks.size) continue;
    const kept: string[] = [];
    for (const line of s.text.split('\n')) {
      const m = TASK.exec(line.replace(/\r$/, ''));
      if (m && tasks.has(m[1]!.trim())) carried.push(`- [ ] ${m[1]!.trim()}`);
      else kept.push(line);
    }
    changed.push({ id: s.id, text: kept.join('\n') });
  }
  return { changed, carried };
}

/** The target page's text with the carried tasks under their heading. */
export function withCarried(text: string, heading: string, carried: readonly string[]): string {
  if (!carried.length) return text;
  const sep = text === '' || text.endsWith('\n') ? '' : '\n';
  return `${text}${sep}\n${heading}\n\n${carried.join('\n')}\n`;
}

// ---- Month book -------------------------------------------------------------

export interface BookPage {
  key: string;
  title: string;
  /** The page's readable text; null for a locked page, which the book leaves out. */
  text: string | null;
  diary: DiaryData;
}

export interface BookWords {
  heading: string;
  allDay: string;
  attached: (join: string) => string;
  locked: string;
  noteTitle: (id: string) => string | undefined;
}

/** The month's pages as one Markdown text. */
export function monthBookText(pages: readonly BookPage[], w: BookWords): string {
  const lines: string[] = [`# ${w.heading}`, ''];
  for (const p of [...pages].sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0))) {
    lines.push(`## ${p.title || p.key}`, '');
    for (const ev of p.diary.events) {
      let line = '- ' + (ev.start ? `${ev.start} ` : `${w.allDay} `) + (ev.emoji ? `${ev.emoji} ` : '') + ev.title;
      if (ev.place) line += `, ${ev.place}`;
      const linked = ev.noteId ? w.noteTitle(ev.noteId) : undefined;
      if (linked) line += ` [[${linked}]]`;
      lines.push(line);
      const desc = ev.desc?.trim();
      if (desc) for (const d of desc.split('\n')) lines.push(`  > ${d}`);
    }
    if (p.diary.events.length) lines.push('');
    const titles = p.diary.attached.map(w.noteTitle).filter((x): x is string => !!x);
    if (titles.length) lines.push(w.attached(titles.map((x) => `[[${x}]]`).join(', ')), '');
    if (p.text === null) lines.push(w.locked, '');
    else if (p.text.trim()) lines.push(p.text.trim(), '');
  }
  return lines.join('\n');
}
