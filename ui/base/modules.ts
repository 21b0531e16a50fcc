import { signal } from '@preact/signals';
import type { ComponentType } from 'preact';
import { on as onBus, type Listener } from './bus';
import { notify } from './notices';
import { isPlainObject } from './lib/objects';
import { prefs, readJsonPref, writeJsonPref } from './prefs';
import { state, type MenuItem } from './state';
import type { Collection, Note } from './lib/records';
import { contribute, definePoint, firstOr, type Point } from './points';
import type { SectionId } from './lib/sections';

// The module registry. A module reaches the rest of the application only
// through the api handed to its `setup`: it contributes to points (the
// frame's lists below, or a point another part defines, such as the store's
// merge hooks), and every contribution is withdrawn when the module stops, so
// switching it off removes every trace of it.

/** Something a module adds to one of the frame's lists. */
export interface Contribution {
  /** Set by the registry: the module that added the item. */
  module?: string;
  id?: string;
  label?: string;
  icon?: string;
  [key: string]: unknown;
}

export interface CommandItem extends Contribution {
  id: string;
  label: string;
  hint?: string;
  keys?: string;
  run: () => unknown;
}

export interface ToolItem extends Contribution {
  id: string;
  label: string;
  icon?: string;
  view: ComponentType;
  /** Where the note editor goes while the tool is open. */
  editor?: 'beside' | 'drawer' | 'none';
}

export interface NoteActionItem extends Contribution {
  label: string;
  run: (note: Note) => unknown;
  when?: (note: Note) => boolean;
}

export interface ViewItem extends Contribution {
  view: ComponentType<{ note?: Note }>;
}

/**
 * A button in the open note's title bar (lock, reminder bell, ...). The bar
 * shows the buttons whose `when` holds, by `order` (lower first).
 */
export interface TitleButtonItem extends Contribution {
  id: string;
  label: string;
  /** An icon name known to the frame's `Icon`. */
  icon: string;
  order?: number;
  when?: (note: Note) => boolean;
  /** Drawn as switched on (a set reminder, a locked note). */
  pressed?: (note: Note) => boolean;
  run: (note: Note, anchor: HTMLElement) => unknown;
}

/**
 * Entries a feature adds to the application menu, in one of its groups
 * (`account`: sign-in, sync, administration; `data`: import, export,
 * backups; `help`: about, updates). Built each time the menu opens.
 */
export interface AppMenuEntry {
  group: 'account' | 'data' | 'help';
  order?: number;
  items: () => MenuItem[];
}

export interface NewNoteSourceItem extends Contribution {
  label: string;
  run: (collectionId: string | null) => unknown;
}

export interface ModuleSettingsStore {
  get<T>(key: string, fallback: T): T;
  set(key: string, value: unknown): void;
}

export interface ModuleApi {
  id: string;
  on(event: string, listener: Listener): () => void;
  /** Adds a value to any point; it is withdrawn when the module stops (or by the returned function). */
  contribute<T>(point: Point<T, unknown>, value: T): () => void;
  addCommand(item: CommandItem): void;
  addToolbarButton(item: Contribution): void;
  addNoteAction(item: NoteActionItem): void;
  addStatusItem(item: Contribution): void;
  addChip(item: Contribution): void;
  addPanel(item: Contribution): void;
  addHighlighter(item: Contribution): void;
  addSelectionAction(item: Contribution): void;
  addDetailsSection(item: Contribution): void;
  addTool(item: ToolItem): void;
  addCollectionAction(item: Contribution): void;
  addNewNoteSource(item: NewNoteSourceItem): void;
  addTitleButton(item: TitleButtonItem): void;
  addOverlay(item: ViewItem): void;
  /** A block at the end of a settings section (`sync`, `data`, ...). */
  addSettingsBlock(section: SectionId, view: ComponentType): void;
  settings: ModuleSettingsStore;
  notify(text: string): void;
}

export interface ModuleDescriptor {
  id: string;
  name: string;
  description: string;
  version: string;
  slots: string[];
  core?: boolean;
  defaultEnabled?: boolean;
  settings?: ComponentType;
  setup: (api: ModuleApi) => void | (() => void);
  onUserEnable?: () => void;
  onUserDisable?: () => void;
}

/** A block a module adds to a section of the settings window. */
export interface SettingsBlockItem {
  section: SectionId;
  view: ComponentType;
}

/**
 * Export, import and backup. Until some code contributes an operation its
 * commands and menu entries are not offered.
 */
export interface FileActions {
  exportNote?: (note: Note, format: 'md' | 'docx' | 'txt') => unknown;
  /** Without a format, the format is asked for. */
  exportFolder?: (folder: Collection, format?: 'md' | 'docx' | 'txt') => unknown;
  exportAll?: (format?: 'md' | 'docx' | 'txt') => unknown;
  /** The printout (or a PDF where printing is not at hand), and the label of its menu entry. */
  printNote?: (note: Note) => unknown;
  printLabel?: () => string;
  copyNoteAs?: (note: Note, how: 'plain' | 'markdown') => unknown;
  backup?: () => unknown;
  importFiles?: () => unknown;
  importFolder?: () => unknown;
}

/**
 * Windows about one note that belong to features of their own; the frame's
 * menus and keys open them through these (each operation from the first
 * contribution that has it; without one the entry does nothing).
 */
export interface NoteWindows {
  versions?: (noteId: string) => void;
  share?: (noteId: string) => void;
  remind?: (noteId: string) => void;
  linkPicker?: (noteId: string) => void;
}

/** Reads a shared note for the read-only view (a link's token and server). */
export type SharedLoader = (token: string, server: string) => Promise<{ title: string; html: string; created?: number }>;

/** Each operation from the first contribution that has it. */
function firstOfEach<T extends object>(all: readonly T[]): T {
  const merged: Record<string, unknown> = {};
  for (const ops of all) for (const [key, fn] of Object.entries(ops)) if (typeof fn === 'function' && !(key in merged)) merged[key] = fn;
  return merged as T;
}

// The frame's points. Each list keeps its items in the order they were added;
// module items carry the module's id.
export const points = {
  commands: definePoint<CommandItem>('commands'),
  toolbar: definePoint<Contribution>('toolbar'),
  noteActions: definePoint<NoteActionItem>('note actions'),
  status: definePoint<Contribution>('status items'),
  chips: definePoint<Contribution>('chips'),
  panels: definePoint<Contribution>('panels'),
  highlighters: definePoint<Contribution>('highlighters'),
  selectionActions: definePoint<Contribution>('selection actions'),
  details: definePoint<Contribution>('details sections'),
  tools: definePoint<ToolItem>('tools'),
  collectionActions: definePoint<Contribution>('folder actions'),
  newNoteSources: definePoint<NewNoteSourceItem>('new-note sources'),
  titleButtons: definePoint<TitleButtonItem>('title bar buttons'),
  appMenu: definePoint<AppMenuEntry>('application menu'),
  overlays: definePoint<ViewItem>('overlays'),
  settingsBlocks: definePoint<SettingsBlockItem>('settings blocks'),
  fileActions: definePoint<FileActions, FileActions>('file actions', firstOfEach),
  noteWindows: definePoint<NoteWindows, NoteWindows>('note windows', firstOfEach),
  /** The read-only view of a shared note has no modules: the sharing code contributes when it loads. */
  sharedLoader: definePoint<SharedLoader, SharedLoader | null>('shared note loader', firstOr<SharedLoader | null>(null)),
  /**
   * Background work of a feature that is not a module (the reminder loop):
   * started when the application root mounts; what it returns stops it when
   * the root unmounts. The read-only shared view starts none of it.
   */
  rootServices: definePoint<() => () => void>('root services'),
  /** The link graph's view, shown as the last tool once its code contributes it. */
  linkGraphView: definePoint<ComponentType, ComponentType | null>('link graph view', firstOr<ComponentType | null>(null)),
};

export const modules = {
  list: signal<ModuleDescriptor[]>([]),
  enabled: signal<Record<string, boolean>>({}),
  commands: points.commands,
  toolbar: points.toolbar,
  noteActions: points.noteActions,
  status: points.status,
  chips: points.chips,
  panels: points.panels,
  highlighters: points.highlighters,
  selectionActions: points.selectionActions,
  details: points.details,
  tools: points.tools,
  collectionActions: points.collectionActions,
  newNoteSources: points.newNoteSources,
  titleButtons: points.titleButtons,
  overlays: points.overlays,
};

/** Stop lists of the running modules, by id. */
const running = new Map<string, (() => void)[]>();

function settingsStore(id: string): ModuleSettingsStore {
  const key = 'tavlet.mod.' + id;
  return {
    get<T>(k: string, fallback: T): T {
      const all = prefs.moduleSettings(id);
      return Object.prototype.hasOwnProperty.call(all, k) ? (all[k] as T) : fallback;
    },
    set(k: string, value: unknown): void {
      const all = readJsonPref<Record<string, unknown>>(key, {}, isPlainObject);
      writeJsonPref(key, { ...all, [k]: value });
    },
  };
}

function makeApi(id: string, stops: (() => void)[]): ModuleApi {
  const contributeAs = <T>(point: Point<T, unknown>, value: T): (() => void) => {
    const undo = contribute(point, value, id);
    // A contribution withdrawn early leaves the stop list, so a module that
    // replaces its contributions as it runs does not pile up stale entries.
    const withdraw = () => {
      undo();
      const at = stops.indexOf(withdraw);
      if (at >= 0) stops.splice(at, 1);
    };
    stops.push(withdraw);
    return withdraw;
  };
  // List items carry their module's id, so the frame can tag and group them.
  const add =
    <T extends Contribution>(point: Point<T, unknown>) =>
    (item: T): void =>
      void contributeAs(point, { ...item, module: id });
  return {
    id,
    on(event, listener) {
      const off = onBus(event, listener);
      stops.push(off);
      return off;
    },
    contribute: contributeAs,
    addCommand: add(points.commands),
    addToolbarButton: add(points.toolbar),
    addNoteAction: add(points.noteActions),
    addStatusItem: add(points.status),
    addChip: add(points.chips),
    addPanel: add(points.panels),
    addHighlighter: add(points.highlighters),
    addSelectionAction: add(points.selectionActions),
    addDetailsSection: add(points.details),
    addTool: add(points.tools),
    addCollectionAction: add(points.collectionActions),
    addNewNoteSource: add(points.newNoteSources),
    addTitleButton: add(points.titleButtons),
    addOverlay: add(points.overlays),
    addSettingsBlock: (section, view) => void contributeAs(points.settingsBlocks, { section, view }),
    settings: settingsStore(id),
    notify,
  };
}

function descriptorOf(id: string): ModuleDescriptor | undefined {
  return modules.list.value.find((m) => m.id === id);
}

export function isModuleRunning(id: string): boolean {
  return running.has(id);
}

function startModule(mod: ModuleDescriptor): void {
  if (running.has(mod.id)) return;
  const stops: (() => void)[] = [];
  running.set(mod.id, stops);
  try {
    const stop = mod.setup(makeApi(mod.id, stops));
    if (typeof stop === 'function') stops.push(stop);
  } catch (err) {
    // The switch stays on: the user asked for the module, and the next start
    // (for example after an update) may succeed.
    console.error(`module ${mod.id} did not start`, err);
    stopModule(mod.id);
  }
}

function stopModule(id: string): void {
  const stops = running.get(id);
  if (!stops) return;
  running.delete(id);
  for (const stop of [...stops]) {
    try {
      stop();
    } catch (err) {
      console.error(`module ${id}: a stop operation failed`, err);
    }
  }
  const tool = state.tool.value;
  if (tool && toolOwner.get(tool) === id) state.tool.value = null;
}

// Tools are removed from the list when their module stops, so the owner of
// the open tool is remembered separately.
const toolOwner = new Map<string, string>();
modules.tools.subscribe((tools) => {
  for (const t of tools) if (t.module) toolOwner.set(t.id, t.module);
});

export function registerModule(mod: ModuleDescriptor): void {
  if (descriptorOf(mod.id)) return;
  modules.list.value = [...modules.list.value, mod];
  const stored = prefs.modules();
  const on = mod.core
    ? true
    : Object.prototype.hasOwnProperty.call(stored, mod.id)
      ? stored[mod.id]
      : mod.defaultEnabled !== false;
  modules.enabled.value = { ...modules.enabled.value, [mod.id]: on };
  if (on) startModule(mod);
}

export function isModuleEnabled(id: string): boolean {
  return modules.enabled.value[id] === true;
}

export function setModuleEnabled(id: string, on: boolean): void {
  const mod = descriptorOf(id);
  if (!mod || mod.core) return;
  const enabled = { ...modules.enabled.value, [id]: on };
  modules.enabled.value = enabled;
  // Core modules are always on, so their entries are never written.
  const stored: Record<string, boolean> = {};
  for (const m of modules.list.value) if (!m.core && typeof enabled[m.id] === 'boolean') stored[m.id] = enabled[m.id];
  writeJsonPref('tavlet.modules', stored);
  if (on) startModule(mod);
  else stopModule(id);
}

export function toggleModuleByUser(id: string, on: boolean): void {
  const mod = descriptorOf(id);
  if (!mod || mod.core) return;
  setModuleEnabled(id, on);
  try {
    if (on) mod.onUserEnable?.();
    else mod.onUserDisable?.();
  } catch (err) {
    console.error(`module ${id}: switch handler failed`, err);
  }
}

/** Runs a running module's setup again (its code arrived after it started). */
export function restartModule(id: string): void {
  const mod = descriptorOf(id);
  if (!mod || !running.has(id)) return;
  stopModule(id);
  startModule(mod);
}

/** Stops every module (the root unmounting, tests). */
export function stopAllModules(): void {
  for (const id of [...running.keys()]) stopModule(id);
}

/** Stops every module and forgets every registration (the root unmounting, tests). */
export function unregisterAllModules(): void {
  stopAllModules();
  modules.list.value = [];
  modules.enabled.value = {};
  toolOwner.clear();
}

