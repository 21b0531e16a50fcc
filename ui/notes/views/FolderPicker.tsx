// The folder picker: a modal list of the folder tree that resolves to a
// folder id, to null for the root (only where the caller offers it), or to
// undefined when cancelled. One picker at a time; asking again cancels the
// one on screen.
import { signal } from '@preact/signals';
import { render } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { t } from '../../base/i18n';
import './folder-picker.css';
import { childFolders, type FolderPick } from '../folders';
import { isSmart } from '../lib/folders';
import { INBOX, type Collection } from '../../base/lib/records';
import { bulkMove, moveNote, noteById, selection } from '../store';

interface PickerRequest {
  kind: 'folder-picker';
  title: string;
  disabled: Set<string>;
  allowRoot: boolean;
  exclude?: (c: Collection) => boolean;
  resolve: (v: string | null | undefined) => void;
}

/** The request on screen, if any. */
export const folderPickerRequest = signal<PickerRequest | null>(null);

function current(): PickerRequest | null {
  return folderPickerRequest.value;
}

let mounted = 0;
let fallbackHost: HTMLElement | null = null;

/** Opens the picker. Matches the `FolderPick` shape the folder operations take. */
export const pickFolder: FolderPick = (opts) =>
  new Promise((resolve) => {
    const prev = current();
    if (prev) prev.resolve(undefined);
    folderPickerRequest.value = { kind: 'folder-picker', ...opts, resolve };
    // A frame that has not mounted the picker still gets one.
    if (!mounted && typeof document !== 'undefined' && !fallbackHost) {
      fallbackHost = document.createElement('div');
      document.body.appendChild(fallbackHost);
      render(<FolderPicker />, fallbackHost);
    }
  });

function finish(req: PickerRequest, value: string | null | undefined): void {
  if (folderPickerRequest.peek() === req) folderPickerRequest.value = null;
  req.resolve(value);
}

interface Row {
  folder: Collection;
  depth: number;
  disabled: boolean;
}

/** The tree in tree order, the no-folder folder included, excluded folders left out with their subtrees. */
function rows(req: PickerRequest): Row[] {
  const out: Row[] = [];
  const seen = new Set<string>();
  const walk = (parentId: string | null, depth: number, disabledAbove: boolean) => {
    for (const c of childFolders(parentId, false)) {
      if (seen.has(c.id)) continue;
      seen.add(c.id);
      if (req.exclude?.(c)) continue;
      const disabled = disabledAbove || req.disabled.has(c.id);
      out.push({ folder: c, depth, disabled });
      walk(c.id, depth + 1, disabled);
    }
  };
  walk(null, 0, false);
  return out;
}

const HEX = /^#[0-9a-fA-F]{6}$/;

export function FolderPicker() {
  const req = current();
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    mounted++;
    return () => {
      mounted--;
    };
  }, []);

  useEffect(() => {
    if (!req) return;
    list.current?.querySelector<HTMLButtonElement>('button:not([disabled])')?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        finish(req, undefined);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [req]);

  if (!req) return null;
  const items = rows(req);
  return (
    <div class="dlg-backdrop" onMouseDown={(e) => e.target === e.currentTarget && finish(req, undefined)}>
      <div class="dlg folder-picker" role="dialog" aria-modal="true" aria-labelledby="folder-picker-title">
        <div class="folder-picker-head">
          <h2 id="folder-picker-title" class="dlg-title">
            {req.title}
          </h2>
          <button type="button" class="btn btn-ghost folder-picker-close" aria-label={t('Закрити')} onClick={() => finish(req, undefined)}>
            ×
          </button>
        </div>
        <div ref={list} class="folder-picker-list" role="listbox" aria-label={req.title}>
          {req.allowRoot && (
            <button type="button" role="option" class="folder-picker-row" data-folder="" onClick={() => finish(req, null)}>
              {t('Корінь (без батьківської)')}
            </button>
          )}
          {items.map(({ folder, depth, disabled }) => (
            <button
              key={folder.id}
              type="button"
              role="option"
              class="folder-picker-row"
              data-folder={folder.id}
              disabled={disabled}
              aria-disabled={disabled}
              style={{
                paddingLeft: `${12 + depth * 18}px`,
                ...(folder.color && HEX.test(folder.color) ? { color: folder.color } : {}),
              }}
              onClick={() => !disabled && finish(req, folder.id)}
            >
              <span class="folder-picker-icon" aria-hidden="true">
                {folder.icon && !folder.icon.startsWith('l:') ? folder.icon : isSmart(folder) ? '🔍' : '📁'}
              </span>
              <span class="folder-picker-name">{folder.id === INBOX ? t('Без теки') : folder.name}</span>
            </button>
          ))}
        </div>
        <div class="dlg-actions">
          <button type="button" class="btn btn-ghost" onClick={() => finish(req, undefined)}>
            {t('Скасувати')}
          </button>
        </div>
      </div>
    </div>
  );
}

/** Folders that hold notes: smart folders select by a query and take none. */
const notNoteFolder = (c: Collection) => isSmart(c);

/** The note menu's "Move…". */
export async function moveNoteAsked(id: string): Promise<void> {
  if (!noteById(id)) return;
  const target = await pickFolder({ title: t('Перемістити нотатку в…'), disabled: new Set(), allowRoot: false, exclude: notNoteFolder });
  if (typeof target === 'string') moveNote(id, target);
}

/** The selection bar's "Folder". */
export async function bulkMoveAsked(): Promise<void> {
  if (!selection.peek().ids.length) return;
  const target = await pickFolder({ title: t('Перемістити нотатки в…'), disabled: new Set(), allowRoot: false, exclude: notNoteFolder });
  if (typeof target === 'string') bulkMove(target);
}
