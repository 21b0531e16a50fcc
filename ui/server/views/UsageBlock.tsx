import { useEffect, useState } from 'preact/hooks';
import { locale, t } from '../../base/i18n';
import { usageCall } from '../../sync/api';
import { syncStatus } from '../../sync/connection';
import { usageView, type UsageRow, type UsageView } from '../lib/usage';
import './server.css';

// "Server storage" in the sync section: what this profile keeps on the
// server against its limits. Read once each time the section is shown; a
// server that cannot say leaves no block behind.

function Row({ row }: { row: UsageRow }) {
  return (
    <li class="sv-usage-row" data-usage={row.key}>
      <span class="sv-usage-label">{row.label}</span>
      <span class="sv-usage-text">{row.text}</span>
      {row.meter && (
        <span
          class={`sv-meter ${row.meter.full ? 'is-full' : ''}`}
          role="meter"
          aria-label={row.label}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(row.meter.fraction * 100)}
        >
          <span class="sv-meter-bar" style={{ width: `${row.meter.width}%` }} />
        </span>
      )}
    </li>
  );
}

export function UsageBlock() {
  const connected = syncStatus.value.configured;
  const [view, setView] = useState<UsageView | null>(null);
  useEffect(() => {
    if (!connected) return;
    let alive = true;
    setView(null);
    usageCall().then(
      (ans) => alive && setView(usageView(ans, t, locale)),
      () => alive && setView(null),
    );
    return () => {
      alive = false;
    };
  }, [connected]);

  if (!connected || !view) return null;
  return (
    <section class="sv-usage" aria-labelledby="sv-usage-title">
      <h3 id="sv-usage-title" class="nav-heading">
        {t('Місце на сервері')}
      </h3>
      <ul class="sv-usage-list">
        {view.rows.map((r) => (
          <Row key={r.key} row={r} />
        ))}
      </ul>
      {view.database && (
        <>
          <h3 class="nav-heading">{t('Уся база сервера')}</h3>
          <ul class="sv-usage-list">
            <Row row={view.database} />
          </ul>
          <p class="set-hint">{t('Це всі профілі разом, з історією версій і службовими даними. Бачить лише адміністратор.')}</p>
        </>
      )}
    </section>
  );
}
