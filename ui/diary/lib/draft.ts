// The event editor's rules as plain functions of a draft: the repeat
// choices, what changing the kind does, what saving keeps, and the fields of
// an event made from note text.
import { KIND_COLORS, type DiaryEvent, type EventKind, type Repeat } from './events';
import { parseQuickEvent } from './quick';

/** What the editor edits: an event without its id, reminder days or change time. */
export type Draft = Omit<DiaryEvent, 'id' | 'fired' | 'changed'>;

export type RepeatChoice = 'none' | 'daily' | 'weekdays' | 'weekly' | 'biweekly' | 'monthly' | 'yearly' | 'custom';

export const REPEAT_CHOICES: readonly { choice: RepeatChoice; label: string }[] = [
  { choice: 'none', label: 'Не повторювати' },
  { choice: 'daily', label: 'Щодня' },
  { choice: 'weekdays', label: 'У будні (пн–пт)' },
  { choice: 'weekly', label: 'Щотижня' },
  { choice: 'biweekly', label: 'Раз на два тижні' },
  { choice: 'monthly', label: 'Щомісяця' },
  { choice: 'yearly', label: 'Щороку' },
  { choice: 'custom', label: 'Інакше…' },
];

export const REMIND_CHOICES: readonly { value: number | undefined; label: string }[] = [
  { value: undefined, label: 'Без нагадування' },
  { value: 0, label: 'У момент початку' },
  { value: 5, label: 'За 5 хвилин' },
  { value: 15, label: 'За 15 хвилин' },
  { value: 30, label: 'За 30 хвилин' },
  { value: 60, label: 'За годину' },
  { value: 120, label: 'За 2 години' },
  { value: 1440, label: 'За день' },
];

export const KIND_LABELS: Readonly<Record<EventKind, string>> = {
  event: 'Подія',
  reminder: 'Нагадування',
  task: 'Справа',
  birthday: 'День народження',
};

export const EMOJI_CHOICES = ['🎂', '🍽️', '✈️', '🏥', '💼', '📞', '🎓', '🛒', '🏋️', '🎬', '🚗', '🎁', '💊', '📚', '☎️', '🎉'] as const;

const every = (d: Pick<Draft, 'every'>) => Math.max(1, Math.floor(d.every ?? 1) || 1);

/** The choice that names a stored rule. */
export function repeatChoiceOf(d: Draft): RepeatChoice {
  if (!d.repeat) return 'none';
  const i = every(d);
  const days = d.weekdays ?? [];
  if (d.repeat === 'weekly') {
    if (i === 1 && days.join() === '0,1,2,3,4') return 'weekdays';
    if (!days.length && i === 1) return 'weekly';
    if (!days.length && i === 2) return 'biweekly';
    return 'custom';
  }
  return i === 1 ? d.repeat : 'custom';
}

export function applyRepeatChoice(d: Draft, choice: RepeatChoice): Draft {
  const out: Draft = { ...d };
  if (choice === 'none') {
    for (const k of ['repeat', 'every', 'weekdays', 'until', 'count'] as const) delete out[k];
    return out;
  }
  delete out.every;
  delete out.weekdays;
  switch (choice) {
    case 'weekdays':
      return { ...out, repeat: 'weekly', weekdays: [0, 1, 2, 3, 4] };
    case 'biweekly':
      return { ...out, repeat: 'weekly', every: 2 };
    case 'custom':
      return { ...out, repeat: d.repeat ?? 'weekly', ...(d.every ? { every: d.every } : {}), ...(d.weekdays ? { weekdays: d.weekdays } : {}) };
    default:
      return { ...out, repeat: choice as Repeat };
  }
}

/** "Repeat every": above 1, rounded down, at most 99; anything else is 1 (stored as none). */
export function readEvery(raw: string): number | undefined {
  const n = Math.floor(Number(raw));
  return Number.isFinite(n) && n > 1 ? Math.min(99, n) : undefined;
}

/** "How many times": 10 by default, at least 2. */
export function readCount(raw: string): number {
  const n = Math.floor(Number(raw));
  return Number.isFinite(n) ? Math.max(2, n) : 10;
}

/** A new kind takes its own colour unless the user picked another; a birthday is a yearly all-day 🎂. */
export function changeKind(d: Draft, kind: EventKind): Draft {
  const out: Draft = { ...d, kind };
  if (!d.color || d.color.toUpperCase() === KIND_COLORS[d.kind].toUpperCase()) out.color = KIND_COLORS[kind];
  if (kind === 'birthday') {
    delete out.start;
    delete out.end;
    if (!out.repeat) out.repeat = 'yearly';
    if (!out.emoji) out.emoji = '🎂';
  }
  return out;
}

/** The draft as saved; null while the title is blank. */
export function finishDraft(d: Draft): Draft | null {
  const title = d.title.trim();
  if (!title) return null;
  const out: Draft = { ...d, title };
  if (!out.start) {
    delete out.start;
    delete out.end;
  }
  if (!out.repeat) for (const k of ['until', 'count', 'every', 'weekdays'] as const) delete out[k];
  if (out.repeat !== 'weekly' || !out.weekdays?.length) delete out.weekdays;
  if (!out.every || out.every < 2) delete out.every;
  for (const k of ['emoji', 'place', 'desc'] as const) {
    const v = out[k]?.trim();
    if (v) out[k] = v;
    else delete out[k];
  }
  if (out.group) delete out.color;
  else if (!out.group) delete out.group;
  if (out.remind === undefined) delete out.remind;
  if (!out.noteId) delete out.noteId;
  return out;
}

/** All day drops the times; a timed event without a start begins at 09:00. */
export function setAllDay(d: Draft, allDay: boolean): Draft {
  const out: Draft = { ...d };
  if (allDay) {
    delete out.start;
    delete out.end;
  } else if (!out.start) out.start = '09:00';
  return out;
}

const LINE_MARKER = /^\s*(?:#{1,6}\s+|[-*+]\s+(?:\[[ xX]\]\s+)?|\d+[.)]\s+|>\s*)*/;

/**
 * An event's fields from note text: the first line read as quick entry, the
 * whole text as its description, and the first lines kept to find the
 * source again in the note.
 */
export function eventFromText(text: string, noteTitle: string, noteId: string): Partial<Draft> & { title: string } {
  const lines = text
    .split(/\r?\n/)
    .map((l) => l.replace(LINE_MARKER, '').trim())
    .filter((l) => l !== '');
  const parsed = lines.length ? parseQuickEvent(lines[0]!) : null;
  const title = (parsed?.title ?? lines[0] ?? noteTitle).slice(0, 90);
  const out: Partial<Draft> & { title: string } = { kind: 'event', title, noteId };
  if (parsed?.start) out.start = parsed.start;
  if (parsed?.end) out.end = parsed.end;
  if (parsed?.emoji) out.emoji = parsed.emoji;
  if (lines.length) {
    out.desc = lines.join('\n');
    out.src = lines.slice(0, 6).join('\n');
  }
  return out;
}
