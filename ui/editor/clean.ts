// Pure text rules of the two small core modules: clean paste and the word counter.

/** Clean paste: invisible characters out, odd spaces to plain ones, runs collapsed, trimmed. */
export function cleanText(input: string): string {
  let s = input.replace(/\r\n?/g, '\n');
  s = s.replace(/[\u200B\u200C\u200D\u2060\uFEFF\u00AD]/g, '');
  s = s.replace(/[\u00A0\u2007\u202F]/g, ' ');
  s = s.replace(/\t/g, '  ');
  // between two non-blank characters; indentation at a line start stays
  s = s.replace(/(\S) {2,}(?=\S)/g, '$1 ');
  s = s.replace(/ +$/gm, '');
  s = s.replace(/\n{3,}/g, '\n\n');
  return s.trim();
}

export interface WordCounts {
  words: number;
  characters: number;
  minutes: number;
}

/** Counts on the stored note text: words, characters (UTF-16 units) and reading minutes. */
export function countWords(text: string): WordCounts {
  const trimmed = text.trim();
  const words = trimmed ? trimmed.split(/\s+/u).length : 0;
  return { words, characters: text.length, minutes: Math.max(1, Math.round(words / 200)) };
}
