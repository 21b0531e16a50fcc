// Matching key presses against shortcuts by physical key position, so the
// shortcuts work on any keyboard layout, with the modifiers matched exactly.

export interface KeyPress {
  code: string;
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  getModifierState?: (key: string) => boolean;
}

export interface Combo {
  /** Ctrl, or Meta on a Mac keyboard. */
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
  /** Lower-case letter of the physical key, or the key's own lower-case name. */
  key: string;
}

/** The letter of the physical key for letter keys, else the key's name, lower-cased. */
export function keyName(e: Pick<KeyPress, 'code' | 'key'>): string {
  const m = /^Key([A-Z])$/.exec(e.code ?? '');
  if (m) return m[1]!.toLowerCase();
  return (e.key ?? '').toLowerCase();
}

/**
 * AltGr types characters: Windows reports it as Ctrl+Alt, other systems as
 * the AltGraph modifier. Either way it is never a shortcut of ours.
 */
export function isAltGraph(e: KeyPress): boolean {
  return typeof e.getModifierState === 'function' && e.getModifierState('AltGraph');
}

export function matchesCombo(e: KeyPress, c: Combo): boolean {
  if (isAltGraph(e)) return false;
  const ctrl = e.ctrlKey || e.metaKey;
  return ctrl === !!c.ctrl && e.altKey === !!c.alt && e.shiftKey === !!c.shift && keyName(e) === c.key;
}

/** "Ctrl+Shift+P" → the combo. */
export function parseCombo(text: string): Combo {
  const parts = text.split('+').map((p) => p.trim());
  const key = (parts.pop() ?? '').toLowerCase() || '+';
  const c: Combo = { key };
  for (const p of parts) {
    const l = p.toLowerCase();
    if (l === 'ctrl' || l === 'cmd' || l === 'meta') c.ctrl = true;
    else if (l === 'alt') c.alt = true;
    else if (l === 'shift') c.shift = true;
  }
  return c;
}

/** Key texts as a Mac shows them (display only). */
export function displayKeys(text: string, mac: boolean): string {
  return mac ? text.replace(/Ctrl/g, '⌘').replace(/Alt/g, '⌥') : text;
}
