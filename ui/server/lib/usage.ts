// How the server's space answer reads: sizes, "a of b" texts and the meters
// beside each row. Pure, so the wording and rounding are checked in Node.

export type Translate = (text: string, params?: Record<string, string | number>) => string;

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

/** 999 → "999 B", 1,500 → "2 KB", 1,250,000 → "1.3 MB" (the decimal sign of `locale`). */
export function formatSize(bytes: number, locale: string): string {
  const n = num(bytes);
  if (n < 1000) return `${Math.round(n)} B`;
  if (n < 1_000_000) return `${Math.round(n / 1000)} KB`;
  return `${new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }).format(n / 1_000_000)} MB`;
}

export interface Meter {
  /** used ÷ limit, at most 1. */
  fraction: number;
  /** 90 % or more. */
  full: boolean;
  /** Bar width in percent: 0 for nothing used, else at least 1. */
  width: number;
}

export function meterOf(used: number, limit: number): Meter | null {
  const l = num(limit);
  if (!l) return null;
  const u = num(used);
  const fraction = Math.min(1, u / l);
  return { fraction, full: fraction >= 0.9, width: u === 0 ? 0 : Math.max(1, fraction * 100) };
}

export interface UsageRow {
  key: string;
  label: string;
  text: string;
  meter: Meter | null;
}

export interface UsageView {
  rows: UsageRow[];
  /** The whole server's database: only in an administrator's answer. */
  database: UsageRow | null;
}

const KINDS = [
  ['notes', 'Нотатки й теки'],
  ['images', 'Картинки'],
  ['files', 'Прикріплені файли'],
  ['audio', 'Аудіозаписи'],
] as const;

/** The rows of a `/usage` answer; null when it has no `used` (the block is then hidden). */
export function usageView(answer: unknown, t: Translate, locale: string): UsageView | null {
  if (!answer || typeof answer !== 'object') return null;
  const a = answer as Record<string, unknown>;
  if (!a.used || typeof a.used !== 'object') return null;
  const used = a.used as Record<string, unknown>;
  const limits = (a.limits && typeof a.limits === 'object' ? a.limits : {}) as Record<string, unknown>;
  const size = (b: number) => formatSize(b, locale);
  const sized = (u: number, l: number) => (num(l) ? t('{a} з {b}', { a: size(u), b: size(l) }) : t('{a}, без обмеження', { a: size(u) }));
  const row = (key: string, label: string, u: number, l: number): UsageRow => ({ key, label: t(label), text: sized(u, l), meter: meterOf(u, l) });

  const total = num(used.notes) + num(used.images) + num(used.audio) + num(used.files) + num(used.encrypted);
  const kindLimits = KINDS.map(([k]) => num(limits[k]));
  const totalLimit = num(a.limitBytes) || (kindLimits.every((l) => l > 0) ? kindLimits.reduce((s, l) => s + l, 0) : 0);

  const rows: UsageRow[] = [row('total', 'Усього', total, totalLimit)];
  for (const [k, label] of KINDS) rows.push(row(k, label, num(used[k]), num(limits[k])));
  if (num(used.encrypted)) rows.push(row('encrypted', 'Зашифровані файли', num(used.encrypted), 0));
  const count = Math.round(num(used.count));
  const countLimit = Math.round(num(limits.count));
  const fmt = new Intl.NumberFormat(locale);
  rows.push({
    key: 'count',
    label: t('Кількість нотаток'),
    text: countLimit ? t('{n} з {m}', { n: fmt.format(count), m: fmt.format(countLimit) }) : fmt.format(count),
    meter: meterOf(count, countLimit),
  });

  let database: UsageRow | null = null;
  if (a.database && typeof a.database === 'object') {
    const d = a.database as Record<string, unknown>;
    database = row('database', 'Зайнято', num(d.size), num(d.limit));
  }
  return { rows, database };
}
