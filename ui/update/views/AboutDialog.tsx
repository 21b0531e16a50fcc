import { useEffect, useMemo, useState } from 'preact/hooks';
import { renderNoteHtml } from '../../format';
import { language, locale, t } from '../../base/i18n';
import { inShell, shellVersion } from '../../base/shell';
import { state } from '../../base/state';
import { Icon } from '../../base/views/Icon';
import { configuredConnection, WEB_APP } from '../../sync/connection';
import { changelogVersion, COMPONENTS, releaseName, type Component } from '../lib/changelog';
import { compiledChangelog, fetchChangelog } from '../changelogs';
import { serverVersion, WEB_BUILD, WEB_VERSION } from '../identity';
import { UpdateStatus } from './UpdateStatus';
import '../update.css';

const TAB_LABELS: Record<Component, string> = {
  web: 'Журнал веб-версії',
  windows: 'Журнал Windows',
  server: 'Журнал сервера',
};

function buildText(): string {
  const d = new Date(WEB_BUILD);
  if (Number.isNaN(d.getTime())) return '';
  return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'long', year: 'numeric', hour: '2-digit', minute: '2-digit' }).format(d);
}

function Named({ version, name }: { version: string; name: string | null }) {
  return (
    <>
      v{version}
      {name && <span class="upd-release"> «{name}»</span>}
    </>
  );
}

function Dialog() {
  const [tab, setTab] = useState<Component>(inShell ? 'windows' : 'web');
  const compiled = useMemo(() => ({ web: compiledChangelog('web'), windows: compiledChangelog('windows'), server: compiledChangelog('server') }), []);
  const [texts, setTexts] = useState<Record<Component, string>>(compiled);
  const [server, setServer] = useState<string | null>(null);
  const close = () => (state.aboutOpen.value = false);

  useEffect(() => {
    let alive = true;
    const conn = configuredConnection();
    if (conn) void serverVersion(conn.url).then((v) => alive && setServer(v));
    // Inside the app the web host may already carry newer entries than this build.
    if (inShell)
      for (const c of COMPONENTS)
        void fetchChangelog(WEB_APP, c, language).then((text) => {
          if (alive && text !== null) setTexts((prev) => ({ ...prev, [c]: text }));
        });
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented) {
        e.preventDefault();
        close();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      alive = false;
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  const html = useMemo(() => renderNoteHtml(texts[tab]), [texts, tab]);
  const shell = shellVersion.value;
  const webAhead = inShell && tab === 'web' && changelogVersion(texts.web) > changelogVersion(compiled.web);
  const built = buildText();

  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div class="app-window upd-about" role="dialog" aria-modal="true" aria-labelledby="upd-about-title">
        <header class="modules-head">
          <h2 id="upd-about-title">{t('Про застосунок')}</h2>
          <button type="button" class="icon-btn" aria-label={t('Закрити')} onClick={close}>
            <Icon name="close" />
          </button>
        </header>
        <dl class="about-list upd-versions">
          <dt>{t('Веб-частина')}</dt>
          <dd data-version="web">
            <Named version={WEB_VERSION} name={releaseName(texts.web, WEB_VERSION)} />
            {built && <span class="upd-build"> · {t('збірка {format}', { format: built })}</span>}
          </dd>
          {inShell && (
            <>
              <dt>{t('Windows-застосунок')}</dt>
              <dd data-version="windows">{shell ? <Named version={shell} name={releaseName(texts.windows, shell)} /> : 'v…'}</dd>
            </>
          )}
          {server && (
            <>
              <dt>{t('Сервер синхронізації')}</dt>
              <dd data-version="server">v{server}</dd>
            </>
          )}
        </dl>
        {inShell && <UpdateStatus />}
        <div class="seg upd-tabs" role="tablist" aria-label={t('Журнал змін')}>
          {COMPONENTS.map((c) => (
            <button
              key={c}
              type="button"
              role="tab"
              aria-selected={tab === c}
              class={`seg-btn ${tab === c ? 'is-on' : ''}`}
              data-tab={c}
              onClick={() => setTab(c)}
            >
              {t(TAB_LABELS[c])}
            </button>
          ))}
        </div>
        {webAhead && (
          <p class="set-hint upd-ahead">
            {t('Записи, новіші за {v}, поки є лише у веб-версії: у застосунок вони потраплять з новим інсталятором.', { v: WEB_VERSION })}
          </p>
        )}
        {/* the renderer builds every tag itself from escaped text */}
        <div class="upd-changelog note-html" role="tabpanel" dangerouslySetInnerHTML={{ __html: html }} />
      </div>
    </div>
  );
}

export function AboutDialog() {
  return state.aboutOpen.value ? <Dialog /> : null;
}
