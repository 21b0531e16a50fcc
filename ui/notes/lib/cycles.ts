import type { Collection } from '../../base/lib/records';

/**
 * Folders whose parent chain loops back to themselves can never be reached
 * from the root and would hang any walk up the tree. For each cycle, the
 * newest member (by `updated`, then `created`, then id) is made a root folder.
 * Returns the ids of folders whose parent was cleared.
 */
export function findCycleBreaks(collections: readonly Collection[]): string[] {
  const byId = new Map<string, Collection>();
  for (const c of collections) byId.set(c.id, c);
  const parent = new Map<string, string | null>();
  for (const c of collections) parent.set(c.id, c.parentId);
  const state = new Map<string, 1 | 2>(); // 1 = on the current path, 2 = done
  const breaks: string[] = [];
  const newer = (a: Collection, b: Collection) => {
    const ua = a.updated ?? a.created;
    const ub = b.updated ?? b.created;
    if (ua !== ub) return ua > ub;
    if (a.created !== b.created) return a.created > b.created;
    return a.id > b.id;
  };
  for (const start of collections) {
    if (state.has(start.id)) continue;
    const path: string[] = [];
    let cur: string | null = start.id;
    while (cur !== null && byId.has(cur) && !state.has(cur)) {
      state.set(cur, 1);
      path.push(cur);
      cur = parent.get(cur) ?? null;
    }
    if (cur !== null && state.get(cur) === 1) {
      const loop = path.slice(path.indexOf(cur));
      let pick = byId.get(loop[0])!;
      for (const id of loop) if (newer(byId.get(id)!, pick)) pick = byId.get(id)!;
      breaks.push(pick.id);
      parent.set(pick.id, null);
    }
    for (const id of path) state.set(id, 2);
  }
  return breaks;
}
