import { signal, type Signal } from '@preact/signals';
import type { Collection, Note } from './lib/records';

// The one observable application state. Each field is its own signal so a
// view re-renders only for what it reads. `notes` and `collections` are the
// only persisted fields; the note store replaces these arrays on change.
// Flags that only one feature reads live with that feature (the folder, tag
// and icon pickers with the notes views, the sync dialog with sync).

export type ViewKind =
  | { kind: 'all' }
  | { kind: 'fav' }
  | { kind: 'archive' }
  | { kind: 'trash' }
  | { kind: 'folder'; id: string }
  | { kind: 'smart'; id: string }
  | { kind: 'tag'; tag: string };

export type Pane = 'list' | 'editor' | 'tree' | 'views';
export type SortKey = 'updated' | 'created' | 'title';

export interface MenuItem {
  label: string;
  icon?: string;
  danger?: boolean;
  disabled?: boolean;
  hint?: string;
  action?: () => unknown;
  submenu?: MenuItem[];
  separator?: boolean;
  /** A heading line (not an entry). */
  head?: boolean;
  /** When present, a check mark shows this state. */
  checked?: boolean;
  /** Small text after the label. */
  tag?: string;
  /** A row of colours instead of an entry: choosing one calls `onSwatch` with it. */
  swatches?: string[];
  /** The colour marked as chosen in the row. */
  current?: string;
  onSwatch?: (colour: string) => unknown;
}

export interface MenuState {
  x: number;
  y: number;
  items: MenuItem[];
  /** `right`: x is where the menu's right edge goes. */
  align?: 'right';
  /** Opens upwards: y is where the menu's bottom edge goes. */
  up?: boolean;
}

function createAppState() {
  return {
    // data
    ready: signal(false),
    notes: signal<Note[]>([]),
    collections: signal<Collection[]>([]),
    // list view
    view: signal<ViewKind>({ kind: 'all' }),
    query: signal(''),
    tags: signal<string[]>([]),
    sort: signal<SortKey>('updated'),
    includeSub: signal(false),
    groupSub: signal(false),
    subFilter: signal<string | null>(null),
    pinnedTags: signal<string[]>([]),
    tagMenu: signal(false),
    // selection and panes
    selectedId: signal<string | null>(null),
    pane: signal<Pane>('list'),
    tabs: signal<string[]>([]),
    preview: signal(false),
    details: signal(false),
    listOpen: signal(true),
    // appearance
    theme: signal<'auto' | 'light' | 'dark'>('auto'),
    dark: signal(false),
    font: signal<'inter' | 'source' | 'golos' | 'system' | 'onest'>('inter'),
    noteFont: signal<'ui' | 'serif'>('ui'),
    typewriter: signal(false),
    focus: signal(false),
    phone: signal(false),
    wide: signal(false),
    profile: signal<{ name: string; photo: string }>({ name: '', photo: '' }),
    remindChip: signal(true),
    remindCountdown: signal(true),
    // open dialogs and tools
    paletteOpen: signal(false),
    modulesOpen: signal(false),
    captureOpen: signal(false),
    captureText: signal(''),
    tool: signal<string | null>(null),
    backTool: signal<string | null>(null),
    toolWide: signal(false),
    tagsOpen: signal(false),
    settingsOpen: signal<string | null>(null),
    keysOpen: signal(false),
    aboutOpen: signal(false),
    menu: signal<MenuState | null>(null),
    // messages
    error: signal(''),
    notice: signal(''),
    // true when the start-up read of the local database failed: the page then
    // writes nothing (so an empty state never replaces stored notes) and the
    // frame offers a reload
    loadFailed: signal(false),
  };
}

export type AppState = ReturnType<typeof createAppState>;
export type { Signal };

export const state: AppState = createAppState();
