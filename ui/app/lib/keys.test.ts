import { describe, expect, it } from 'vitest';
import { displayKeys, keyName, matchesCombo, parseCombo, type KeyPress } from './keys';
import { splitCapture, startCapture } from './capture';
import { filterCommands, paletteNotes, type PaletteCommand } from './palette';

function press(code: string, key: string, mods: Partial<KeyPress> & { altGraph?: boolean } = {}): KeyPress {
  const { altGraph, ...rest } = mods;
  return {
    code,
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    getModifierState: (k) => k === 'AltGraph' && !!altGraph,
    ...rest,
  };
}

describe('shortcut matching', () => {
  it.each<[string, KeyPress, string, boolean]>([
    ['Ctrl+K on a Cyrillic layout (key л)', press('KeyK', 'л', { ctrlKey: true }), 'Ctrl+K', true],
    ['Meta counts as Ctrl', press('KeyK', 'k', { metaKey: true }), 'Ctrl+K', true],
    ['Alt+N by the physical key (key т)', press('KeyN', 'т', { altKey: true }), 'Alt+N', true],
    ['Alt+Shift+N on a Cyrillic layout', press('KeyN', 'Т', { altKey: true, shiftKey: true }), 'Alt+Shift+N', true],
    ['Alt+Shift+N is not Alt+N', press('KeyN', 'N', { altKey: true, shiftKey: true }), 'Alt+N', false],
    ['AltGr+N reported as Ctrl+Alt is not Alt+N', press('KeyN', 'ń', { altKey: true, ctrlKey: true }), 'Alt+N', false],
    ['AltGr+N reported as AltGraph is not Alt+N', press('KeyN', 'ń', { altKey: true, altGraph: true }), 'Alt+N', false],
    ['Ctrl+Shift+S is not Ctrl+S', press('KeyS', 'S', { ctrlKey: true, shiftKey: true }), 'Ctrl+S', false],
    ['Ctrl+S', press('KeyS', 'і', { ctrlKey: true }), 'Ctrl+S', true],
    ['Ctrl+, by its key', press('Comma', ',', { ctrlKey: true }), 'Ctrl+,', true],
    ['a plain K is no shortcut', press('KeyK', 'k'), 'Ctrl+K', false],
  ])('%s', (_name, e, combo, expected) => {
    expect(matchesCombo(e, parseCombo(combo))).toBe(expected);
  });

  it('names letter keys by position, others by their key', () => {
    expect(keyName({ code: 'KeyQ', key: 'й' })).toBe('q');
    expect(keyName({ code: 'Digit1', key: '!' })).toBe('!');
    expect(keyName({ code: 'Escape', key: 'Escape' })).toBe('escape');
    expect(displayKeys('Ctrl+Alt+N', true)).toBe('⌘+⌥+N');
  });
});

describe('quick capture text', () => {
  it.each<[string, string | null]>([
    ['?capture=1', ''],
    ['?capture', ''],
    ['?title=x&text=x', 'x'],
    ['?title=word&text=word&url=', 'word'],
    ['?title=T&text=X&url=https%3A%2F%2Fa.b', 'T\nX\nhttps://a.b'],
    ['?title=%20%20&text=', null],
    ['?other=1', null],
    ['', null],
  ])('start parameters %s', (search, expected) => {
    expect(startCapture(search)).toBe(expected);
  });

  it('first line is the title, cut to 120 characters; the rest trimmed', () => {
    expect(splitCapture('Word\n\n   third  ')).toEqual({ title: 'Word', text: 'third' });
    const long = 'я'.repeat(200);
    expect(splitCapture(long + '\nbody')).toEqual({ title: 'я'.repeat(120), text: 'body' });
    expect(splitCapture('  \n \t ')).toBeNull();
    expect(splitCapture('  one line  ')).toEqual({ title: 'one line', text: '' });
  });
});

describe('palette list', () => {
  const cmd = (id: string, section: PaletteCommand['section'], title: string): PaletteCommand => ({ id, section, title, run: () => {} });
  const list = [
    cmd('theme', 'app', 'Change theme (auto, light, dark)'),
    cmd('new-note', 'create', 'New note'),
    cmd('go-all', 'go', 'Go to: All notes'),
    cmd('go-trash', 'go', 'Go to: Trash'),
    cmd('mod', 'modules', 'Sync now'),
    cmd('dup', 'note', 'Duplicate the current note'),
  ];
  const labels = { create: 'Create', note: 'Note', go: 'Go to', files: 'Export and import', app: 'View and app', modules: 'Modules' } as const;
  it('every word must occur in the title or section label; sections in order', () => {
    expect(filterCommands(list, 'go trash', (s) => labels[s]).map((c) => c.id)).toEqual(['go-trash']);
    expect(filterCommands(list, '', (s) => labels[s]).map((c) => c.id)).toEqual(['new-note', 'dup', 'go-all', 'go-trash', 'theme', 'mod']);
    expect(filterCommands(list, 'MODULES', (s) => labels[s]).map((c) => c.id)).toEqual(['mod']);
  });
  it('notes: newest first, three without a query, eight with one', () => {
    const notes = Array.from({ length: 10 }, (_, i) => ({ id: i, updated: i }));
    expect(paletteNotes(notes, false).map((n) => n.id)).toEqual([9, 8, 7]);
    expect(paletteNotes(notes, true)).toHaveLength(8);
  });
});
