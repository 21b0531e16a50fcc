// Everything the application can do from the keyboard: the palette's
// command list, the global keys, Ctrl+S, `runAction` and the note menu.
import { flushSaves } from '../notes/database';
import { unlockedText } from '../notes/locked';
import { searchNotes } from '../notes/search';
import { duplicateNote, noteById, openNote, toggleFavourite, togglePinned } from '../notes/store';
import { openFind, openFindIn } from '../base/editor-state';
import { LOCK_PREFIX, plainTextOf } from '../format';
import { duplicateItem, quickNoteItems, trashItem, trashedNoteItems } from '../notes/views/noteMenu';
import type { Note } from '../base/lib/records';
import { newNoteHere, openView, askNewFolder } from '../notes/actions';
import { setTheme } from '../base/appearance';
import { openCapture, toggleCapture } from './capture';
import { alert } from '../base/dialogs';
import { t } from '../base/i18n';
import { matchesCombo, parseCombo, type KeyPress } from './lib/keys';
import { type PaletteCommand, type Section } from './lib/palette';
import { isModuleEnabled, modules, points, type TitleButtonItem } from '../base/modules';
import { notify, writeErrorCount } from '../base/notices';
import { state, type MenuItem } from '../base/state';
import { GRAPH_TOOL_ID } from './tools';
import { configuredConnection } from '../sync/connection';

/** Runs a menu or palette action; a failure is shown in an alert with its message. */
export async function runAction(op: () => unknown): Promise<void> {
  try {
    await op();
  } catch (err) {
    console.error('action failed', err);
    await alert(err instanceof Error && err.message ? err.message : String(err || t('Помилка')));
  }
}

export const SECTION_LABELS: Record<Section, string> = {
  create: 'Створити',
  note: 'Нотатка',
  go: 'Перейти',
  files: 'Експорт та імпорт',
  app: 'Вигляд і застосунок',
  modules: 'Модулі',
};
export const sectionLabel = (s: Section): string => t(SECTION_LABELS[s]);

function openNoteFirst(): Note | undefined {
  const id = state.selectedId.peek();
  const note = id ? noteById(id) : undefined;
  if (!note) void alert(t('Спершу відкрийте нотатку.'));
  return note;
}

/** The folder being viewed, for new notes and module sources. */
export function viewedCollection(): string | null {
  const v = state.view.peek();
  return v.kind === 'folder' && v.id !== 'templates' ? v.id : null;
}

export function setFocusMode(on: boolean): void {
  state.focus.value = on;
  if (on) notify(t('Esc, щоб вийти з режиму без відволікань'));
}

function cycleTheme(): void {
  const next = state.theme.peek() === 'auto' ? 'light' : state.theme.peek() === 'light' ? 'dark' : 'auto';
  setTheme(next);
}

export function builtinCommands(): PaletteCommand[] {
  const list: PaletteCommand[] = [
    { id: 'new-note', section: 'create', title: t('Нова нотатка'), icon: 'newNote', kbd: 'Alt+N', run: () => newNoteHere() },
    { id: 'quick-capture', section: 'create', title: t('Швидка нотатка'), icon: 'plus', kbd: 'Alt+Shift+N', run: () => openCapture('') },
    { id: 'tool-graph', section: 'go', title: t("Граф зв'язків між нотатками"), icon: 'graph', run: () => (state.tool.value = GRAPH_TOOL_ID) },
    {
      id: 'link-note',
      section: 'note',
      title: t('Вставити посилання на нотатку [[…]]'),
      kbd: 'Ctrl+Shift+L',
      run: () => {
        const n = openNoteFirst();
        if (n) points.noteWindows.peek().linkPicker?.(n.id);
      },
    },
    { id: 'tags', section: 'go', title: t('Теги: керування'), run: () => (state.tagsOpen.value = true) },
    { id: 'find-in-note', section: 'note', title: t('Знайти й замінити в нотатці'), icon: 'search', kbd: 'Ctrl+F', run: () => openNoteFirst() && openFind(true) },
    { id: 'focus-mode', section: 'app', title: t('Режим без відволікань'), run: () => setFocusMode(true) },
    { id: 'typewriter', section: 'app', title: t('Друкарська машинка: курсор посередині екрана'), run: () => (state.typewriter.value = !state.typewriter.peek()) },
    { id: 'new-collection', section: 'create', title: t('Нова тека…'), icon: 'folderPlus', run: () => askNewFolder() },
    {
      id: 'duplicate',
      section: 'note',
      title: t('Дублювати поточну нотатку'),
      icon: 'restore',
      run: () => {
        const n = openNoteFirst();
        const copy = n && duplicateNote(n.id);
        if (copy) openNote(copy.id);
      },
    },
  ];
  // Export, import and backup arrive with their own code; until an operation
  // is contributed its commands are not offered.
  const fileActions = points.fileActions.value;
  const exportNote = fileActions.exportNote;
  if (exportNote)
    for (const fmt of ['md', 'docx', 'txt'] as const)
      list.push({
        id: 'save-note-' + fmt,
        section: 'files',
        title: t('Експортувати нотатку в .{fmt}', { fmt }),
        run: () => {
          const n = openNoteFirst();
          if (n) return runAction(() => exportNote(n, fmt));
        },
      });
  list.push(
    { id: 'go-all', section: 'go', title: t('Перейти: Усі нотатки'), icon: 'note', run: () => openView({ kind: 'all' }) },
    { id: 'go-fav', section: 'go', title: t('Перейти: Улюблені'), icon: 'star', run: () => openView({ kind: 'fav' }) },
    { id: 'go-archive', section: 'go', title: t('Перейти: Архів'), icon: 'archive', run: () => openView({ kind: 'archive' }) },
    { id: 'go-trash', section: 'go', title: t('Перейти: Кошик'), icon: 'trash', run: () => openView({ kind: 'trash' }) },
    { id: 'theme', section: 'app', title: t('Змінити тему (авто, світла, темна)'), run: cycleTheme },
  );
  const file = (id: string, title: string, fn: (() => unknown) | undefined) => {
    if (fn) list.push({ id, section: 'files', title, run: () => runAction(fn) });
  };
  file('export-all', t('Експорт усіх нотаток (Word, ZIP)'), fileActions.exportAll);
  file('backup', t('Резервна копія (JSON)'), fileActions.backup);
  file('import', t('Імпорт файлів…'), fileActions.importFiles);
  file('import-folder', t('Імпорт папки (Obsidian, Notion)…'), fileActions.importFolder);
  if (!state.phone.peek()) list.push({ id: 'keys', section: 'app', title: t('Гарячі клавіші'), run: () => (state.keysOpen.value = true) });
  list.push(
    { id: 'about', section: 'app', title: t('Про застосунок і журнал змін'), icon: 'info', run: () => (state.aboutOpen.value = true) },
    { id: 'modules', section: 'app', title: t('Модулі'), icon: 'puzzle', kbd: 'Ctrl+,', run: () => (state.modulesOpen.value = true) },
  );
  // the graph and the note-link picker come with their features; until then they are not offered
  const picker = points.noteWindows.peek().linkPicker;
  return list.filter((c) => (c.id !== 'tool-graph' || points.linkGraphView.peek()) && (c.id !== 'link-note' || picker));
}

const SECTION_SET = new Set<string>(['create', 'note', 'go', 'files', 'app', 'modules']);

/** Built-in commands, module commands, new-note sources and tools, in collection order. */
export function allCommands(): PaletteCommand[] {
  const list = builtinCommands();
  for (const c of modules.commands.value) {
    const section = typeof c.section === 'string' && SECTION_SET.has(c.section) ? (c.section as Section) : 'modules';
    list.push({ id: c.id, section, title: t(c.label), icon: c.icon, kbd: c.keys ?? c.hint, tag: t('Модуль'), run: () => c.run() });
  }
  for (const s of modules.newNoteSources.value)
    list.push({ id: 'new-' + (s.id ?? s.label), section: 'create', title: t(s.label), icon: s.icon, run: () => s.run(viewedCollection()) });
  for (const tool of modules.tools.value)
    list.push({ id: 'tool-' + tool.id, section: 'go', title: t(tool.label), icon: tool.icon, tag: t('Інструмент'), run: () => (state.tool.value = tool.id) });
  return list;
}

export function paletteSearch(query: string): Note[] {
  if (query.trim()) return searchNotes(query);
  return state.notes.peek().filter((n) => n.deletedAt == null);
}

// ---------------------------------------------------------------------------
// Ctrl+S

/**
 * Writes every pending note, starts a sync run, and says "Saved" only when
 * the writes went through: a failed write leaves its banner instead.
 */
export async function saveNow(): Promise<boolean> {
  const errorsBefore = writeErrorCount();
  await flushSaves();
  if (writeErrorCount() !== errorsBefore) return false;
  // Only with a server: the command itself opens the connect dialog otherwise.
  const sync = modules.commands.peek().find((c) => c.id === 'sync-now');
  if (sync && configuredConnection()) void runAction(() => sync.run());
  notify(t('Збережено'));
  return true;
}

// ---------------------------------------------------------------------------
// Global keys

interface GlobalKey {
  keys: string;
  when?: () => boolean;
  run: () => unknown;
}

const GLOBAL_KEYS: GlobalKey[] = [
  { keys: 'Alt+Shift+N', run: () => toggleCapture() },
  { keys: 'Alt+N', run: () => newNoteHere() },
  {
    keys: 'Alt+D',
    when: () => isModuleEnabled('diary'),
    run: () => (state.tool.value = modules.tools.peek().find((x) => x.id === 'diary') ? 'diary' : state.tool.peek()),
  },
  { keys: 'Ctrl+K', run: () => (state.paletteOpen.value = !state.paletteOpen.peek()) },
  {
    keys: 'Ctrl+Shift+P',
    when: () => {
      const n = state.selectedId.peek() ? noteById(state.selectedId.peek()!) : undefined;
      return !!n && n.deletedAt == null;
    },
    run: () => togglePinned(state.selectedId.peek()!),
  },
  { keys: 'Ctrl+Shift+L', when: () => !!state.selectedId.peek(), run: () => points.noteWindows.peek().linkPicker?.(state.selectedId.peek()!) },
  { keys: 'Ctrl+,', run: () => (state.modulesOpen.value = true) },
  { keys: 'Ctrl+S', run: () => saveNow() },
];
const PARSED = GLOBAL_KEYS.map((k) => ({ ...k, combo: parseCombo(k.keys) }));

/** The first global key the press matches, if any. */
export function globalKeyFor(e: KeyPress): GlobalKey | undefined {
  return PARSED.find((k) => matchesCombo(e, k.combo) && (!k.when || k.when()));
}

export function startGlobalKeys(): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.defaultPrevented || e.repeat || e.isComposing) return;
    const hit = globalKeyFor(e);
    if (!hit) return;
    e.preventDefault();
    void runAction(hit.run);
  };
  window.addEventListener('keydown', onKey);
  return () => window.removeEventListener('keydown', onKey);
}

// ---------------------------------------------------------------------------
// The note menu

async function copyNote(note: Note, markdown: boolean): Promise<void> {
  // an unlocked note is copied as what it reads, not as its envelope
  const source = unlockedText(note.id) ?? note.text;
  const text = markdown ? source : plainTextOf(source);
  try {
    await navigator.clipboard.writeText(text);
    notify(t('Нотатку скопійовано {how}', { how: markdown ? t('як Markdown') : t('як простий текст') }));
  } catch {
    notify(t('Браузер не дозволив скопіювати'));
  }
}

export function noteMenuItems(id: string): MenuItem[] {
  const note = noteById(id);
  if (!note) return [];
  if (note.deletedAt != null) {
    const [restore, del] = trashedNoteItems(id);
    return [restore!, { label: '', separator: true }, del!];
  }
  const locked = note.text.startsWith(LOCK_PREFIX);
  const items: MenuItem[] = [{ label: t('Швидко'), head: true }, ...quickNoteItems(id)];
  // Sharing, reminders and versions come with their features: an entry
  // whose window does not exist yet is not shown.
  const { share, remind, versions } = points.noteWindows.peek();
  if ((share && !locked) || remind) items.push({ label: t('Поширення і захист'), head: true });
  if (share && !locked) items.push({ label: t('Поділитися посиланням…'), action: () => share(id) });
  if (remind) items.push({ label: t('Нагадати…'), icon: 'bell', action: () => remind(id) });
  items.push({ label: t('Копія й експорт'), head: true }, duplicateItem(id));
  const { exportNote, printNote, printLabel, copyNoteAs } = points.fileActions.peek();
  items.push({
    label: t('Копіювати як…'),
    submenu: copyNoteAs
      ? [
          { label: t('Без форматування'), action: () => runAction(() => copyNoteAs(note, 'plain')) },
          { label: 'Markdown', action: () => runAction(() => copyNoteAs(note, 'markdown')) },
        ]
      : [
          { label: t('Простий текст'), action: () => copyNote(note, false) },
          { label: 'Markdown', action: () => copyNote(note, true) },
        ],
  });
  if (exportNote) {
    const formats: MenuItem[] = [
      { label: 'Markdown (.md)', action: () => runAction(() => exportNote(note, 'md')) },
      { label: 'Word (.docx)', action: () => runAction(() => exportNote(note, 'docx')) },
      { label: t('Текст (.txt)'), action: () => runAction(() => exportNote(note, 'txt')) },
    ];
    if (printNote) formats.push({ label: printLabel?.() ?? 'PDF', action: () => runAction(() => printNote(note)) });
    items.push({ label: t('Експортувати як…'), submenu: formats });
  }
  // A row's menu offers these for a note that may not be the open one: they
  // open it first, so they never act on whatever note happens to be open.
  const showFirst = () => {
    if (state.selectedId.peek() !== id) openNote(id);
  };
  items.push(
    { label: t('Вигляд і пошук'), head: true },
    {
      label: t('Знайти й замінити…'),
      hint: 'Ctrl+F',
      action: () => {
        showFirst();
        openFindIn(id, true);
      },
    },
  );
  if (!state.phone.peek()) {
    const on = state.focus.peek();
    items.push({
      label: t('Режим без відволікань'),
      checked: on,
      action: () => {
        if (!on) showFirst();
        setFocusMode(!on);
      },
    });
  }
  items.push(
    { label: t('Друкарська машинка'), checked: state.typewriter.peek(), action: () => (state.typewriter.value = !state.typewriter.peek()) },
  );
  if (versions) items.push({ label: '', separator: true }, { label: t('Попередні версії…'), action: () => versions(id) });
  const actions = modules.noteActions.peek().filter((a) => !a.when || a.when(note));
  if (actions.length) {
    items.push({ label: t('Модулі'), head: true });
    for (const a of actions) items.push({ label: t(a.label), action: () => a.run(note) });
  }
  items.push({ label: '', separator: true }, trashItem(id));
  return items;
}


// ---------------------------------------------------------------------------
// The open note's title bar: the frame's own two buttons

const notTrashed = (n: Note) => n.deletedAt == null;

export const FRAME_TITLE_BUTTONS: TitleButtonItem[] = [
  { id: 'pin', label: 'Закріпити зверху списку (Ctrl+Shift+P)', icon: 'pin', order: 10, when: notTrashed, pressed: (n) => !!n.pinned, run: (n) => togglePinned(n.id) },
  { id: 'star', label: 'Улюблена', icon: 'star', order: 20, when: notTrashed, pressed: (n) => !!n.fav, run: (n) => toggleFavourite(n.id) },
];
