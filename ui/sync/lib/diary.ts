// How two versions of a day page's diary data combine when both hold content.
// Each event carries the time of its last change (`changed`) and a deleted
// event leaves its id and deletion time in `removed`, so the merge can tell
// an event one device added from one the other device deleted: the later of
// the event's change and its deletion decides, event by event.

export type Diary = Record<string, unknown>;
/** (local, incoming, whether the incoming note is the newer one) → merged diary data. */
export type DiaryMergeHook = (local: Diary, incoming: Diary, incomingNewer: boolean) => Diary;

/** The event field that holds the time of its last change (ms). */
export const EVENT_CHANGED = 'changed';
/** The diary field that maps a deleted event's id to the time of deletion (ms). */
export const DIARY_REMOVED = 'removed';
/** Reminder days kept per event. */
export const FIRED_KEPT = 9;

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const time = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function unionList(a: unknown, b: unknown): unknown[] | undefined {
  const la = Array.isArray(a) ? a : [];
  const lb = Array.isArray(b) ? b : [];
  if (!Array.isArray(a) && !Array.isArray(b)) return undefined;
  const seen = new Set<string>();
  const out: unknown[] = [];
  for (const v of [...la, ...lb]) {
    const key = JSON.stringify(v);
    if (!seen.has(key)) {
      seen.add(key);
      out.push(v);
    }
  }
  return out;
}

/** Deletion times of both sides; the later one counts for an id deleted on both. */
export function mergeRemoved(a: unknown, b: unknown): Record<string, number> | undefined {
  if (!isObj(a) && !isObj(b)) return undefined;
  const out: Record<string, number> = {};
  for (const side of [a, b]) {
    if (!isObj(side)) continue;
    for (const [id, at] of Object.entries(side)) {
      if (typeof at === 'number' && Number.isFinite(at)) out[id] = Math.max(out[id] ?? at, at);
    }
  }
  return out;
}

function mergeEvents(newer: unknown, older: unknown, removed: Record<string, number>): unknown[] | undefined {
  if (!Array.isArray(newer) && !Array.isArray(older)) return undefined;
  const out: unknown[] = [];
  const index = new Map<string, number>();
  for (const ev of Array.isArray(newer) ? newer : []) {
    if (isObj(ev) && typeof ev.id === 'string') index.set(ev.id, out.length);
    out.push(ev);
  }
  for (const ev of Array.isArray(older) ? older : []) {
    if (!isObj(ev) || typeof ev.id !== 'string') {
      if (!out.some((x) => JSON.stringify(x) === JSON.stringify(ev))) out.push(ev);
      continue;
    }
    const at = index.get(ev.id);
    if (at === undefined) {
      index.set(ev.id, out.length);
      out.push(ev);
      continue;
    }
    // Same event on both sides: the version changed last (the newer page's
    // on a tie), with reminder days shown on either device kept, so a
    // reminder never fires twice.
    const cur = out[at] as Record<string, unknown>;
    const pick = time(ev[EVENT_CHANGED]) > time(cur[EVENT_CHANGED]) ? ev : cur;
    const fired = unionList(cur.fired, ev.fired);
    out[at] = fired ? { ...pick, fired: fired.slice(-FIRED_KEPT) } : pick;
  }
  // A deletion outlives every version of the event from before it; an event
  // changed after its deletion (moved back to this day, edited elsewhere
  // later) stays.
  return out.filter((ev) => {
    if (!isObj(ev) || typeof ev.id !== 'string') return true;
    const gone = removed[ev.id];
    return gone === undefined || time(ev[EVENT_CHANGED]) > gone;
  });
}

export const mergeDiary: DiaryMergeHook = (local, incoming, incomingNewer) => {
  const newer = incomingNewer ? incoming : local;
  const older = incomingNewer ? local : incoming;
  const out: Diary = { ...older, ...newer };
  const removed = mergeRemoved(newer[DIARY_REMOVED], older[DIARY_REMOVED]);
  if (removed) out[DIARY_REMOVED] = removed;
  const events = mergeEvents(newer.events, older.events, removed ?? {});
  if (events) out.events = events;
  const attached = unionList(newer.attached, older.attached);
  if (attached) out.attached = attached;
  const habits = unionList(newer.habits, older.habits);
  if (habits) out.habits = habits;
  if (newer.mood === undefined && older.mood !== undefined) out.mood = older.mood;
  if (isObj(older.header) || isObj(newer.header)) out.header = { ...(isObj(older.header) ? older.header : {}), ...(isObj(newer.header) ? newer.header : {}) };
  return out;
};
