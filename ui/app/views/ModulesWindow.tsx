import { t } from '../../base/i18n';
import { modules, toggleModuleByUser, type ModuleDescriptor } from '../../base/modules';
import { state } from '../../base/state';
import { Icon } from '../../base/views/Icon';
import { Switch } from '../../base/views/Switch';
import { useEscape } from '../../base/views/useEscape';

const COMING_SOON = [
  { name: 'Вхідна скринька', description: 'Telegram-бот, пошта, браузер', slots: ['Розділ', 'Палітра'] },
  { name: 'Переклад', description: 'Оригінал і переклад поруч', slots: ['Панель інструментів', 'Меню'] },
  { name: 'AI-теги', description: 'Пропонує теги за змістом', slots: ['Деталі', 'Меню'] },
];

function Tags({ slots, extra }: { slots: string[]; extra?: string }) {
  return (
    <span class="tags">
      {extra && <span class="tag tag-strong">{extra}</span>}
      {slots.map((s) => (
        <span key={s} class="tag">
          {t(s)}
        </span>
      ))}
    </span>
  );
}

function Row({ mod }: { mod: ModuleDescriptor }) {
  return (
    <li class="mod-row">
      <div class="mod-text">
        <div class="mod-name">
          {t(mod.name)} <span class="mod-version">{mod.version}</span>
        </div>
        <p class="mod-desc">{t(mod.description)}</p>
        <Tags slots={mod.slots} extra={mod.core ? t('Ядро') : undefined} />
      </div>
      {!mod.core && <Switch label={t(mod.name)} on={modules.enabled.value[mod.id] === true} onChange={(v) => toggleModuleByUser(mod.id, v)} />}
    </li>
  );
}

export function ModulesWindow() {
  const close = () => (state.modulesOpen.value = false);
  useEscape(close);
  const list = modules.list.value;
  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div class="app-window modules-window" role="dialog" aria-modal="true" aria-labelledby="modules-title">
        <header class="modules-head">
          <h2 id="modules-title">{t('Модулі')}</h2>
          <button type="button" class="icon-btn" aria-label={t('Закрити')} onClick={close}>
            <Icon name="close" />
          </button>
        </header>
        <p class="set-hint">{t('Вимкнені модулі не завантажуються й не займають місця в інтерфейсі.')}</p>
        <ul class="mod-list">
          {list.filter((m) => !m.core).map((m) => (
            <Row key={m.id} mod={m} />
          ))}
        </ul>
        <h3 class="nav-heading">{t('У ядрі: завжди увімкнено')}</h3>
        <ul class="mod-list">
          {list.filter((m) => m.core).map((m) => (
            <Row key={m.id} mod={m} />
          ))}
          {COMING_SOON.map((m) => (
            <li key={m.name} class="mod-row is-soon">
              <div class="mod-text">
                <div class="mod-name">{t(m.name)}</div>
                <p class="mod-desc">{t(m.description)}</p>
                <Tags slots={m.slots} extra={t('Незабаром')} />
              </div>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
