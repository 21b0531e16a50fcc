// Templates over the running store: the built-in set made on first use, a
// note or a folder of notes made from a template, and notes and folders saved
// as templates. Templates are ordinary notes and folders under the special
// folder `templates`, so every write here is an ordinary store operation.
import { signal } from '@preact/signals';
import { appNow } from '../base/clock';
import { locale, t } from '../base/i18n';
import { INBOX } from '../base/lib/records';
import { notify } from '../base/notices';
import { state } from '../base/state';
import { openView } from '../notes/actions';
import { createFolder, ensureCollection } from '../notes/folders';
import { isHiddenRecord, isSmart } from '../notes/lib/folders';
import { collectionById, createNote, noteById, takeLiveText } from '../notes/store';
import { builtinTemplates } from './lib/builtins';
import { fillPlaceholders as fillWith } from './lib/placeholders';
import { planFolderSave, planSetCopy, templateEntries, TEMPLATES, type CopyPlan, type TemplateEntry } from './lib/templates';

export { TEMPLATES };

const untitled = (): string => t('Без назви');

/**
 * Makes the templates folder with the built-in templates, in the interface
 * language of this moment, unless the folder exists. Built-ins the user has
 * deleted are not made again while it does.
 */
export function ensureTemplates(): void {
  // Before the start-up load the folder only looks missing.
  if (!state.ready.peek() || collectionById(TEMPLATES)) return;
  const builtins = builtinTemplates(t);
  // Fixed, one apart, so the built-ins keep their order on every device.
  const start = appNow();
  let position = 0;
  ensureCollection(TEMPLATES, builtins.folderName, null);
  for (const n of builtins.notes) {
    const at = start + position++;
    createNote({ id: n.id, title: n.title, text: n.text, collectionId: TEMPLATES, created: at, updated: at });
  }
  ensureCollection(builtins.set.id, builtins.set.name, TEMPLATES);
  for (const n of builtins.set.notes) {
    const at = start + position++;
    createNote({ id: n.id, title: n.title, text: n.text, collectionId: builtins.set.id, created: at, updated: at });
  }
}

/** The picker's entries. */
export function templateList(): TemplateEntry[] {
  return templateEntries(state.notes.peek(), state.collections.peek(), untitled());
}

/** The placeholders filled with the current date and time and the given name. */
export function fillPlaceholders(text: string, name: string): string {
  return fillWith(text, { name, now: new Date(), locale });
}

/** A folder that can hold notes, else the no-folder folder. */
function noteFolder(parentId: string | null): string {
  const c = parentId ? collectionById(parentId) : undefined;
  return c && !isSmart(c) && !isHiddenRecord(c) ? c.id : INBOX;
}

/** Carries out a copy plan below `parent`; returns the first folder made and the note to open. */
function carryOut(plan: CopyPlan, parent: string | null): { folder?: string; open?: string } {
  const folders = new Map<number, string>();
  const now = appNow();
  let open: string | undefined;
  for (const step of plan.steps) {
    if (step.kind === 'folder') {
      const under = step.parent === null ? parent : (folders.get(step.parent) ?? null);
      const made = createFolder(step.name.trim() || untitled(), under);
      if (made) folders.set(step.key, made.id);
      continue;
    }
    const collectionId = folders.get(step.folder);
    if (!collectionId) continue;
    const at = now + step.offset;
    const note = createNote({ title: step.title, text: step.text, tags: step.tags, lang: step.lang, collectionId, created: at, updated: at });
    if (step === plan.open) open = note.id;
  }
  return { folder: folders.get(0), open };
}

/**
 * Makes a note or a set of folders and notes from a template. Returns the id
 * of the note to open: the new note, or for a set the copy of its first note
 * (nothing when the set has no notes of its own). A set's new folder is shown.
 */
export function createFromTemplate(templateId: string, name: string, parentId: string | null): string | undefined {
  const typed = String(name ?? '').trim();
  const context = { name: typed, now: new Date(), locale };
  const fill = (text: string) => fillWith(text, context);
  // A template being edited right now is used as it reads on screen.
  takeLiveText();
  const template = noteById(templateId);
  if (template) {
    if (template.deletedAt !== null && template.deletedAt !== undefined) return undefined;
    const note = createNote({
      title: fill(template.title ?? '').trim() || typed,
      text: fill(template.text ?? ''),
      tags: [...(template.tags ?? [])],
      lang: template.lang ?? '',
      collectionId: noteFolder(parentId),
    });
    return note.id;
  }
  const set = collectionById(templateId);
  if (!set || isSpecialSet(set.id) || isSmart(set) || isHiddenRecord(set)) return undefined;
  const plan = planSetCopy(state.notes.peek(), state.collections.peek(), set.id, typed || set.name, fill);
  const parent = parentId && parentId !== INBOX ? parentId : null;
  const made = carryOut(plan, parent);
  if (made.folder) openView({ kind: 'folder', id: made.folder });
  return made.open;
}

function isSpecialSet(id: string): boolean {
  return id === TEMPLATES || id === INBOX;
}

/** A copy of the note in the templates folder; placeholders stay as they are. */
export function saveNoteAsTemplate(noteId: string): void {
  takeLiveText(noteId);
  const note = noteById(noteId);
  if (!note) return;
  ensureTemplates();
  createNote({ title: note.title, text: note.text, tags: [...note.tags], lang: note.lang, collectionId: TEMPLATES });
  notify(t('Збережено в шаблони: «{n}»', { n: note.title.trim() || untitled() }));
}

/** A copy of the folder, its notes and its subfolders, as a template set. */
export function saveFolderAsTemplates(folderId: string): void {
  const folder = collectionById(folderId);
  if (!folder || folderId === TEMPLATES || isSmart(folder) || isHiddenRecord(folder)) return;
  takeLiveText();
  ensureTemplates();
  // Planned before anything is written: a set saved again from inside the
  // templates folder must not walk into its own copy.
  const plan = planFolderSave(state.notes.peek(), state.collections.peek(), folderId);
  carryOut(plan, TEMPLATES);
  notify(t('Збережено набір шаблонів «{name}»', { name: folder.name }));
}

/** Shows the templates folder in the list. */
export function manageTemplates(): void {
  ensureTemplates();
  openView({ kind: 'folder', id: TEMPLATES });
}

/** The open picker and the folder its notes go to (null: none chosen). */
export const pickerRequest = signal<{ parent: string | null } | null>(null);

/** Opens the picker. Notes are not made from inside the templates folder itself. */
export function openTemplatePicker(parentId: string | null): void {
  ensureTemplates();
  pickerRequest.value = { parent: parentId === TEMPLATES ? null : parentId };
}

export function closeTemplatePicker(): void {
  pickerRequest.value = null;
}
