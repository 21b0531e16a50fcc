import { signal } from '@preact/signals';

// The queued dialog service. Requests are answered strictly in order and only
// one box shows at a time, so two features asking at once never stack boxes
// over each other or lose an answer.

export interface ChoiceItem<T = string> {
  value: T;
  label: string;
  danger?: boolean;
}

export type DialogRequest =
  | { kind: 'confirm'; message: string; ok?: string; danger?: boolean; resolve: (v: boolean) => void }
  | { kind: 'prompt'; message: string; initial: string; ok?: string; resolve: (v: string | undefined) => void }
  | { kind: 'alert'; message: string; ok?: string; resolve: (v: undefined) => void }
  | { kind: 'choice'; message: string; choices: ChoiceItem<unknown>[]; resolve: (v: unknown) => void };

export const dialogQueue = signal<DialogRequest[]>([]);

function enqueue(req: DialogRequest): void {
  dialogQueue.value = [...dialogQueue.value, req];
}

/** Answers the dialog on screen and shows the next one. */
export function settleDialog(req: DialogRequest, value: unknown): void {
  if (dialogQueue.value[0] !== req) return;
  dialogQueue.value = dialogQueue.value.slice(1);
  (req.resolve as (v: unknown) => void)(value);
}

/** The answer a dialog gives when it is dismissed. */
export function cancelValue(req: DialogRequest): unknown {
  return req.kind === 'confirm' ? false : undefined;
}

export function confirm(message: string, options: { ok?: string; danger?: boolean } = {}): Promise<boolean> {
  return new Promise((resolve) => enqueue({ kind: 'confirm', message, ok: options.ok, danger: options.danger, resolve }));
}

export function prompt(message: string, initial = '', options: { ok?: string } = {}): Promise<string | undefined> {
  return new Promise((resolve) => enqueue({ kind: 'prompt', message, initial, ok: options.ok, resolve }));
}

export function alert(message: string): Promise<void> {
  return new Promise((resolve) => enqueue({ kind: 'alert', message, resolve: () => resolve() }));
}

export function choice<T>(message: string, choices: ChoiceItem<T>[]): Promise<T | undefined> {
  return new Promise((resolve) =>
    enqueue({ kind: 'choice', message, choices: choices as ChoiceItem<unknown>[], resolve: resolve as (v: unknown) => void }),
  );
}
