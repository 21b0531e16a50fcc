// Typed shorthand for events: the quick-add line ("9.30-10:45 🎉 Party") and
// the time field, which takes digits and turns them into HH:MM.

export interface QuickEvent {
  title: string;
  start?: string;
  end?: string;
  emoji?: string;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** H:MM or HH:MM (a dot may stand for the colon) as HH:MM; null when out of range. */
function clock(h: string, m: string): string | null {
  const hh = Number(h);
  const mm = Number(m);
  return hh < 24 && mm < 60 ? `${pad2(hh)}:${pad2(mm)}` : null;
}

const TIME_RANGE = /^(\d{1,2})[:.](\d{2})(?:\s*[-–—]\s*(\d{1,2})[:.](\d{2}))?\s*/u;
// A pictographic character, optionally with the emoji presentation selector
// or skin tone, and any zero-width-joiner sequence built on it.
const EMOJI = /^\p{Extended_Pictographic}[\uFE0F\p{Emoji_Modifier}]*(?:\u200D\p{Extended_Pictographic}[\uFE0F\p{Emoji_Modifier}]*)*\s*/u;

/** Reads a quick-add line; null when it holds no title. */
export function parseQuickEvent(text: string): QuickEvent | null {
  let rest = text.trim();
  if (!rest) return null;
  const out: Partial<QuickEvent> = {};
  const t = TIME_RANGE.exec(rest);
  const start = t ? clock(t[1]!, t[2]!) : null;
  if (t && start) {
    out.start = start;
    const end = t[3] !== undefined ? clock(t[3], t[4]!) : null;
    if (end) out.end = end;
    rest = rest.slice(t[0].length);
  }
  const e = EMOJI.exec(rest);
  if (e) {
    out.emoji = e[0].trim();
    rest = rest.slice(e[0].length);
  }
  const title = rest.trim();
  return title ? { ...out, title } : null;
}

/** What the time field shows while typing: up to four digits, a colon after two. */
export function timeFieldTyping(raw: string): string {
  const digits = raw.replace(/\D/g, '').slice(0, 4);
  return digits.length > 2 ? `${digits.slice(0, 2)}:${digits.slice(2)}` : digits;
}

/**
 * The time field's value once the user leaves it: one or two digits are
 * whole hours, four are hours and minutes; an empty field clears the time.
 * Anything else (three digits, 24 o'clock, 60 minutes) is refused: the field
 * returns to `previous`.
 */
export function commitTimeField(typed: string, previous: string): string {
  const digits = typed.replace(/\D/g, '').slice(0, 4);
  if (!digits) return '';
  if (digits.length === 1 || digits.length === 2) return clock(digits, '0') ?? previous;
  if (digits.length === 4) return clock(digits.slice(0, 2), digits.slice(2)) ?? previous;
  return previous;
}

/** Up/Down in the time field: 15 minutes either way around the clock, from 09:00 when empty. */
export function stepTime(value: string, minutes: number): string {
  const m = /^(\d{2}):(\d{2})$/.exec(value);
  const base = m ? Number(m[1]) * 60 + Number(m[2]) : 9 * 60;
  const v = m ? (((base + minutes) % 1440) + 1440) % 1440 : base;
  return `${pad2(Math.floor(v / 60))}:${pad2(v % 60)}`;
}
