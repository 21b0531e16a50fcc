// The per-device preferences store. It must never fail an action: private
// browsing, a full quota or a disabled store all degrade to defaults.
import { booleanEntries, isPlainObject } from './lib/objects';

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readPref(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writePref(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    /* a full or unavailable store skips the write */
  }
}

export function removePref(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    /* see writePref */
  }
}

/** Reads a JSON value; unparsable or rejected values give the fallback. */
export function readJsonPref<T>(key: string, fallback: T, accept?: (v: unknown) => v is T): T {
  const raw = readPref(key);
  if (raw == null) return fallback;
  try {
    const value: unknown = JSON.parse(raw);
    if (accept && !accept(value)) return fallback;
    return value as T;
  } catch {
    return fallback;
  }
}

export function writeJsonPref(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writePref(key, text);
}

// ---------------------------------------------------------------------------
// The key registry. Every key the application stores is listed here, with the
// folder whose code gives it meaning, so a new key never collides with an old
// one and synced-settings code can tell device keys from profile keys.

export interface PrefKey {
  /** The key, or its prefix when `prefix` is set (the rest is an id). */
  key: string;
  prefix?: boolean;
  owner: 'app' | 'notes' | 'editor' | 'sync' | 'diary' | 'transfer';
}

export const PREF_KEYS: readonly PrefKey[] = [
  { key: 'tavlet.lang', owner: 'app' },
  { key: 'tavlet.theme', owner: 'app' },
  { key: 'tavlet.font', owner: 'app' },
  { key: 'tavlet.noteFont', owner: 'app' },
  { key: 'tavlet.modules', owner: 'app' },
  { key: 'tavlet.mod.', prefix: true, owner: 'app' },
  { key: 'tavlet.remindUi', owner: 'app' },
  { key: 'tavlet.typewriter', owner: 'editor' },
  { key: 'tavlet.sort', owner: 'notes' },
  { key: 'tavlet.groupSub', owner: 'notes' },
  { key: 'tavlet.pinnedTags', owner: 'notes' },
  { key: 'tavlet.trashDays', owner: 'notes' },
  { key: 'tavlet.emoji', owner: 'editor' },
  { key: 'tavlet.profile', owner: 'sync' },
  { key: 'tavlet.profile.', prefix: true, owner: 'sync' },
  { key: 'tavlet.profiles', owner: 'sync' },
  { key: 'tavlet.gphoto.', prefix: true, owner: 'sync' },
  { key: 'tavlet.sync', owner: 'sync' },
  { key: 'tavlet.sync.', prefix: true, owner: 'sync' },
  { key: 'tavlet.prefs.', prefix: true, owner: 'sync' },
  { key: 'tavlet.syncgroups', owner: 'sync' },
  { key: 'tavlet.e2e.key.', prefix: true, owner: 'sync' },
  { key: 'tavlet.e2e.seen.', prefix: true, owner: 'sync' },
  { key: 'tavlet.e2e.purge.', prefix: true, owner: 'sync' },
  { key: 'tavlet.e2e.dismissed.', prefix: true, owner: 'sync' },
  { key: 'tavlet.push', owner: 'sync' },
  { key: 'tavlet.board', owner: 'app' },
  { key: 'tavlet.diary.view', owner: 'diary' },
  { key: 'tavlet.diary.autopages', owner: 'diary' },
  { key: 'tavlet.diary.setup', owner: 'diary' },
  { key: 'tavlet.diary.header', owner: 'diary' },
  { key: 'tavlet.diary.options', owner: 'diary' },
  { key: 'tavlet.diary.soonDays', owner: 'diary' },
  { key: 'tavlet.diary.cals.', prefix: true, owner: 'diary' },
  { key: 'tavlet.diary.calcache.', prefix: true, owner: 'diary' },
  { key: 'tavlet.diary.calfired.', prefix: true, owner: 'diary' },
];

/** The registry entry that governs a stored key, or nothing for a foreign key. */
export function prefKeyOf(key: string): PrefKey | undefined {
  let best: PrefKey | undefined;
  for (const k of PREF_KEYS) {
    if (k.prefix ? key.startsWith(k.key) && key.length > k.key.length : key === k.key) {
      // The longest matching entry wins: `tavlet.e2e.key.x` over a shorter prefix.
      if (!best || k.key.length > best.key.length) best = k;
    }
  }
  return best;
}

// Typed readers. Each accepts only the values its key may hold; anything else
// (a hand-edited value, a value from a newer build) reads as the default.

export type ThemeChoice = 'auto' | 'light' | 'dark';
export type FontChoice = 'inter' | 'source' | 'golos' | 'system' | 'onest';
export type NoteFontChoice = 'ui' | 'serif';
export type SortChoice = 'updated' | 'created' | 'title';
export type TrashDays = 0 | 7 | 30 | 90;

function oneOf<T extends string>(value: string | null, allowed: readonly T[], fallback: T): T {
  return value !== null && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

function flag(key: string): boolean {
  return readPref(key) === '1';
}

function isBoolMap(v: unknown): v is Record<string, boolean> {
  return isPlainObject(v);
}


export const prefs = {
  lang: (): 'uk' | 'en' | null => {
    const v = readPref('tavlet.lang');
    return v === 'uk' || v === 'en' ? v : null;
  },
  theme: (): ThemeChoice => oneOf(readPref('tavlet.theme'), ['auto', 'light', 'dark'] as const, 'auto'),
  font: (): FontChoice => oneOf(readPref('tavlet.font'), ['inter', 'source', 'golos', 'system', 'onest'] as const, 'inter'),
  noteFont: (): NoteFontChoice => oneOf(readPref('tavlet.noteFont'), ['ui', 'serif'] as const, 'ui'),
  modules: (): Record<string, boolean> => booleanEntries(readJsonPref('tavlet.modules', {}, isBoolMap)),
  moduleSettings: (id: string): Record<string, unknown> => readJsonPref('tavlet.mod.' + id, {}, isPlainObject),
  remindUi: (): { chip: boolean; countdown: boolean } => {
    const v = readJsonPref<Record<string, unknown>>('tavlet.remindUi', {}, isPlainObject);
    // Only an explicit false turns one off.
    return { chip: v.chip !== false, countdown: v.countdown !== false };
  },
  typewriter: (): boolean => flag('tavlet.typewriter'),
  sort: (): SortChoice => oneOf(readPref('tavlet.sort'), ['updated', 'created', 'title'] as const, 'updated'),
  groupSub: (): boolean => flag('tavlet.groupSub'),
  pinnedTags: (): string[] =>
    readJsonPref<unknown[]>('tavlet.pinnedTags', [], Array.isArray).filter((x): x is string => typeof x === 'string'),
  trashDays: (): TrashDays => {
    const v = readPref('tavlet.trashDays');
    return v === '7' || v === '30' || v === '90' ? (Number(v) as TrashDays) : 0;
  },
  emoji: (): string[] =>
    readJsonPref<unknown[]>('tavlet.emoji', [], Array.isArray)
      .filter((x): x is string => typeof x === 'string')
      .slice(0, 32),
  /** The sidebar profile: `tavlet.profile.<id>` while a profile is active, else `tavlet.profile`. */
  profile: (profileId?: string | null): { name: string; photo: string } => {
    const v = readJsonPref<Record<string, unknown>>(profileId ? 'tavlet.profile.' + profileId : 'tavlet.profile', {}, isPlainObject);
    return { name: typeof v.name === 'string' ? v.name : '', photo: typeof v.photo === 'string' ? v.photo : '' };
  },
  push: (): boolean => flag('tavlet.push'),
  board: (): { boardId?: string; cfgs?: Record<string, unknown> } => {
    const v = readJsonPref<Record<string, unknown>>('tavlet.board', {}, isPlainObject);
    return {
      boardId: typeof v.boardId === 'string' ? v.boardId : undefined,
      cfgs: isPlainObject(v.cfgs) ? v.cfgs : undefined,
    };
  },
};
