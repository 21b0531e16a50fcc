// The settings journal: for each synchronised setting its last value and the
// time it was changed. Each key is exchanged on its own and the newest change
// wins, so two devices changing different settings never undo each other.
import { booleanEntries } from '../../base/lib/objects';

export interface JournalEntry {
  v: unknown;
  t: number;
}
export type Journal = Record<string, JournalEntry>;

export const SYNC_GROUPS = ['profile', 'appearance', 'lists', 'notes', 'modules', 'diary'] as const;
export type SyncGroup = (typeof SYNC_GROUPS)[number];

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function isEntry(v: unknown): v is JournalEntry {
  return isObj(v) && 'v' in v && typeof v.t === 'number' && Number.isFinite(v.t);
}

/** A journal from stored or received JSON; anything unreadable counts as empty. */
export function parseJournal(raw: unknown): Journal {
  let v = raw;
  if (typeof raw === 'string') {
    try {
      v = JSON.parse(raw);
    } catch {
      return {};
    }
  }
  if (!isObj(v)) return {};
  const out: Journal = {};
  for (const [k, e] of Object.entries(v)) if (isEntry(e)) out[k] = { v: e.v, t: e.t };
  return out;
}

/** The stored group switches: boolean entries only, on a prototype-free object; anything unreadable counts as none. */
export function parseGroups(raw: string | null): Record<string, boolean> {
  if (raw === null) return booleanEntries(null);
  try {
    return booleanEntries(JSON.parse(raw));
  } catch {
    return booleanEntries(null);
  }
}

/** Only an explicit false switches a group off. */
export function groupOn(groups: unknown, group: string): boolean {
  return !(isObj(groups) && groups[group] === false);
}

/** Entries to send: registered keys of switched-on groups changed after the last accepted upload. */
export function outgoing(journal: Journal, groupOf: (key: string) => string | undefined, groups: unknown, pushed: number): Journal {
  const out: Journal = {};
  for (const [k, e] of Object.entries(journal)) {
    const g = groupOf(k);
    if (g !== undefined && groupOn(groups, g) && e.t > pushed) out[k] = e;
  }
  return out;
}

/**
 * Takes in what the server sent. Returns the keys stored (received entry
 * newer than the journal's) and the new journal; which of them to apply is the
 * caller's decision (registered, group on, value differs).
 */
export function mergeJournal(journal: Journal, received: unknown): { journal: Journal; stored: string[] } {
  const incoming = parseJournal(received);
  const next: Journal = { ...journal };
  const stored: string[] = [];
  for (const [k, e] of Object.entries(incoming)) {
    const cur = next[k];
    if (cur && cur.t >= e.t) continue;
    next[k] = e;
    stored.push(k);
  }
  return { journal: next, stored };
}

export function sameValue(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
