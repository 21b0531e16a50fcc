// The update states of both roads and what the banners and Settings › About
// show for them. Pure: the views pass their `t`.

export type Translate = (text: string, params?: Record<string, string | number>) => string;

export type DesktopStatus = 'idle' | 'checking' | 'available' | 'none' | 'downloading' | 'error';

export interface DesktopUpdateState {
  status: DesktopStatus;
  /** Version and notes of the update found. */
  version: string;
  notes: string;
  /** 0 to 1 while downloading; −1 while the size is unknown. */
  progress: number;
  /** The download is done and the package is being installed. */
  installing: boolean;
  error: string;
  /** Time of the last successful check, or 0. */
  lastChecked: number;
  /** The version the person put off with "Later", for this run. */
  dismissed: string;
}

export const DESKTOP_IDLE: DesktopUpdateState = {
  status: 'idle',
  version: '',
  notes: '',
  progress: 0,
  installing: false,
  error: '',
  lastChecked: 0,
  dismissed: '',
};

export interface WebUpdateState {
  available: boolean;
  version: string;
  dismissed: boolean;
}

export const WEB_NONE: WebUpdateState = { available: false, version: '', dismissed: false };

export type ProgressEvent = { event: 'Started'; contentLength?: number } | { event: 'Progress'; chunkLength: number } | { event: 'Finished' };

export interface DownloadCount {
  total: number;
  received: number;
  progress: number;
}

/** One progress event of the shell's download applied to the running count. */
export function countProgress(c: DownloadCount, e: ProgressEvent): DownloadCount {
  switch (e.event) {
    case 'Started': {
      const total = typeof e.contentLength === 'number' && e.contentLength > 0 ? e.contentLength : 0;
      return { ...c, total };
    }
    case 'Progress': {
      const received = c.received + (Number.isFinite(e.chunkLength) ? e.chunkLength : 0);
      return { ...c, received, progress: c.total > 0 ? Math.min(1, received / c.total) : -1 };
    }
    case 'Finished':
      return { ...c, progress: 1 };
    default:
      return c;
  }
}

const NO_CONNECTION = /network|failed to fetch|could not fetch|error sending request|dns|connect/i;

/** The text shown for a failed check, download or install. */
export function friendlyUpdateError(err: unknown, t: Translate): string {
  const text = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  if (NO_CONNECTION.test(text)) return t("Немає зв'язку із сервером оновлень");
  return text || t('Не вдалося оновити застосунок');
}

/** A `version.json` answer that names another build than the running one. */
export function newerBuild(answer: unknown, runningBuild: string): { version: string } | null {
  if (!answer || typeof answer !== 'object') return null;
  const { build, version } = answer as { build?: unknown; version?: unknown };
  if (typeof build !== 'string' || !build || build === runningBuild) return null;
  return { version: typeof version === 'string' ? version : '' };
}

export type BannerModel =
  | { kind: 'web'; title: string; text: string }
  | { kind: 'available'; title: string; text: string }
  | { kind: 'downloading'; title: string; text: string; percent: number | null };

/** The one update banner to show, if any; the web banner wins. */
export function bannerFor(web: WebUpdateState, desk: DesktopUpdateState, t: Translate): BannerModel | null {
  if (web.available && !web.dismissed)
    return {
      kind: 'web',
      title: t('Вийшла нова версія{n}', { n: web.version ? ' ' + web.version : '' }),
      text: t('Сторінка оновиться за мить. Нотатки збережуться.'),
    };
  if (desk.status === 'downloading') {
    const percent = desk.progress >= 0 && !desk.installing ? Math.round(desk.progress * 100) : null;
    return {
      kind: 'downloading',
      title: desk.installing ? t('Встановлення оновлення…') : t('Завантаження оновлення…'),
      text: t('{n}Застосунок перезапуститься сам.', { n: percent === null ? '' : `${percent}% · ` }),
      // while installing the bar stays full; only an unknown size is indeterminate
      percent: desk.installing ? 100 : desk.progress >= 0 ? Math.round(desk.progress * 100) : null,
    };
  }
  if (desk.status === 'available' && desk.dismissed !== desk.version)
    return {
      kind: 'available',
      title: t('Доступна нова версія {version}', { version: desk.version }),
      text: t('Оновлення встановиться поверх і збереже ваші нотатки.'),
    };
  return null;
}

export type StatusButton = 'reload' | 'check' | 'install';

export interface SettingsStatus {
  line: string;
  error: boolean;
  button: StatusButton;
  label: string;
  disabled: boolean;
}

/** Settings › About: the status line and its one button. */
export function settingsStatus(inShell: boolean, s: DesktopUpdateState, t: Translate): SettingsStatus {
  const check = (line: string, extra: Partial<SettingsStatus> = {}): SettingsStatus => ({
    line,
    error: false,
    button: 'check',
    label: t('Перевірити оновлення'),
    disabled: false,
    ...extra,
  });
  if (!inShell)
    return {
      line: t('Веб-версія оновлюється сама: достатньо оновити сторінку'),
      error: false,
      button: 'reload',
      label: t('Оновити сторінку'),
      disabled: false,
    };
  switch (s.status) {
    case 'checking':
      return check(t('Перевірка оновлень…'), { disabled: true });
    case 'available':
      return { line: t('Доступна версія {version}', { version: s.version }), error: false, button: 'install', label: t('Оновити зараз'), disabled: false };
    case 'downloading':
      // a download of unannounced size has no percentage to show
      return check(s.progress >= 0 ? t('Завантаження {round}%', { round: Math.round(s.progress * 100) }) : t('Завантаження оновлення…'), {
        disabled: true,
      });
    case 'none':
      return check(t('У вас остання версія'));
    case 'error':
      return check(s.error, { error: true });
    default:
      return check(t('Оновлення перевіряються автоматично'));
  }
}
