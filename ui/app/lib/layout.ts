// Which columns the desktop grid shows, as a pure function of the view state.

export type Column = 'sidebar' | 'list' | 'editor' | 'details' | 'tool' | 'drawer';

export interface GridInput {
  focus: boolean;
  tool: string | null;
  /** Where the open tool puts the note editor. */
  toolEditor: 'beside' | 'drawer' | 'none';
  toolWide: boolean;
  selected: boolean;
  listOpen: boolean;
  details: boolean;
  wide: boolean;
}

export function gridColumns(s: GridInput): Column[] {
  if (s.focus) return ['editor'];
  if (s.tool) {
    if (s.toolEditor === 'beside') return s.toolWide ? ['sidebar', 'tool'] : ['sidebar', 'tool', 'editor'];
    if (s.toolEditor === 'drawer' && s.selected) return ['sidebar', 'tool', 'drawer'];
    return ['sidebar', 'tool'];
  }
  const cols: Column[] = ['sidebar'];
  // The details pane pushes the list out unless the window is wide enough for all four.
  if (s.listOpen && (!s.details || s.wide)) cols.push('list');
  cols.push('editor');
  if (s.details) cols.push('details');
  return cols;
}

/** The CSS grid template for the columns; widths come from the frame's custom properties. */
export function gridTemplate(cols: Column[], toolEditor: GridInput['toolEditor']): string {
  return cols
    .map((c) => {
      switch (c) {
        case 'sidebar':
          return 'var(--w-sidebar)';
        case 'list':
          return 'var(--w-list)';
        case 'details':
          return 'var(--w-details)';
        case 'drawer':
          return 'var(--w-drawer)';
        case 'tool':
          // Beside an editor the tool has its own width; otherwise it takes the rest.
          return cols.includes('editor') && toolEditor === 'beside' ? 'var(--w-tool)' : 'minmax(0, 1fr)';
        case 'editor':
          return 'minmax(0, 1fr)';
      }
    })
    .join(' ');
}
