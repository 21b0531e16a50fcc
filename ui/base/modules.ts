import { signal, type Signal } from '@preact/signals';
import type { ComponentType } from 'preact';
import { on as onBus, type Listener } from './bus';
import { notify } from './notices';
import { isPlainObject, prefs, readJsonPref, writeJsonPref } from './prefs';
import { state } from './state';
import type { Note } from './lib/records';

// The module registry. A module reaches the rest of the application only
// through the api handed to its `setup`, and everything it adds is tagged with
// its id, so switching it off removes every trace of it from the frame.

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
  addOverlay(item: ViewItem): void;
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

const KINDS = [
  'commands',
  'toolbar',
  'noteActions',
  'status',
  'chips',
  'panels',
  'highlighters',
  'selectionActions',
  'details',
  'tools',
  'collectionActions',
  'newNoteSources',
  'overlays',
] as const;
export type ContributionKind = (typeof KINDS)[number];

function createRegistry() {
  return {
    list: signal<ModuleDescriptor[]>([]),
    enabled: signal<Record<string, boolean>>({}),
    commands: signal<CommandItem[]>([]),
    toolbar: signal<Contribution[]>([]),
    noteActions: signal<NoteActionItem[]>([]),
    status: signal<Contribution[]>([]),
    chips: signal<Contribution[]>([]),
    panels: signal<Contribution[]>([]),
    highlighters: signal<Contribution[]>([]),
    selectionActions: signal<Contribution[]>([]),
    details: signal<Contribution[]>([]),
    tools: signal<ToolItem[]>([]),
    collectionActions: signal<Contribution[]>([]),
    newNoteSources: signal<NewNoteSourceItem[]>([]),
    overlays: signal<ViewItem[]>([]),
  };
}

export const modules = createRegistry();

/** Stop lists of the running modules, by id. */
const running = new Map<string, (() => void)[]>();

function listOf(kind: ContributionKind): Signal<Contribution[]> {
  return modules[kind] as unknown as Signal<Contribution[]>;
}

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
  const add = (kind: ContributionKind) => (item: Contribution) => {
    const list = listOf(kind);
    list.value = [...list.value, { ...item, module: id }];
  };
  return {
    id,
    on(event, listener) {
      const off = onBus(event, listener);
      stops.push(off);
      return off;
    },
    addCommand: add('commands') as ModuleApi['addCommand'],
    addToolbarButton: add('toolbar'),
    addNoteAction: add('noteActions') as ModuleApi['addNoteAction'],
    addStatusItem: add('status'),
    addChip: add('chips'),
    addPanel: add('panels'),
    addHighlighter: add('highlighters'),
    addSelectionAction: add('selectionActions'),
    addDetailsSection: add('details'),
    addTool: add('tools') as ModuleApi['addTool'],
    addCollectionAction: add('collectionActions'),
    addNewNoteSource: add('newNoteSources') as ModuleApi['addNewNoteSource'],
    addOverlay: add('overlays') as ModuleApi['addOverlay'],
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
  for (const stop of stops) {
    try {
      stop();
    } catch (err) {
      console.error(`module ${id}: a stop operation failed`, err);
    }
  }
  for (const kind of KINDS) {
    const list = listOf(kind);
    if (list.value.some((item) => item.module === id)) list.value = list.value.filter((item) => item.module !== id);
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

export const resetModulesForTests = unregisterAllModules;
