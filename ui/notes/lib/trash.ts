import type { Note } from '../../base/lib/records';

export const DAY_MS = 86_400_000;
export const PURGE_DAYS = 30;
export const TRASH_PERIODS = [0, 7, 30, 90] as const;
export type TrashPeriod = (typeof TRASH_PERIODS)[number];

/** Ids of trashed notes whose time in the trash exceeds `days`. Zero days selects nothing. */
export function trashExpired(notes: readonly Note[], days: number, now: number): string[] {
  if (!(days > 0)) return [];
  const limit = now - days * DAY_MS;
  const out: string[] = [];
  for (const n of notes) if (typeof n.deletedAt === 'number' && n.deletedAt < limit) out.push(n.id);
  return out;
}

/** The stored period; anything unreadable or out of range is "never". */
export function parseTrashPeriod(raw: string | null | undefined): TrashPeriod {
  const n = Number(raw);
  return (TRASH_PERIODS as readonly number[]).includes(n) && raw != null && raw.trim() !== '' ? (n as TrashPeriod) : 0;
}
