import { state } from './state';
import { t } from './i18n';

// Short notices replace each other; an older notice's timer must never clear a
// newer one, hence the generation counter.
let noticeGen = 0;
export const NOTICE_MS = 3500;
export const ERROR_MS = 6000;

export function notify(text: string): void {
  const gen = ++noticeGen;
  state.notice.value = text;
  setTimeout(() => {
    if (gen === noticeGen) state.notice.value = '';
  }, NOTICE_MS);
}

let errorGen = 0;

/** How many write failures have been reported so far (Ctrl+S compares it across its flush). */
export function writeErrorCount(): number {
  return errorGen;
}

/** A failed background write: logged, shown as the save-error banner, cleared after 6 s. */
export function reportWriteError(err: unknown): void {
  console.error('write failed', err);
  const gen = ++errorGen;
  state.error.value = err instanceof Error && err.message ? err.message : String(err || t('Помилка'));
  setTimeout(() => {
    if (gen === errorGen) state.error.value = '';
  }, ERROR_MS);
}
