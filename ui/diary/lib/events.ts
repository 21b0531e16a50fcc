// The event record kept in a day page's `meta.diary.events`, and the
// changes the diary makes to that record. Every change stamps the event with
// its change time, and a deletion leaves a tombstone, so two devices that
// changed one day page merge event by event (see the sync's diary merge).
import { DIARY_REMOVED, EVENT_CHANGED, FIRED_KEPT } from '../../sync/lib/diary';
import { parseDayKey } from './days';

export type EventKind = 'event' | 'reminder' | 'task' | 'birthday';
export type Repeat = 'daily' | 'weekly' | 'monthly' | 'yearly';

export interface DiaryEvent {
  id: string;
  kind: EventKind;
  title: string;
  start?: string;
  end?: string;
  emoji?: string;
  color?: string;
  group?: string;
  remind?: number;
  repeat?: Repeat;
  every?: number;
  weekdays?: number[];
  until?: string;
  count?: number;
  place?: string;
  desc?: string;
  noteId?: string;
  src?: string;
  done?: boolean;
  fired: string[];
  /** Time of the last change the user made (ms); reminder marks leave it alone. */
  changed?: number;
  /** IANA time zone the event's times were set in; absent = the device's. */
  tz?: string;
}

export interface DiaryData {
  events: DiaryEvent[];
  attached: string[];
  header?: Record<string, unknown>;
  mood?: number;
  habits?: string[];
  /** Deleted event id → time of deletion (ms). */
  removed: Record<string, number>;
}

export const KINDS: readonly EventKind[] = ['event', 'reminder', 'task', 'birthday'];
export const KIND_COLORS: Readonly<Record<EventKind, string>> = {
  event: '#5E8FD6',
  reminder: '#E0792E',
  task: '#3E9B6B',
  birthday: '#DE6FA6',
};

const REPEATS: readonly Repeat[] = ['daily', 'weekly', 'monthly', 'yearly'];
const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;
const COLOR = /^#[0-9A-Fa-f]{6}$/;

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

/** An event as stored, with every malformed field dropped; null when it has no id or title. */
export function normaliseEvent(raw: unknown): DiaryEvent | null {
  if (!isObj(raw) || typeof raw.id !== 'string' || !raw.id || typeof raw.title !== 'string') return null;
  const ev: DiaryEvent = {
    id: raw.id,
    kind: KINDS.includes(raw.kind as EventKind) ? (raw.kind as EventKind) : 'event',
    title: raw.title,
    fired: Array.isArray(raw.fired) ? raw.fired.filter((d): d is string => typeof d === 'string' && parseDayKey(d) !== null).slice(-FIRED_KEPT) : [],
  };
  if (typeof raw.start === 'string' && TIME.test(raw.start)) {
    ev.start = raw.start;
    if (typeof raw.end === 'string' && TIME.test(raw.end)) ev.end = raw.end;
  }
  for (const k of ['emoji', 'group', 'place', 'desc', 'noteId', 'src', 'tz'] as const) {
    const v = str(raw[k]);
    if (v !== undefined) ev[k] = v;
  }
  if (typeof raw.color === 'string' && COLOR.test(raw.color)) ev.color = raw.color;
  if (typeof raw.remind === 'number' && Number.isFinite(raw.remind) && raw.remind >= 0) ev.remind = raw.remind;
  if (REPEATS.includes(raw.repeat as Repeat)) {
    ev.repeat = raw.repeat as Repeat;
    if (typeof raw.every === 'number' && raw.every >= 2) ev.every = Math.min(99, Math.floor(raw.every));
    if (ev.repeat === 'weekly' && Array.isArray(raw.weekdays)) {
      const days = [...new Set(raw.weekdays.filter((d): d is number => Number.isInteger(d) && d >= 0 && d <= 6))].sort((a, b) => a - b);
      if (days.length) ev.weekdays = days;
    }
    if (typeof raw.until === 'string' && parseDayKey(raw.until)) ev.until = raw.until;
    if (typeof raw.count === 'number' && raw.count >= 2) ev.count = Math.floor(raw.count);
  }
  if (raw.done === true) ev.done = true;
  if (typeof raw[EVENT_CHANGED] === 'number' && Number.isFinite(raw[EVENT_CHANGED])) ev.changed = raw[EVENT_CHANGED] as number;
  return ev;
}

/** A page's diary data with every malformed field replaced by its default. */
export function normaliseDiary(raw: unknown): DiaryData {
  const d = isObj(raw) ? raw : {};
  const out: DiaryData = {
    events: Array.isArray(d.events) ? d.events.map(normaliseEvent).filter((e): e is DiaryEvent => e !== null) : [],
    attached: Array.isArray(d.attached) ? [...new Set(d.attached.filter((x): x is string => typeof x === 'string' && x !== ''))] : [],
    removed: {},
  };
  if (isObj(d.header)) out.header = { ...d.header };
  if (typeof d.mood === 'number' && Number.isInteger(d.mood) && d.mood >= 1 && d.mood <= 5) out.mood = d.mood;
  if (Array.isArray(d.habits)) out.habits = d.habits.filter((x): x is string => typeof x === 'string');
  const removed = d[DIARY_REMOVED];
  if (isObj(removed)) {
    for (const [id, at] of Object.entries(removed)) if (typeof at === 'number' && Number.isFinite(at)) out.removed[id] = at;
  }
  return out;
}

// The changes below return new records and leave their input alone; `now`
// is the app clock, so that change times compare across devices.

/** Adds or replaces an event (by id); its change time becomes `now`. */
export function putEvent(diary: DiaryData, ev: DiaryEvent, now: number): DiaryData {
  const stamped = { ...ev, changed: now };
  const at = diary.events.findIndex((e) => e.id === ev.id);
  const events = at < 0 ? [...diary.events, stamped] : diary.events.map((e, i) => (i === at ? stamped : e));
  const removed = { ...diary.removed };
  delete removed[ev.id];
  return { ...diary, events, removed };
}

/** Removes an event and remembers when, so that a copy elsewhere does not bring it back. */
export function removeEvent(diary: DiaryData, id: string, now: number): DiaryData {
  if (!diary.events.some((e) => e.id === id)) return diary;
  return { ...diary, events: diary.events.filter((e) => e.id !== id), removed: { ...diary.removed, [id]: now } };
}

/**
 * Notes that an occurrence's reminder was shown. Not a change of the event:
 * an edit made elsewhere meanwhile must still win the merge.
 */
export function markFired(diary: DiaryData, id: string, day: string): DiaryData {
  return {
    ...diary,
    events: diary.events.map((e) => (e.id === id && !e.fired.includes(day) ? { ...e, fired: [...e.fired, day].slice(-FIRED_KEPT) } : e)),
  };
}

/** Moves an event between two pages' diary data: a removal there and an addition here. */
export function moveEventBetween(from: DiaryData, to: DiaryData, id: string, now: number): { from: DiaryData; to: DiaryData } | null {
  const ev = from.events.find((e) => e.id === id);
  if (!ev) return null;
  return { from: removeEvent(from, id, now), to: putEvent(to, ev, now) };
}
