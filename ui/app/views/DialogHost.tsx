import { useLayoutEffect, useRef } from 'preact/hooks';
import { cancelValue, dialogQueue, settleDialog, type DialogRequest } from '../../base/dialogs';
import { t } from '../../base/i18n';
import { cycleIndex, splitMessage } from '../lib/dialog';

// The element that had focus before the first dialog of a run of dialogs;
// focus goes back there when the queue empties, not after each box.
let focusBefore: HTMLElement | null = null;

dialogQueue.subscribe((q) => {
  if (typeof document === 'undefined') return;
  if (q.length > 0 && !focusBefore) {
    const el = document.activeElement;
    focusBefore = el instanceof HTMLElement && el !== document.body ? el : document.body;
  } else if (q.length === 0 && focusBefore) {
    const el = focusBefore;
    focusBefore = null;
    // After the box has been removed from the page.
    setTimeout(() => {
      if (el.isConnected && el !== document.body) el.focus();
    }, 0);
  }
});

function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>('input, textarea, button, select, [tabindex]:not([tabindex="-1"])')).filter(
    (el) => !(el as HTMLButtonElement).disabled,
  );
}

function DialogBox({ req }: { req: DialogRequest }) {
  const box = useRef<HTMLFormElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const { title, body } = splitMessage(req.message);

  const cancel = () => settleDialog(req, cancelValue(req));
  const submit = (e?: Event) => {
    e?.preventDefault();
    if (req.kind === 'confirm') settleDialog(req, true);
    else if (req.kind === 'prompt') settleDialog(req, field.current?.value ?? '');
    else if (req.kind === 'alert') settleDialog(req, undefined);
    // A choice is answered only by one of its buttons.
  };

  // In the same task as the render: a key pressed right after the dialog
  // appears goes to the dialog, never to the note underneath it.
  useLayoutEffect(() => {
    const root = box.current;
    if (!root) return;
    if (req.kind === 'prompt' && field.current) {
      field.current.focus();
      field.current.select();
    } else if ((req.kind === 'confirm' && req.danger) || req.kind === 'choice') {
      root.querySelector<HTMLElement>('[data-role="cancel"]')?.focus();
    } else {
      root.querySelector<HTMLElement>('[data-role="ok"]')?.focus();
    }

    // While a dialog shows it owns the keyboard: keys outside it must not
    // reach the editor or the global shortcuts underneath.
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        cancel();
        return;
      }
      if (e.key === 'Tab') {
        e.preventDefault();
        e.stopPropagation();
        const els = focusables(root);
        const i = cycleIndex(els.indexOf(document.activeElement as HTMLElement), els.length, e.shiftKey);
        els[i]?.focus();
        return;
      }
      if (e.target instanceof Node && root.contains(e.target)) {
        // Keys inside the dialog work normally, but never leak to global handlers.
        e.stopPropagation();
        return;
      }
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [req]);

  const okLabel =
    (req.kind !== 'choice' && req.ok) ||
    (req.kind === 'confirm' ? t('Так') : req.kind === 'prompt' ? t('Готово') : t('Зрозуміло'));

  return (
    <div class="dlg-backdrop" onMouseDown={(e) => e.target === e.currentTarget && cancel()}>
      <form
        ref={box}
        class={`dlg dlg-${req.kind}`}
        role={req.kind === 'alert' ? 'alertdialog' : 'dialog'}
        aria-modal="true"
        aria-labelledby="dlg-title"
        onSubmit={submit}
      >
        <h2 id="dlg-title" class="dlg-title">
          {title}
        </h2>
        {body && <p class="dlg-body">{body}</p>}
        {req.kind === 'prompt' && <input ref={field} class="dlg-field" type="text" defaultValue={req.initial} aria-label={title} />}
        {req.kind === 'choice' ? (
          <div class="dlg-choices">
            {req.choices.map((c, i) => (
              <button key={i} type="button" class={`btn ${c.danger ? 'btn-danger' : ''}`} onClick={() => settleDialog(req, c.value)}>
                {c.label}
              </button>
            ))}
            <button type="button" class="btn btn-ghost" data-role="cancel" onClick={cancel}>
              {t('Скасувати')}
            </button>
          </div>
        ) : (
          <div class="dlg-actions">
            {req.kind !== 'alert' && (
              <button type="button" class="btn btn-ghost" data-role="cancel" onClick={cancel}>
                {t('Скасувати')}
              </button>
            )}
            <button
              type="submit"
              data-role="ok"
              class={`btn ${req.kind === 'confirm' && req.danger ? 'btn-danger' : 'btn-primary'}`}
            >
              {okLabel}
            </button>
          </div>
        )}
      </form>
    </div>
  );
}

const keys = new WeakMap<DialogRequest, number>();
let nextKey = 1;
function keyOf(req: DialogRequest): number {
  let k = keys.get(req);
  if (!k) keys.set(req, (k = nextKey++));
  return k;
}

export function DialogHost() {
  const req = dialogQueue.value[0];
  if (!req) return null;
  return <DialogBox key={keyOf(req)} req={req} />;
}
