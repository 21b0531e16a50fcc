import type { Command } from 'prosemirror-state';
import { prompt, alert } from '../base/dialogs';
import { t } from '../base/i18n';
import { notify } from '../base/notices';
import { editorState, openFind } from '../base/editor-state';
import {
  applyLink,
  currentLinkHref,
  insertTable,
  isInTable,
  redo,
  tableCommands,
  toggleBlockquote,
  toggleBold,
  toggleCode,
  toggleHeading,
  toggleItalic,
  toggleList,
  toggleStrike,
  undo,
  UnsafeLinkError,
} from './commands';
import { schema } from './schema';
import { cleanText } from './clean';

// Commands as the user reaches them (bars, menus, keys). Each one returns the
// focus to the editor first and runs as one transaction; with no open editor
// it does nothing.

export function run(cmd: Command): boolean {
  const ed = editorState.editor.value;
  if (!ed) return false;
  ed.view.focus();
  return cmd(ed.view.state, ed.view.dispatch, ed.view);
}

export const editorCommands = {
  undo: () => run(undo),
  redo: () => run(redo),
  bold: () => run(toggleBold),
  italic: () => run(toggleItalic),
  strike: () => run(toggleStrike),
  code: () => run(toggleCode),
  heading: (level: number) => run(toggleHeading(level)),
  bulletList: () => run(toggleList(schema.nodes.bulletList)),
  orderedList: () => run(toggleList(schema.nodes.orderedList)),
  checklist: () => run(toggleList(schema.nodes.taskList)),
  quote: () => run(toggleBlockquote),
  table: () => run(insertTable),
  selectAll: () => {
    const ed = editorState.editor.value;
    if (!ed) return;
    ed.view.focus();
    document.execCommand('selectAll');
  },
  find: () => openFind(false),
  findReplace: () => openFind(true),
};

export const tableActions = {
  rowAbove: () => run(tableCommands.addRowBefore),
  rowBelow: () => run(tableCommands.addRowAfter),
  columnLeft: () => run(tableCommands.addColumnBefore),
  columnRight: () => run(tableCommands.addColumnAfter),
  deleteRow: () => run(tableCommands.deleteRow),
  deleteColumn: () => run(tableCommands.deleteColumn),
  deleteTable: () => run(tableCommands.deleteTable),
};

export function caretInTable(): boolean {
  const ed = editorState.editor.value;
  return !!ed && isInTable(ed.view.state);
}

/** The link prompt: empty removes the link, anything else sets the address. */
export async function linkPrompt(): Promise<void> {
  const ed = editorState.editor.value;
  if (!ed) return;
  const current = currentLinkHref(ed.view.state);
  const answer = await prompt(t('Адреса посилання (порожньо, щоб прибрати):'), current ?? 'https://');
  if (answer === undefined || answer === null) {
    ed.view.focus();
    return;
  }
  try {
    run(applyLink(answer));
  } catch (err) {
    if (err instanceof UnsafeLinkError) {
      await alert(t('Посилання може вести лише на адресу http, https, mailto або tel'));
      return;
    }
    throw err;
  }
}

// ---------------------------------------------------------------- clipboard

async function writeClipboard(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export async function cut(): Promise<void> {
  const ed = editorState.editor.value;
  if (!ed) return;
  ed.view.focus();
  let ok = false;
  try {
    ok = document.execCommand('cut');
  } catch {
    ok = false;
  }
  if (ok) return;
  if (await writeClipboard(ed.selectionPlainText())) {
    ed.view.dispatch(ed.view.state.tr.deleteSelection());
  } else notify(t('Браузер не дозволив вирізати'));
}

export async function copy(): Promise<void> {
  const ed = editorState.editor.value;
  if (!ed) return;
  ed.view.focus();
  let ok = false;
  try {
    ok = document.execCommand('copy');
  } catch {
    ok = false;
  }
  if (ok) return;
  if (!(await writeClipboard(ed.selectionPlainText()))) notify(t('Браузер не дозволив копіювати'));
}

export async function paste(): Promise<void> {
  const ed = editorState.editor.value;
  if (!ed) return;
  let text: string;
  try {
    text = await navigator.clipboard.readText();
  } catch {
    notify(t('Немає доступу до буфера. Спробуйте Ctrl+V'));
    return;
  }
  ed.view.focus();
  ed.insertPlainText(text);
}

export async function copyAsMarkdown(): Promise<void> {
  const ed = editorState.editor.value;
  if (!ed) return;
  const sel = ed.selectionMarkdown();
  const whole = !sel.trim();
  const text = whole ? ed.wholeMarkdown() : sel;
  if (!(await writeClipboard(text))) {
    notify(t('Браузер не дозволив копіювати'));
    return;
  }
  notify(t('Скопійовано {what}', { what: whole ? t('усю нотатку як Markdown') : t('виділене як Markdown') }));
}

export async function copyAsPlainText(): Promise<void> {
  const ed = editorState.editor.value;
  if (!ed) return;
  const sel = ed.selectionPlainText();
  const whole = !sel.trim();
  const text = whole ? ed.wholePlainText() : sel;
  if (!(await writeClipboard(text))) {
    notify(t('Браузер не дозволив копіювати'));
    return;
  }
  notify(t('Скопійовано {what}', { what: whole ? t('усю нотатку без форматування') : t('виділене без форматування') }));
}

/** Clean paste: the clipboard's text without stray spaces and empty lines. */
export async function cleanPaste(): Promise<void> {
  const ed = editorState.editor.value;
  if (!ed) {
    notify(t('Спершу відкрийте нотатку для редагування'));
    return;
  }
  let raw: string;
  try {
    raw = await navigator.clipboard.readText();
  } catch {
    notify(t('Браузер не дав доступ до буфера обміну'));
    return;
  }
  const text = cleanText(raw);
  if (!text) {
    notify(t('Буфер обміну порожній'));
    return;
  }
  ed.view.focus();
  ed.insertPlainText(text);
}

/** Selection actions get the selected text, or the caret's paragraph when nothing is selected. */
export function selectionActionText(): string {
  const ed = editorState.editor.value;
  if (!ed) return '';
  const st = ed.view.state;
  if (!st.selection.empty) return st.doc.textBetween(st.selection.from, st.selection.to, '\n', '\n').trim();
  return st.selection.$from.parent.textContent.trim();
}
