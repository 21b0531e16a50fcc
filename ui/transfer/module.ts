import { h } from 'preact';
import { defineSetup } from '../base/builtin-modules';
import { choice } from '../base/dialogs';
import { t } from '../base/i18n';
import { points, type ModuleApi } from '../base/modules';
import { state, type MenuItem } from '../base/state';
import { LOCK_PREFIX } from '../format';
import { createNote, openNote } from '../notes/store';
import { noteById } from '../notes/noteIndex';
import { INBOX, type Note } from '../base/lib/records';
import { openMenu, runMenuAction } from '../notes/views/Menu';
import { selectionExports } from '../editor/selection-exports';
import { editorState } from '../base/editor-state';
import { copyNoteAs, exportNote, exportNotes, exportSelection, pdfEntryLabel, printNote } from './export';
import { unlockedText } from './points';
import { unlockedText as lockOpenText } from '../lock/unlocked';
import { FORMATS, type ExportFormat } from './lib/export';
import { ExportProgress } from './views/ExportProgress';
import { ExportAllBlock } from './views/ExportAllBlock';
import { importFiles, importFolder } from './import';
import { ImportBlock } from './views/ImportBlock';
import { ImportProgress } from './views/ImportProgress';
import './print.css';

// The `transfer` core module: every place that offers export, print and
// "Copy as…". The menus of the frame read the file actions contributed here.

export const FORMAT_LABELS: Record<ExportFormat, string> = { md: 'Markdown (.md)', docx: 'Word (.docx)', txt: 'Текст (.txt)' };
const label = (f: ExportFormat) => t(FORMAT_LABELS[f]);

async function askFormat(message: string): Promise<ExportFormat | undefined> {
  return choice(
    message,
    FORMATS.map((f) => ({ value: f, label: label(f) })),
  );
}

function openNoteNow(): Note | undefined {
  const id = state.selectedId.peek();
  const n = id ? noteById(id) : undefined;
  return n && n.deletedAt == null ? n : undefined;
}

/** The folder the list shows, if it shows one. */
function viewedFolder(): string | undefined {
  const v = state.view.peek();
  return v.kind === 'folder' ? v.id : undefined;
}

function newNoteFromSelection(): void {
  const live = editorState.editor.peek();
  if (!live) return;
  const md = (live.selectionMarkdown() || live.wholeMarkdown()).trim();
  if (!md) return;
  const cur = noteById(live.noteId);
  const n = createNote({ text: md, collectionId: cur?.collectionId ?? INBOX });
  openNote(n.id);
}

/** The export menu of the open note's header. */
export function noteExportMenu(note: Note): MenuItem[] {
  const run = (fn: () => unknown) => () => runMenuAction(fn);
  const items: MenuItem[] = [{ label: t('Нотатка'), head: true }];
  for (const f of FORMATS) items.push({ label: label(f), action: run(() => exportNote(note, f)) });
  items.push({ label: pdfEntryLabel(), action: run(() => printNote(note)) });
  items.push({
    label: t('Виділений фрагмент…'),
    submenu: [
      { label: t('Нова нотатка з фрагмента'), action: newNoteFromSelection },
      ...(['txt', 'docx', 'md'] as const).map((f) => ({ label: label(f), action: run(() => exportSelection(f)) })),
    ],
  });
  const folder = viewedFolder();
  items.push({ label: t('Усю теку…'), submenu: FORMATS.map((f) => ({ label: label(f), action: run(() => exportNotes(f, folder)) })) });
  const { backup, importFiles, importFolder } = points.fileActions.peek();
  if (backup) items.push({ label: t('Резервна копія…'), action: run(backup) });
  if (importFiles) items.push({ label: t('Імпорт файлів…'), action: run(importFiles) });
  if (importFolder) items.push({ label: t('Імпорт папки (Obsidian, Notion)…'), action: run(importFolder) });
  return items;
}

function setupTransfer(api: ModuleApi): void {
  api.contribute(points.fileActions, {
    exportNote: (note, format) => exportNote(note, format),
    exportFolder: async (folder, format) => {
      const f = format ?? (await askFormat(t('Експортувати теку «{name}» як…', { name: folder.name })));
      if (f) await exportNotes(f, folder.id);
    },
    exportAll: async (format) => {
      const f = format ?? (await askFormat(t('Експортувати всі нотатки як…')));
      if (f) await exportNotes(f);
    },
    printNote: (note) => printNote(note),
    printLabel: pdfEntryLabel,
    copyNoteAs: (note, how) => copyNoteAs(note, how),
    importFiles,
    importFolder,
  });

  // A note unlocked in this run exports its readable text.
  api.contribute(unlockedText, (note) => lockOpenText(note.id) ?? null);

  for (const f of FORMATS) {
    api.addCommand({
      id: 'export-all-' + f,
      section: 'files',
      label: t('Усі нотатки: {label}', { label: label(f) }),
      run: () => exportNotes(f),
    });
  }
  api.addCommand({
    id: 'print-note',
    section: 'files',
    label: t('Друк нотатки'),
    run: () => {
      const n = openNoteNow();
      if (n) return printNote(n);
      return undefined;
    },
  });

  api.contribute(points.appMenu, {
    group: 'data',
    order: 10,
    items: () => [
      {
        label: t('Експорт'),
        submenu: [
          ...FORMATS.map((f) => ({ label: t('Усі нотатки: {label}', { label: label(f) }), action: () => runMenuAction(() => exportNotes(f)) })),
          ...(points.fileActions.peek().backup ? [{ label: t('Резервна копія (JSON)'), action: () => runMenuAction(points.fileActions.peek().backup) }] : []),
        ],
      },
    ],
  });

  api.addTitleButton({
    id: 'export',
    label: t('Експорт'),
    icon: 'data',
    order: 60,
    when: (note) => note.deletedAt == null && !note.text.startsWith(LOCK_PREFIX),
    run: (note, anchor) => {
      const r = anchor.getBoundingClientRect();
      openMenu(r.left, r.bottom + 4, noteExportMenu(note));
    },
  });

  for (const f of ['txt', 'docx', 'md'] as const) api.contribute(selectionExports, { label: FORMAT_LABELS[f], run: () => exportSelection(f) });

  api.addSettingsBlock('data', ExportAllBlock);
  api.addOverlay({ id: 'export-progress', view: () => h(ExportProgress, {}) });
  api.addSettingsBlock('data', ImportBlock);
  api.addOverlay({ id: 'import-progress', view: () => h(ImportProgress, {}) });
}

defineSetup('transfer', setupTransfer);
