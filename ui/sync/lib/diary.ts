// How two versions of a day page's diary data combine when both hold content.
// Without per-item times nothing tells a deletion from an addition, so items
// are united rather than dropped: an event added on one device survives a
// reminder being marked fired on the other. The diary module may install a
// richer rule through the engine's diary merge point.

export type Diary = Record<string, unknown>;
/** (local, incoming, whether the incoming note is the newer one) → merged diary data. */
export type DiaryMergeHook = (local: Diary, incoming: Diary, incomingNewer: boolean) => Diary;

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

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

function mergeEvents(newer: unknown, older: unknown): unknown[] | undefined {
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
    // Same event on both sides: the newer version's fields, with reminder
    // days shown on either device kept, so a reminder never fires twice.
    const cur = out[at] as Record<string, unknown>;
    const fired = unionList(cur.fired, ev.fired);
    if (fired) out[at] = { ...cur, fired: fired.slice(-9) };
  }
  return out;
}

export const mergeDiary: DiaryMergeHook = (local, incoming, incomingNewer) => {
  const newer = incomingNewer ? incoming : local;
  const older = incomingNewer ? local : incoming;
  const out: Diary = { ...older, ...newer };
  const events = mergeEvents(newer.events, older.events);
  if (events) out.events = events;
  const attached = unionList(newer.attached, older.attached);
  if (attached) out.attached = attached;
  const habits = unionList(newer.habits, older.habits);
  if (habits) out.habits = habits;
  if (newer.mood === undefined && older.mood !== undefined) out.mood = older.mood;
  if (isObj(older.header) || isObj(newer.header)) out.header = { ...(isObj(older.header) ? older.header : {}), ...(isObj(newer.header) ? newer.header : {}) };
  return out;
};
