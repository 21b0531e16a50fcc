import { state } from './state';
import { prefs, writePref, type FontChoice, type NoteFontChoice, type ThemeChoice } from './prefs';

// Appearance reaches the page only through three data attributes on the root
// element; the style sheets pick colours and fonts from them, so a change is
// one attribute write and never a re-render of the frame.

function systemPrefersDark(): boolean {
  try {
    return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
  } catch {
    return false;
  }
}

export function isDark(theme: ThemeChoice, systemDark: boolean): boolean {
  return theme === 'dark' || (theme === 'auto' && systemDark);
}

export function applyAppearance(): void {
  const dark = isDark(state.theme.value, systemPrefersDark());
  state.dark.value = dark;
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  root.dataset.theme = state.theme.value;
  root.dataset.font = state.font.value;
  root.dataset.notefont = state.noteFont.value;
  root.classList.toggle('dark', dark);
  root.style.colorScheme = dark ? 'dark' : 'light';
}

/** Reads the stored appearance into the state (start-up and synced settings). */
export function loadAppearance(): void {
  state.theme.value = prefs.theme();
  state.font.value = prefs.font();
  state.noteFont.value = prefs.noteFont();
  applyAppearance();
}

export function setTheme(theme: ThemeChoice): void {
  state.theme.value = theme;
  writePref('tavlet.theme', theme);
  applyAppearance();
}

export function setFont(font: FontChoice): void {
  state.font.value = font;
  writePref('tavlet.font', font);
  applyAppearance();
}

export function setNoteFont(font: NoteFontChoice): void {
  state.noteFont.value = font;
  writePref('tavlet.noteFont', font);
  applyAppearance();
}

let following = false;

/** From start-up on, an "auto" theme follows the system without a reload. */
export function followSystemScheme(): void {
  if (following || typeof matchMedia !== 'function') return;
  following = true;
  try {
    const mq = matchMedia('(prefers-color-scheme: dark)');
    mq.addEventListener('change', () => applyAppearance());
  } catch {
    /* an old engine without media-query events keeps the start-up scheme */
  }
}

export const FONTS: readonly { key: FontChoice; label: string }[] = [
  { key: 'inter', label: 'Inter' },
  { key: 'source', label: 'Source Sans (легкий)' },
  { key: 'golos', label: 'Golos Text' },
  { key: 'system', label: 'Системний (Segoe UI / SF)' },
  { key: 'onest', label: 'Onest (як раніше)' },
];
