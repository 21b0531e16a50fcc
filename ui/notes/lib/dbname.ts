// Which local database a page opens, decided once from the profile registry
// (`tavlet.profiles`). Pure rules; reading and writing the registry is done by
// the callers.

export const FIRST_DB = 'tavlet';
export const GUEST_DB = 'tavlet-guest';
export const PROFILE_DB_PREFIX = 'tavlet-p-';

export interface ProfileRegistry {
  active: string | null;
  adopted: boolean;
  dbs: Record<string, string>;
  info: Record<string, unknown>;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** A registry read from storage; anything malformed falls back field by field. */
export function normalizeRegistry(raw: unknown): ProfileRegistry {
  const reg: ProfileRegistry = { active: null, adopted: false, dbs: Object.create(null), info: Object.create(null) };
  if (!isRecord(raw)) return reg;
  if (typeof raw.active === 'string' && raw.active) reg.active = raw.active;
  reg.adopted = raw.adopted === true;
  if (isRecord(raw.dbs)) {
    for (const [k, v] of Object.entries(raw.dbs)) if (typeof v === 'string' && v) reg.dbs[k] = v;
  }
  if (isRecord(raw.info)) {
    for (const [k, v] of Object.entries(raw.info)) reg.info[k] = v;
  }
  return reg;
}

/** The database of the page: the active profile's, else the guest one once adopted, else the first. */
export function chooseDatabaseName(reg: ProfileRegistry): string {
  if (reg.active && Object.prototype.hasOwnProperty.call(reg.dbs, reg.active)) return reg.dbs[reg.active];
  return reg.adopted ? GUEST_DB : FIRST_DB;
}

/** FNV-1a over UTF-16 units, base 36: short, stable across runs and platforms. */
export function shortHash(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(36).padStart(7, '0');
}

/**
 * The database name for a profile id. Characters outside A–Z, a–z, 0–9, `_`
 * and `-` are removed; when that changed the id, a hash of the original id is
 * appended, so that ids differing only in removed characters (`a.b` and `ab`)
 * never share a database. Ids that need no stripping keep their plain name.
 */
export function profileDatabaseName(profileId: string): string {
  const stripped = profileId.replace(/[^A-Za-z0-9_-]/g, '');
  if (stripped === profileId && stripped) return PROFILE_DB_PREFIX + stripped;
  return `${PROFILE_DB_PREFIX}${stripped}${stripped ? '-' : ''}${shortHash(profileId)}`;
}

/**
 * Gives a newly active profile its database, returning the updated registry
 * (a new object) and the name. The first profile on the device adopts the
 * first database; later ones get their own. A name already taken by another
 * profile gets a numeric suffix.
 */
export function assignDatabase(reg: ProfileRegistry, profileId: string): { registry: ProfileRegistry; name: string } {
  if (Object.prototype.hasOwnProperty.call(reg.dbs, profileId)) return { registry: reg, name: reg.dbs[profileId] };
  const used = new Set(Object.values(reg.dbs));
  let name: string;
  let adopted = reg.adopted;
  if (!adopted && !used.has(FIRST_DB)) {
    name = FIRST_DB;
    adopted = true;
  } else {
    adopted = true;
    const base = profileDatabaseName(profileId);
    name = base;
    for (let n = 2; used.has(name) || name === FIRST_DB || name === GUEST_DB; n++) name = `${base}-${n}`;
  }
  const dbs: Record<string, string> = Object.create(null);
  for (const [k, v] of Object.entries(reg.dbs)) dbs[k] = v;
  dbs[profileId] = name;
  return { registry: { ...reg, adopted, dbs }, name };
}
