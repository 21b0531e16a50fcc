import { describe, expect, it } from 'vitest';
import { gridColumns, gridTemplate, type GridInput } from './layout';

const base: GridInput = {
  focus: false,
  tool: null,
  toolEditor: 'none',
  toolWide: false,
  selected: false,
  listOpen: true,
  details: false,
  wide: false,
};

describe('desktop grid columns', () => {
  it.each<[string, Partial<GridInput>, string[]]>([
    ['no tool', {}, ['sidebar', 'list', 'editor']],
    ['list closed', { listOpen: false }, ['sidebar', 'editor']],
    ['details push the list out on a narrow window', { details: true }, ['sidebar', 'editor', 'details']],
    ['a wide window keeps the list beside details', { details: true, wide: true }, ['sidebar', 'list', 'editor', 'details']],
    ['focus mode', { focus: true, tool: 'board', toolEditor: 'beside', details: true }, ['editor']],
    ['tool with editor beside', { tool: 'diary', toolEditor: 'beside' }, ['sidebar', 'tool', 'editor']],
    ['widened tool', { tool: 'diary', toolEditor: 'beside', toolWide: true }, ['sidebar', 'tool']],
    ['drawer tool with a note', { tool: 'board', toolEditor: 'drawer', selected: true }, ['sidebar', 'tool', 'drawer']],
    ['drawer tool without a note', { tool: 'board', toolEditor: 'drawer' }, ['sidebar', 'tool']],
    ['tool without editor', { tool: 'graph', selected: true }, ['sidebar', 'tool']],
  ])('%s', (_name, input, cols) => {
    expect(gridColumns({ ...base, ...input })).toEqual(cols);
  });

  it('gives the tool its width only beside an editor', () => {
    expect(gridTemplate(['sidebar', 'tool', 'editor'], 'beside')).toBe('var(--w-sidebar) var(--w-tool) minmax(0, 1fr)');
    expect(gridTemplate(['sidebar', 'tool'], 'beside')).toBe('var(--w-sidebar) minmax(0, 1fr)');
    expect(gridTemplate(['sidebar', 'tool', 'drawer'], 'drawer')).toBe('var(--w-sidebar) minmax(0, 1fr) var(--w-drawer)');
  });
});
