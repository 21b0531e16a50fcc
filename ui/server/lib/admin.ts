// The server state an administrator sees, read defensively from an answer:
// whatever is missing or malformed reads as empty rather than breaking the view.

export interface AllowedAddress {
  email: string;
  added: number;
}

export interface ServerUser {
  id: string;
  name: string;
  email: string;
  notes: number;
  lastLogin: number;
  admin: boolean;
  bootstrap: boolean;
}

export interface AdminState {
  open: boolean;
  admins: string[];
  allowed: AllowedAddress[];
  users: ServerUser[];
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');
const int = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const obj = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' ? (v as Record<string, unknown>) : {});

export function adminState(answer: unknown): AdminState {
  const a = obj(answer);
  return {
    open: a.open === true,
    admins: list(a.admins).filter((e): e is string => typeof e === 'string' && e !== ''),
    allowed: list(a.allowed)
      .map((x) => (typeof x === 'string' ? { email: x, added: 0 } : { email: str(obj(x).email), added: int(obj(x).added) }))
      .filter((x) => x.email !== ''),
    users: list(a.users)
      .map((x) => {
        const u = obj(x);
        return {
          id: str(u.id),
          name: str(u.name),
          email: str(u.email),
          notes: int(u.notes),
          lastLogin: int(u.lastLogin),
          admin: u.admin === true,
          bootstrap: u.bootstrap === true,
        };
      })
      .filter((u) => u.id !== ''),
  };
}

export type LimitKey = 'notes' | 'images' | 'files' | 'audio' | 'count';
export type LimitFields = Record<LimitKey, number>;

export const LIMIT_FIELDS: readonly (readonly [LimitKey, string])[] = [
  ['notes', 'Нотатки й теки, МБ'],
  ['images', 'Картинки, МБ'],
  ['files', 'Прикріплені файли, МБ'],
  ['audio', 'Аудіозаписи, МБ'],
  ['count', 'Кількість нотаток'],
];

/** The form's values from an answer's `limits`; null when the answer has none. */
export function limitsOf(limits: unknown): LimitFields | null {
  if (!limits || typeof limits !== 'object') return null;
  const l = limits as Record<string, unknown>;
  const out = {} as LimitFields;
  for (const [k] of LIMIT_FIELDS) out[k] = Math.max(0, Math.floor(int(l[k])));
  return out;
}
