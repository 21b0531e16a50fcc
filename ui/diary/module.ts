import { effect } from '@preact/signals';
import { defineSetup } from '../base/builtin-modules';
import { editorState } from '../base/editor-state';
import { t } from '../base/i18n';
import { notify } from '../base/notices';
import { state } from '../base/state';
import type { Note } from '../base/lib/records';
import { ensureCollection } from '../notes/folders';
import { DGROUPS_ROOT } from '../notes/lib/folders';
import { leadingDay } from './lib/days';
import { eventFromText } from './lib/draft';
import { setupDiaryPages } from './daily';
import { dayPages, eventColour, today } from './views/data';
import { DiaryTool } from './views/DiaryTool';
import { EventWindow } from './views/EventWindow';
import { NotePicker } from './views/NotePicker';
import { jumpToToday, openEventView, openNewEvent, syncWide } from './views/viewState';

// The `diary` module: the day pages' own work, the calendar tool (Alt+D),
// the event window, events made from note text and the highlighting of that
// text in its note.

/** The three groups a diary starts with; their names are stored in the language of that moment. */
function ensureGroups(): void {
  if (state.collections.peek().some((c) => c.id === DGROUPS_ROOT)) return;
  ensureCollection(DGROUPS_ROOT, t('Групи календаря'), null);
  ensureCollection('dg:work', t('Робота'), DGROUPS_ROOT, '#5E8FD6');
  ensureCollection('dg:home', t('Дім'), DGROUPS_ROOT, '#3E9B6B');
  ensureCollection('dg:personal', t('Особисте'), DGROUPS_ROOT, '#8F7BD6');
}

const isDayPage = (n: Note): boolean => typeof n.meta?.diary === 'object' && n.meta?.diary !== null && leadingDay(n.title) !== null;

/** Opens the event editor with what a note's selected text (or its title) says. */
function eventFromNote(text: string, note: Note | undefined): void {
  if (!note) return;
  const chosen = text.trim() || note.title.trim();
  if (!chosen) {
    notify(t('Виділіть текст, який стане подією'));
    return;
  }
  const fields = eventFromText(text.trim(), note.title.trim(), note.id);
  const day = isDayPage(note) ? leadingDay(note.title)! : today();
  openNewEvent(day, fields);
}

function openNoteEditorNote(): Note | undefined {
  const id = editorState.editor.peek()?.noteId ?? state.selectedId.peek();
  return id ? state.notes.peek().find((n) => n.id === id) : undefined;
}

defineSetup('diary', (api) => {
  const stopPages = setupDiaryPages(api);

  api.addTool({ id: 'diary', label: 'Щоденник', icon: 'calendar', view: DiaryTool, editor: 'beside' });
  api.addCommand({
    id: 'diary-today',
    label: 'Щоденник: сьогодні',
    keys: 'Alt+D',
    run: () => {
      state.tool.value = 'diary';
      jumpToToday();
    },
  });
  api.addOverlay({ id: 'diary-event', view: EventWindow });
  // after the event window, so that it opens above it
  api.addOverlay({ id: 'diary-picker', view: NotePicker });

  api.addHighlighter({
    id: 'diary-src',
    markers: (note: Note) => {
      const out: { id: string; texts: string[]; color: string; title: string }[] = [];
      for (const [iso, page] of dayPages.value) {
        for (const e of page.diary.events) {
          if (e.noteId !== note.id || !e.src) continue;
          out.push({
            id: e.id,
            texts: e.src.split('\n'),
            color: eventColour(e),
            title: t('Подія: {title}, {iso}{n}', { title: e.title, iso, n: e.start ? ` ${e.start}` : '' }),
          });
        }
      }
      return out;
    },
    open: (id: string) => openEventView(id),
  });
  api.addSelectionAction({ id: 'diary-event-from-text', label: 'Зробити подією…', run: (text: string, note: Note | undefined) => eventFromNote(text, note) });
  api.addToolbarButton({ id: 'diary-event-from-text', label: 'Зробити подією', icon: 'calendar', run: () => eventFromNote(editorState.editor.peek()?.selectionMarkdown() ?? '', openNoteEditorNote()) });

  // Opening the tool starts from today, unless a phone is coming back to it
  // from a note it opened.
  let prev = state.tool.peek();
  const stopTool = state.tool.subscribe((tool) => {
    if (tool === 'diary' && prev !== 'diary' && state.backTool.peek() !== 'diary') jumpToToday();
    if (tool !== 'diary' && prev === 'diary' && state.toolWide.peek()) state.toolWide.value = false;
    prev = tool;
    syncWide();
  });

  const stopGroups = effect(() => {
    if (state.ready.value) queueMicrotask(ensureGroups);
  });

  return () => {
    stopPages();
    stopTool();
    stopGroups();
    if (state.tool.peek() === 'diary') state.toolWide.value = false;
  };
});
