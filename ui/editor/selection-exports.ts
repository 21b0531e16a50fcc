import { definePoint } from '../base/points';

/**
 * Formats the editor's "Export as…" menus offer for the selected text (or the
 * whole note), after "New note from the selection". The label is a Ukrainian
 * source text; the menu translates it.
 */
export interface SelectionExport {
  label: string;
  run: () => unknown;
}

export const selectionExports = definePoint<SelectionExport>('selection exports');
