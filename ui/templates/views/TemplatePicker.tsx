// "New from template": the templates as rows, a name for the new note or
// folder, and Create. While it shows it owns the keyboard, as the dialogs do.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { notify } from '../../base/notices';
import { openNote } from '../../notes/store';
import { Icon } from '../../base/views/Icon';
import type { TemplateEntry } from '../lib/templates';
import { closeTemplatePicker, createFromTemplate, manageTemplates, pickerRequest, templateList } from '../templates';
import './templates.css';

function secondLine(e: TemplateEntry): string {
  if (e.kind === 'set') return t('Набір: {count} нот. · {summary}', { count: e.count, summary: e.summary });
  return e.summary || t('Порожній шаблон');
}

function Picker({ parent }: { parent: string | null }) {
  const box = useRef<HTMLFormElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const entries = useMemo(() => templateList(), []);
  const [chosen, setChosen] = useState<TemplateEntry | null>(null);
  const [name, setName] = useState('');

  useEffect(() => {
    const root = box.current;
    if (!root) return;
    root.querySelector<HTMLElement>('.tpl-row, [data-role="cancel"]')?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        closeTemplatePicker();
        return;
      }
      // Keys work inside the picker but never reach the shortcuts beneath it.
      e.stopPropagation();
      const inside = e.target instanceof Node && root.contains(e.target);
      if (!inside || e.key === 'Tab') e.preventDefault();
      if (e.key === 'Tab') {
        // Focus stays inside, going round.
        const els = Array.from(root.querySelectorAll<HTMLElement>('button:not([disabled]), input'));
        const at = els.indexOf(document.activeElement as HTMLElement);
        const next = at < 0 ? 0 : (at + (e.shiftKey ? els.length - 1 : 1)) % els.length;
        els[next]?.focus();
      } else if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && e.target instanceof HTMLElement && e.target.classList.contains('tpl-row')) {
        e.preventDefault();
        const rows = Array.from(root.querySelectorAll<HTMLElement>('.tpl-row'));
        const at = rows.indexOf(e.target);
        rows[Math.min(rows.length - 1, Math.max(0, at + (e.key === 'ArrowDown' ? 1 : -1)))]?.focus();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  useEffect(() => {
    if (chosen) field.current?.focus();
  }, [chosen]);

  const create = (e?: Event) => {
    e?.preventDefault();
    if (!chosen) return;
    const id = createFromTemplate(chosen.id, name, parent);
    closeTemplatePicker();
    if (id) openNote(id);
    else notify(chosen.kind === 'set' ? t('Набір створено') : t('Не вдалося створити нотатку'));
  };

  return (
    <div class="dlg-backdrop" onMouseDown={(e) => e.target === e.currentTarget && closeTemplatePicker()}>
      <form ref={box} class="dlg tpl-picker" role="dialog" aria-modal="true" aria-labelledby="tpl-picker-title" onSubmit={create}>
        <h2 id="tpl-picker-title" class="dlg-title">
          {t('Нова з шаблону')}
        </h2>
        {entries.length === 0 ? (
          <p class="dlg-body tpl-empty">{t('Шаблонів поки немає. Створіть їх з будь-якої нотатки: «Ще» → «Зберегти як шаблон».')}</p>
        ) : (
          <div class="tpl-list" role="listbox" aria-label={t('Шаблони')}>
            {entries.map((e) => (
              <button
                key={e.id}
                type="button"
                role="option"
                class="tpl-row"
                data-template={e.id}
                aria-selected={chosen?.id === e.id}
                onClick={() => {
                  setChosen(e);
                  setName('');
                }}
              >
                <Icon name={e.kind === 'set' ? 'folder' : 'note'} />
                <span class="tpl-row-text">
                  <span class="tpl-row-name">{e.name}</span>
                  <span class="tpl-row-summary">{secondLine(e)}</span>
                </span>
              </button>
            ))}
          </div>
        )}
        {chosen && (
          <label class="tpl-name">
            <span class="tpl-name-label">
              {chosen.kind === 'set' ? t('Назва нової теки (для {{назва}} у шаблоні)') : t('Назва нотатки (необов’язково)')}
            </span>
            <input
              ref={field}
              class="dlg-field"
              type="text"
              value={name}
              placeholder={chosen.name}
              onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)}
            />
          </label>
        )}
        <div class="dlg-actions tpl-actions">
          <button
            type="button"
            class="btn btn-ghost tpl-manage"
            onClick={() => {
              closeTemplatePicker();
              manageTemplates();
            }}
          >
            {t('Керувати шаблонами')}
          </button>
          <button type="button" class="btn btn-ghost" data-role="cancel" onClick={closeTemplatePicker}>
            {t('Скасувати')}
          </button>
          <button type="submit" class="btn btn-primary" disabled={!chosen}>
            {t('Створити')}
          </button>
        </div>
      </form>
    </div>
  );
}

const keys = new WeakMap<object, number>();
let nextKey = 1;
function keyOf(req: object): number {
  let k = keys.get(req);
  if (!k) keys.set(req, (k = nextKey++));
  return k;
}

/** The picker while it is open; a new request starts a fresh one. */
export function TemplatePicker() {
  const req = pickerRequest.value;
  return req ? <Picker key={keyOf(req)} parent={req.parent} /> : null;
}
