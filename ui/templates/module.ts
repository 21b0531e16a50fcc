import { defineSetup } from '../base/builtin-modules';
import type { ModuleApi } from '../base/modules';
import type { Collection, Note } from '../base/lib/records';
import { state } from '../base/state';
import { openView } from '../notes/actions';
import { folderPath, templatesFolderShown } from '../notes/folders';
import { closeTemplatePicker, manageTemplates, openTemplatePicker, saveFolderAsTemplates, saveNoteAsTemplate, TEMPLATES } from './templates';
import { TemplatePicker } from './views/TemplatePicker';

// The `templates` module: "New from template…" wherever the ways of making a
// note are listed (the new-note menu, the list's "More" menu, the folder menu
// and the palette), "Save as template" for a note and for a folder, the
// picker, and the templates folder in the tree. Labels are the Ukrainian
// source texts; the frame translates them where it shows them.

function setupTemplates(api: ModuleApi): () => void {
  api.contribute(templatesFolderShown, true);
  api.addNewNoteSource({ id: 'from-template', label: 'Нова з шаблону…', icon: 'note', run: (parent) => openTemplatePicker(parent) });
  api.addNoteAction({ id: 'save-as-template', label: 'Зберегти як шаблон', run: (note: Note) => saveNoteAsTemplate(note.id) });
  api.addCollectionAction({ id: 'save-as-template', label: 'Зберегти як шаблон', run: (c: Collection) => saveFolderAsTemplates(c.id) });
  api.addCommand({ id: 'manage-templates', label: 'Керувати шаблонами', icon: 'note', section: 'go', run: manageTemplates });
  api.addOverlay({ id: 'template-picker', view: TemplatePicker });
  return () => {
    closeTemplatePicker();
    // The folder is hidden now; a list still showing it would be left with no way back.
    const view = state.view.peek();
    if (view.kind === 'folder' && folderPath(view.id).some((c) => c.id === TEMPLATES)) openView({ kind: 'all' });
  };
}

defineSetup('templates', setupTemplates);
