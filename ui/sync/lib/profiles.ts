import { assignDatabase, type ProfileRegistry } from '../../notes/lib/dbname';
import { parseJournal, type Journal } from './journal';

// Profiles on this device: which one is active, which database each owns, and
// what the server told us about its user. Pure rules over the registry; the
// callers read and write it.

export interface UserRecord {
  id: string | null;
  email: string;
  gname: string;
  gphoto: string;
  admin: boolean;
}

export const GUEST_USER: UserRecord = { id: null, email: '', gname: '', gphoto: '', admin: false };

/** A user record as the server sent it (or as stored); anything odd becomes empty. */
export function parseUser(raw: unknown): UserRecord | null {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== 'string' || !r.id) return null;
  const str = (v: unknown) => (typeof v === 'string' ? v : '');
  return { id: r.id, email: str(r.email), gname: str(r.gname), gphoto: str(r.gphoto), admin: r.admin === true };
}

/** The user of the active profile, or the guest. */
export function currentUserOf(reg: ProfileRegistry): UserRecord {
  if (!reg.active) return GUEST_USER;
  return parseUser(reg.info[reg.active]) ?? { ...GUEST_USER, id: reg.active };
}

function copyRegistry(reg: ProfileRegistry): ProfileRegistry {
  const dbs: Record<string, string> = Object.create(null);
  const info: Record<string, unknown> = Object.create(null);
  for (const [k, v] of Object.entries(reg.dbs)) dbs[k] = v;
  for (const [k, v] of Object.entries(reg.info)) info[k] = v;
  return { ...reg, dbs, info };
}

/** Makes `id` (null: the guest) the active profile, giving it a database when it has none. */
export function switchRegistry(reg: ProfileRegistry, id: string | null, user?: UserRecord | null): ProfileRegistry {
  let next = copyRegistry(reg);
  if (id) {
    next = assignDatabase(next, id).registry;
    if (user) next.info[id] = { ...user, id };
  }
  next.active = id;
  return next;
}

/** Replaces the record of a profile the device already knows; others are left alone. */
export function updateUserRecord(reg: ProfileRegistry, id: string, user: UserRecord): ProfileRegistry | null {
  if (!Object.prototype.hasOwnProperty.call(reg.info, id)) return null;
  const next = copyRegistry(reg);
  next.info[id] = { ...user, id };
  return next;
}

/**
 * A new profile's settings journal: what this device kept for it, overlaid
 * with what the server holds, and the Google name and photo where neither
 * has one yet.
 */
export function seedJournal(stored: Journal, prefs: unknown, user: UserRecord, now: number): Journal {
  const out: Journal = { ...stored };
  for (const [k, e] of Object.entries(parseJournal(prefs))) out[k] = e;
  if (!out['profile.name'] && user.gname) out['profile.name'] = { v: user.gname, t: now };
  if (!out['profile.photo'] && user.gphoto) out['profile.photo'] = { v: user.gphoto, t: now };
  return out;
}

/** What the device calls itself when it signs in or pairs. */
export function deviceName(userAgent: string, inShell: boolean, translate: (s: string) => string): string {
  if (inShell) return translate('Windows-застосунок');
  const browsers: [string, string][] = [
    ['Edg/', 'Edge'],
    ['OPR/', 'Opera'],
    ['Firefox/', 'Firefox'],
    ['Chrome/', 'Chrome'],
    ['Safari/', 'Safari'],
  ];
  const browser = browsers.find(([k]) => userAgent.includes(k))?.[1] ?? translate('Браузер');
  const systems: [string, string][] = [
    ['iPhone', 'iPhone'],
    ['iPad', 'iPhone'],
    ['Android', 'Android'],
    ['Windows', 'Windows'],
    ['Mac', 'Mac'],
    ['Linux', 'Linux'],
  ];
  const system = systems.find(([k]) => userAgent.includes(k))?.[1];
  return system ? `${browser} · ${system}` : browser;
}
