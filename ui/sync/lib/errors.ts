// Turning failed server calls into messages. Texts are Ukrainian source texts;
// the caller passes the translation function so this stays free of state.

export type Translate = (text: string, params?: Record<string, string | number>) => string;

export const UNAUTHORIZED = 'Пристрій не підключено або його відключили. Увійдіть знову';
export const SERVER_STATUS = 'Сервер відповів помилкою {status}';
export const TIMED_OUT = 'Сервер не відповів вчасно';
export const NO_CONNECTION = "Немає зв'язку із сервером";
/** The server's own word for a key it does not know. */
export const WRONG_KEY = 'Невірний ключ';
export const TOKEN_REVOKED = 'Ключ цього пристрою більше не діє. Увійдіть знову, нотатки на пристрої збережені.';

/** A refused request: the message is already in the interface language. */
export class ServerError extends Error {
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.name = 'ServerError';
    this.status = status;
  }
}

export function statusOf(err: unknown): number | undefined {
  const s = (err as { status?: unknown } | null)?.status;
  return typeof s === 'number' ? s : undefined;
}

/**
 * The message for a non-2xx answer. The server writes its refusals as
 * Ukrainian sentences; they are looked up in the same catalogue as the
 * interface texts (an unknown one is shown as it came).
 */
export function httpErrorMessage(status: number, body: unknown, translate: Translate): string {
  if (status === 401) return translate(UNAUTHORIZED);
  const e = (body as { error?: unknown } | null)?.error;
  if (typeof e === 'string' && e) return translate(e);
  return translate(SERVER_STATUS, { status });
}

export function friendlyErrorWith(err: unknown, translate: Translate): string {
  const name = (err as { name?: unknown } | null)?.name;
  if (name === 'AbortError' || name === 'TimeoutError') return translate(TIMED_OUT);
  const message = err instanceof Error ? err.message : typeof err === 'string' ? err : String(err ?? '');
  if (/failed to fetch|networkerror|load failed/i.test(message)) return translate(NO_CONNECTION);
  return message;
}
