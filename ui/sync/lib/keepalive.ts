// Browsers refuse keep-alive requests whose bodies together exceed 64 KiB, and
// they count bytes, not characters: a Cyrillic note takes two bytes a letter.

export const KEEPALIVE_LIMIT = 60_000;

export function utf8Length(s: string): number {
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}

export function keepaliveAllowed(body: string | undefined): boolean {
  return utf8Length(body ?? '') < KEEPALIVE_LIMIT;
}
