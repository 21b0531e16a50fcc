import { fieldTime, sameValue, TIMED_FIELDS, type FieldTimes, type TimedField } from '../../notes/lib/fieldTimes';
import { INBOX, type Collection, type Note, type Tombstone } from '../../base/lib/records';
import { LOCK_PREFIX } from '../../format/text';
import { mergeDiary, type DiaryMergeHook } from './diary';
import { mergeReminder } from './remind';
import { decodeState, encodeDocBytes, stateContains, stateText, type TextStates, applyText, applyState, encodeDoc, docText } from './textstate';

// Merging what the server sent into the local notes and folders. Pure over its
// inputs: it returns the new lists and what to write, and the caller applies
// them to the state and the database. Only the text documents are changed in
// place, because they are the merge state itself.

/** Folders every profile keeps whatever another device says. */
export const SPECIAL_FOLDERS: ReadonlySet<string> = new Set([INBOX, 'templates', '__tags', '__dgroups']);
const REPAIR_EXEMPT: ReadonlySet<string> = new Set(['__tags', '__dgroups']);

export interface ConflictDraft {
  title: string;
  text: string;
  collectionId: string;
  tags: string[];
}

export interface MergeInput {
  notes: readonly Note[];
  collections: readonly Collection[];
  incomingNotes: readonly unknown[];
  incomingCollections: readonly unknown[];
  incomingTombstones: readonly unknown[];
  /** Local tombstones: id → `at`. */
  localTombstones: ReadonlyMap<string, number>;
  /** App-clock time of the last accepted upload. */
  pushed: number;
}

export interface MergeEnv {
  texts: TextStates;
  appNow(): number;
  diaryMerge?: DiaryMergeHook;
}

export interface MergeResult {
  notes: Note[];
  collections: Collection[];
  /** Notes to write: changed, added and repaired. */
  writeNotes: Note[];
  writeCollections: Collection[];
  deletedNotes: string[];
  deletedCollections: string[];
  conflicts: ConflictDraft[];
  tombstones: Tombstone[];
  /** Changes applied: changed notes and folders, deletions and conflict copies. */
  count: number;
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const sameJson = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function changeTime(c: Collection): number {
  return typeof c.updated === 'number' ? c.updated : num(c.created);
}

export function isLocalOnly(n: Note): boolean {
  return isObj(n.meta) && n.meta.localOnly === true;
}

export function isLocked(text: unknown): boolean {
  return typeof text === 'string' && text.startsWith(LOCK_PREFIX);
}

function cleanNote(raw: unknown): Note | null {
  if (!isObj(raw) || typeof raw.id !== 'string' || !raw.id) return null;
  const n = { ...raw } as unknown as Note;
  if (!isObj(n.meta)) n.meta = {};
  if (typeof n.text !== 'string') n.text = '';
  if (typeof n.title !== 'string') n.title = '';
  n.updated = num(n.updated);
  if (!Array.isArray(n.tags)) n.tags = [];
  if (typeof n.collectionId !== 'string' || !n.collectionId) n.collectionId = INBOX;
  if (n.ystate !== undefined && typeof n.ystate !== 'string') delete n.ystate;
  return n;
}

function cleanCollection(raw: unknown): Collection | null {
  if (!isObj(raw) || typeof raw.id !== 'string' || !raw.id) return null;
  const c = { ...raw } as unknown as Collection;
  if (c.parentId !== null && typeof c.parentId !== 'string') c.parentId = null;
  return c;
}

function cleanTombstone(raw: unknown): Tombstone | null {
  if (!isObj(raw) || typeof raw.id !== 'string' || !raw.id) return null;
  if (raw.kind !== 'note' && raw.kind !== 'collection') return null;
  return { id: raw.id, kind: raw.kind, at: num(raw.at) };
}

/** Day-page content: a non-blank text or any diary data worth keeping. */
export function hasDiaryContent(n: Note): boolean {
  if (n.text.replace(/&nbsp;/g, '').trim()) return true;
  const d = isObj(n.meta) ? n.meta.diary : undefined;
  if (!isObj(d)) return false;
  const nonEmpty = (v: unknown) => Array.isArray(v) && v.length > 0;
  return nonEmpty(d.events) || nonEmpty(d.attached) || (d.mood !== undefined && d.mood !== null) || nonEmpty(d.habits);
}

function conflictOf(n: Note): ConflictDraft {
  return { title: n.title, text: n.text, collectionId: n.collectionId, tags: [...(n.tags ?? [])] };
}

export function mergeIncoming(input: MergeInput, env: MergeEnv): MergeResult {
  const diaryMerge = env.diaryMerge ?? mergeDiary;
  const folders = new Map<string, Collection>();
  for (const c of input.collections) folders.set(c.id, c);
  const notes = new Map<string, Note>();
  for (const n of input.notes) notes.set(n.id, n);
  const addedNotes: Note[] = [];
  const addedFolders: Collection[] = [];
  const changedNotes = new Set<string>();
  const changedFolders = new Set<string>();
  const conflicts: ConflictDraft[] = [];
  const after = input.pushed - 1000;

  // 1. Folders.
  for (const raw of input.incomingCollections) {
    const inc = cleanCollection(raw);
    if (!inc) continue;
    const t = changeTime(inc);
    const dead = input.localTombstones.get(inc.id);
    if (dead !== undefined && dead >= t) continue;
    const local = folders.get(inc.id);
    if (local) {
      if (t > changeTime(local)) {
        folders.set(inc.id, inc);
        changedFolders.add(inc.id);
      }
    } else {
      folders.set(inc.id, inc);
      addedFolders.push(inc);
      changedFolders.add(inc.id);
    }
  }

  // 2. Notes.
  const bump = (incUpdated: number) => Math.max(env.appNow(), incUpdated + 1);
  /**
   * The merged note differs from the incoming one: it must go back, stamped
   * later than the incoming one. Only a result that is exactly the local
   * record, newer than the incoming one, needs nothing: the server already
   * kept it over the older copy, or gets it with the next upload.
   */
  const resend = (merged: Note, local: Note, inc: Note, sameAsLocal: boolean) => {
    if (sameAsLocal && local.updated > inc.updated) return;
    if (!merged.fieldTimes) merged.fieldTimes = { _: Math.max(local.updated, inc.updated) };
    merged.updated = bump(inc.updated);
  };
  for (const raw of input.incomingNotes) {
    const inc = cleanNote(raw);
    if (!inc) continue;
    const dead = input.localTombstones.get(inc.id);
    if (dead !== undefined && dead >= inc.updated) continue;
    const local = notes.get(inc.id);
    if (!local) {
      // A sender that typed between saving and sending can hand over a text
      // ahead of its own state. Taking that text would make this device the
      // author of characters that already have one; the state's text is what
      // the sender's next upload completes.
      if (typeof inc.ystate === 'string' && inc.ystate) {
        const st = stateText(inc.ystate);
        if (st !== null && st !== inc.text) inc.text = st;
      }
      notes.set(inc.id, inc);
      addedNotes.push(inc);
      changedNotes.add(inc.id);
      env.texts.drop(inc.id);
      continue;
    }
    if (isLocalOnly(local)) continue;

    const dayPage = local.id.startsWith('diary-');
    if (dayPage && typeof local.created === 'number' && typeof inc.created === 'number' && local.created !== inc.created) {
      const lc = hasDiaryContent(local);
      const ic = hasDiaryContent(inc);
      if (!(lc && ic)) {
        const localWins = lc === ic ? local.created < inc.created : lc;
        if (localWins) {
          notes.set(local.id, { ...local, updated: bump(inc.updated) });
        } else {
          env.texts.drop(local.id);
          notes.set(local.id, inc);
        }
        changedNotes.add(local.id);
        continue;
      }
    }

    const incNewer = inc.updated > local.updated;
    let result: Note;
    let changed = false;
    if (typeof inc.ystate === 'string' && inc.ystate) {
      if (isLocked(local.text) || isLocked(inc.text)) {
        const r = mergeLocked(local, inc as Note & { ystate: string }, env, bump);
        result = r.note;
        changed = r.changed;
        if (r.conflict) conflicts.push(r.conflict);
      } else {
        const base: Note = incNewer ? { ...inc, text: local.text, ystate: local.ystate } : { ...local };
        const merged = env.texts.merge(local, inc.ystate);
        if (merged) {
          base.text = merged.text;
          base.ystate = merged.ystate;
        }
        const f = mergeFields(base, local, inc, incNewer);
        if (base.text !== inc.text || f.differsFromIncoming) resend(base, local, inc, base.text === local.text && !f.differsFromLocal);
        changed = incNewer || base.text !== local.text || base.updated !== local.updated || f.differsFromLocal;
        result = base;
      }
    } else if (!incNewer) {
      // An older record can still carry a field that changed later than ours.
      const base: Note = { ...local };
      const f = mergeFields(base, local, inc, false);
      if (!f.differsFromLocal && sameJson(mergeReminder(local.meta.remind, inc.meta.remind, false), local.meta.remind)) continue;
      result = base;
      changed = true;
    } else {
      if (local.updated > after && local.text !== inc.text && local.text.trim() !== '') conflicts.push(conflictOf(local));
      env.texts.drop(local.id);
      const base: Note = { ...inc };
      const f = mergeFields(base, local, inc, true);
      if (f.differsFromIncoming) resend(base, local, inc, false);
      result = base;
      changed = true;
    }

    // Day pages that both hold content keep the diary data of both sides.
    if (dayPage && isObj(local.meta.diary) && isObj(inc.meta.diary)) {
      const diary = diaryMerge(local.meta.diary, inc.meta.diary, incNewer);
      if (JSON.stringify(diary) !== JSON.stringify(result.meta.diary)) {
        result = { ...result, meta: { ...result.meta, diary } };
        if (JSON.stringify(diary) !== JSON.stringify(inc.meta.diary)) result.updated = Math.max(result.updated, bump(inc.updated));
        changed = true;
      }
    }
    // A reminder either side has fired stays fired.
    const remind = mergeReminder(local.meta.remind, inc.meta.remind, incNewer);
    if (!sameJson(remind, result.meta.remind)) {
      const meta = { ...result.meta };
      if (remind) meta.remind = remind;
      else delete meta.remind;
      result = { ...result, meta };
      // Either side may be what the server holds: the settled reminder goes back.
      result.updated = Math.max(result.updated, bump(inc.updated));
      changed = true;
    }
    if (changed) {
      notes.set(local.id, result);
      changedNotes.add(local.id);
    }
  }

  // 4. Tombstones.
  const tombstones: Tombstone[] = [];
  const deletedNotes: string[] = [];
  const deletedCollections: string[] = [];
  for (const raw of input.incomingTombstones) {
    const tb = cleanTombstone(raw);
    if (!tb) continue;
    tombstones.push(tb);
    if (tb.kind === 'note') {
      const n = notes.get(tb.id);
      if (n && !isLocalOnly(n) && n.updated <= tb.at) {
        notes.delete(tb.id);
        changedNotes.delete(tb.id);
        env.texts.drop(tb.id);
        deletedNotes.push(tb.id);
      }
    } else {
      const c = folders.get(tb.id);
      if (c && !SPECIAL_FOLDERS.has(tb.id) && changeTime(c) <= tb.at) {
        folders.delete(tb.id);
        changedFolders.delete(tb.id);
        deletedCollections.push(tb.id);
      }
    }
  }

  // 5. Repairs: nothing may point at a folder that no longer exists.
  const repairedNotes = new Set<string>();
  for (const n of notes.values()) {
    if (!folders.has(n.collectionId) && n.collectionId !== INBOX) {
      notes.set(n.id, { ...n, collectionId: INBOX });
      repairedNotes.add(n.id);
    }
  }
  const repairedFolders = new Set<string>();
  for (const c of folders.values()) {
    if (c.parentId != null && !folders.has(c.parentId) && !REPAIR_EXEMPT.has(c.parentId) && !REPAIR_EXEMPT.has(c.id)) {
      folders.set(c.id, { ...c, parentId: null });
      repairedFolders.add(c.id);
    }
  }

  // Keep the state's order: existing records where they were, new ones in front.
  const addedNoteIds = new Set(addedNotes.map((n) => n.id));
  const outNotes: Note[] = [];
  for (const n of addedNotes) if (notes.has(n.id)) outNotes.push(notes.get(n.id)!);
  for (const n of input.notes) if (notes.has(n.id) && !addedNoteIds.has(n.id)) outNotes.push(notes.get(n.id)!);
  const outFolders: Collection[] = [];
  for (const c of input.collections) if (folders.has(c.id)) outFolders.push(folders.get(c.id)!);
  for (const c of addedFolders) if (folders.has(c.id) && !input.collections.some((x) => x.id === c.id)) outFolders.push(folders.get(c.id)!);

  const writeNoteIds = new Set([...changedNotes, ...repairedNotes]);
  const writeFolderIds = new Set([...changedFolders, ...repairedFolders]);
  return {
    notes: outNotes,
    collections: outFolders,
    writeNotes: [...writeNoteIds].filter((id) => notes.has(id)).map((id) => notes.get(id)!),
    writeCollections: [...writeFolderIds].filter((id) => folders.has(id)).map((id) => folders.get(id)!),
    deletedNotes,
    deletedCollections,
    conflicts,
    tombstones,
    count: changedNotes.size + changedFolders.size + deletedNotes.length + deletedCollections.length + conflicts.length,
  };
}

function timesOf(n: Note): FieldTimes | undefined {
  return isObj(n.fieldTimes) ? (n.fieldTimes as FieldTimes) : undefined;
}

/**
 * Field by field, the later change wins, so a title changed on one device
 * survives a text or folder change made later on another. Records without
 * field times count every field as changed at their `updated`, which is the
 * whole-record rule they were written under. `merged` (a copy of the side
 * taken for the other fields) receives the winning values and times.
 */
export function mergeFields(merged: Note, local: Note, inc: Note, incNewer: boolean): { differsFromLocal: boolean; differsFromIncoming: boolean } {
  const lt = timesOf(local);
  const it = timesOf(inc);
  let differsFromLocal = false;
  let differsFromIncoming = false;
  const target = merged as unknown as Record<string, unknown>;
  const times: Partial<Record<TimedField, number>> = {};
  for (const f of TIMED_FIELDS) {
    const tl = fieldTime(local, f);
    const ti = fieldTime(inc, f);
    times[f] = Math.max(tl, ti);
    const lv = local[f];
    const iv = inc[f];
    let useLocal: boolean;
    if (sameValue(lv, iv)) useLocal = !incNewer;
    else if (tl !== ti) useLocal = tl > ti;
    // A full tie keeps ours; the merged record then differs from the
    // incoming one, goes back stamped later, and that settles it everywhere.
    else useLocal = !incNewer;
    const v = useLocal ? lv : iv;
    if (v === undefined) delete target[f];
    else target[f] = Array.isArray(v) ? [...v] : v;
    if (!sameValue(v, lv)) differsFromLocal = true;
    if (!sameValue(v, iv)) differsFromIncoming = true;
  }
  if (lt || it) {
    const floor = Math.min(lt && typeof lt._ === 'number' ? lt._ : local.updated, it && typeof it._ === 'number' ? it._ : inc.updated);
    const out: FieldTimes = { _: floor };
    for (const f of TIMED_FIELDS) if (times[f]! > floor) out[f] = times[f];
    merged.fieldTimes = out;
    if (!lt || TIMED_FIELDS.some((f) => fieldTime(merged, f) !== fieldTime(local, f))) differsFromLocal = true;
  }
  return { differsFromLocal, differsFromIncoming };
}

/**
 * A locked note's text is one encrypted envelope: merging two envelopes
 * character by character would leave a text nobody can decrypt. The text
 * states only tell whether one side already saw the other; concurrent
 * versions keep the newer one whole and save the other as a conflict copy.
 */
function mergeLocked(
  local: Note,
  inc: Note & { ystate: string },
  env: MergeEnv,
  bump: (incUpdated: number) => number,
): { note: Note; changed: boolean; conflict?: ConflictDraft } {
  const incNewer = inc.updated > local.updated;
  const doc = env.texts.docFor(local);
  applyText(doc, local.text);
  const fields: Note = incNewer ? { ...inc } : { ...local };

  if (local.text === inc.text) {
    applyState(doc, inc.ystate);
    applyText(doc, local.text);
    fields.text = local.text;
    fields.ystate = encodeDoc(doc);
    return { note: fields, changed: incNewer };
  }

  const mine = encodeDocBytes(doc);
  if (stateContains(mine, inc.ystate)) {
    // The incoming version is one this device has already moved past.
    fields.text = local.text;
    fields.ystate = encodeDoc(doc);
    fields.updated = bump(inc.updated);
    return { note: fields, changed: true };
  }
  const theirs = decodeState(inc.ystate);
  if (theirs && stateContains(theirs, encodeDoc(doc))) {
    env.texts.drop(local.id);
    return { note: { ...inc }, changed: true };
  }

  // Concurrent: the newer wins whole (ties broken the same way on every device).
  const incWins = inc.updated !== local.updated ? incNewer : inc.text > local.text;
  const winner = incWins ? inc : local;
  const loser = incWins ? local : inc;
  // Taking in the other side's history (even when unreadable, the whole text
  // still wins) lets the next comparison see that this version covers both.
  applyState(doc, inc.ystate);
  applyText(doc, winner.text);
  // The result keeps the winner's own time. A settlement stamped with the
  // time it was made would be newer than the other side's settlement of the
  // same two versions, and each device would take the other's for ever.
  const note: Note = { ...(incWins ? inc : local), text: docText(doc), ystate: encodeDoc(doc) };
  const conflict = loser.text.trim() ? conflictOf(loser) : undefined;
  return { note, changed: true, conflict };
}

/** "Title (конфлікт)" for a conflict copy, with the untitled name when the note had none. */
export function conflictTitle(title: string, translate: (s: string) => string): string {
  return (title.trim() ? title : translate('Без назви')) + translate(' (конфлікт)');
}
