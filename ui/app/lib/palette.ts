// The command palette's list: notes first, then the commands whose title and
// section label hold every typed word, in section order.

export const SECTIONS = ['create', 'note', 'go', 'files', 'app', 'modules'] as const;
export type Section = (typeof SECTIONS)[number];

export interface PaletteCommand {
  id: string;
  section: Section;
  title: string;
  icon?: string;
  kbd?: string;
  tag?: string;
  run: () => unknown;
}

export function queryWords(query: string): string[] {
  return query.toLowerCase().split(/\s+/u).filter(Boolean);
}

export function filterCommands(commands: readonly PaletteCommand[], query: string, sectionLabel: (s: Section) => string): PaletteCommand[] {
  const words = queryWords(query);
  const kept = commands.filter((c) => {
    const hay = `${c.title} ${sectionLabel(c.section)}`.toLowerCase();
    return words.every((w) => hay.includes(w));
  });
  // A stable sort keeps the collection order inside each section.
  return kept.sort((a, b) => SECTIONS.indexOf(a.section) - SECTIONS.indexOf(b.section));
}

/** Notes for the palette: newest change first, 8 with a query, else 3. */
export function paletteNotes<N extends { updated: number }>(notes: readonly N[], hasWords: boolean): N[] {
  return [...notes].sort((a, b) => b.updated - a.updated).slice(0, hasWords ? 8 : 3);
}
