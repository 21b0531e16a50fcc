import { signal } from '@preact/signals';
import { useRef, useState } from 'preact/hooks';
import { readProfileRegistry } from '../../notes/database';
import { chooseTrashPeriod } from '../../notes/commands';
import { FONTS, setFont, setNoteFont, setTheme } from '../../base/appearance';
import { alert } from '../../base/dialogs';
import { language, setLanguage, t } from '../../base/i18n';
import { searchSettings, type SectionId } from '../lib/settings-search';
import { modules, points, toggleModuleByUser, type ModuleDescriptor } from '../../base/modules';
import { prefs, writeJsonPref } from '../../base/prefs';
import { photoFromFile } from '../profile-photo';
import { state } from '../../base/state';
import { Icon } from '../../base/views/Icon';
import { Switch } from '../../base/views/Switch';
import { useEscape } from '../../base/views/useEscape';

// Administration appears only for a signed-in administrator: the account code
// sets this flag once it knows, and the administration feature contributes its
// block only while the server names the person an administrator.
export const isAdmin = signal(false);

interface Section {
  id: SectionId;
  label: string;
  icon: string;
}

function sections(): Section[] {
  const list: Section[] = [
    { id: 'profile', label: 'Профіль', icon: 'user' },
    { id: 'view', label: 'Вигляд', icon: 'sparkles' },
    { id: 'notify', label: 'Сповіщення', icon: 'bell' },
    { id: 'data', label: 'Дані', icon: 'data' },
    { id: 'sync', label: 'Синхронізація', icon: 'sync' },
    { id: 'modules', label: 'Модулі', icon: 'puzzle' },
  ];
  if (isAdmin.value || points.settingsBlocks.value.some((b) => b.section === 'admin')) list.push({ id: 'admin', label: 'Адміністрування', icon: 'grid' });
  list.push({ id: 'about', label: 'Про застосунок', icon: 'info' });
  return list;
}

function Choice<T extends string>(props: { value: T; options: { value: T; label: string }[]; onChange: (v: T) => void; label: string }) {
  return (
    <div class="seg" role="radiogroup" aria-label={props.label}>
      {props.options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={props.value === o.value}
          class={`seg-btn ${props.value === o.value ? 'is-on' : ''}`}
          onClick={() => props.onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

function Field(props: { label: string; hint?: string; children: preact.ComponentChildren }) {
  return (
    <div class="set-field">
      <div class="set-label">{props.label}</div>
      {props.children}
      {props.hint && <p class="set-hint">{props.hint}</p>}
    </div>
  );
}

function ProfileSection() {
  const active = readProfileRegistry().active ?? null;
  const key = active ? 'tavlet.profile.' + active : 'tavlet.profile';
  const profile = state.profile.value;
  const fileRef = useRef<HTMLInputElement>(null);
  const save = (next: { name: string; photo: string }) => {
    state.profile.value = next;
    writeJsonPref(key, next);
  };
  return (
    <>
      <Field label={t("Ім'я")}>
        <input
          class="input"
          type="text"
          value={profile.name}
          placeholder={t('Мій профіль')}
          aria-label={t("Ім'я")}
          onChange={(e) => save({ ...prefs.profile(active), name: (e.currentTarget as HTMLInputElement).value.trim() })}
        />
      </Field>
      <Field label={t('Фото профілю')}>
        <div class="photo-row">
          <span class="avatar avatar-large">
            {profile.photo ? <img src={profile.photo} alt="" /> : (profile.name || t('Мій профіль')).charAt(0).toUpperCase()}
          </span>
          <button type="button" class="btn" onClick={() => fileRef.current?.click()}>
            {t('Вибрати фото…')}
          </button>
          {profile.photo && (
            <button type="button" class="btn btn-ghost" onClick={() => save({ ...prefs.profile(active), photo: '' })}>
              {t('Прибрати')}
            </button>
          )}
          <input
            ref={fileRef}
            type="file"
            accept="image/*"
            hidden
            onChange={async (e) => {
              const input = e.currentTarget as HTMLInputElement;
              const file = input.files?.[0];
              input.value = '';
              if (!file) return;
              try {
                const photo = await photoFromFile(file);
                save({ ...prefs.profile(active), photo });
              } catch {
                await alert(t('Не вдалося прочитати це зображення.'));
              }
            }}
          />
        </div>
      </Field>
    </>
  );
}

function ViewSection() {
  return (
    <>
      <Field label={t('Тема')}>
        <Choice
          label={t('Тема')}
          value={state.theme.value}
          onChange={setTheme}
          options={[
            { value: 'auto', label: t('Як у системі') },
            { value: 'light', label: t('Світла «Папір»') },
            { value: 'dark', label: t('Темна «Чорнило»') },
          ]}
        />
      </Field>
      <Field label={t('Шрифт інтерфейсу')} hint={t('Це меню, списки й підписи.')}>
        <div class="font-list" role="radiogroup" aria-label={t('Шрифт інтерфейсу')}>
          {FONTS.map((f) => (
            <button
              key={f.key}
              type="button"
              role="radio"
              aria-checked={state.font.value === f.key}
              class={`font-opt font-${f.key} ${state.font.value === f.key ? 'is-on' : ''}`}
              onClick={() => setFont(f.key)}
            >
              {t(f.label)}
            </button>
          ))}
        </div>
      </Field>
      <Field label={t('Мова')} hint={t('Застосунок перезавантажиться після зміни мови.')}>
        <Choice
          label={t('Мова')}
          value={language}
          onChange={(v) => v !== language && setLanguage(v)}
          options={[
            { value: 'uk', label: 'Українська' },
            { value: 'en', label: 'English' },
          ]}
        />
      </Field>
      <Field label={t('Шрифт нотаток')}>
        <Choice
          label={t('Шрифт нотаток')}
          value={state.noteFont.value}
          onChange={setNoteFont}
          options={[
            { value: 'ui', label: t('Як в інтерфейсі') },
            { value: 'serif', label: t('З засічками') },
          ]}
        />
      </Field>
    </>
  );
}

function DataSection() {
  const [days, setDays] = useState<string>(String(prefs.trashDays()));
  return (
    <Field label={t('Очищення кошика')}>
      <Choice
        label={t('Очищення кошика')}
        value={days}
        onChange={async (v) => {
          if (await chooseTrashPeriod(Number(v) as 0 | 7 | 30 | 90)) setDays(v);
        }}
        options={[
          { value: '0', label: t('Ніколи') },
          ...[7, 30, 90].map((d) => ({ value: String(d), label: t('Через {d} днів', { d }) })),
        ]}
      />
    </Field>
  );
}

function ModulesSection() {
  const optional = modules.list.value.filter((m) => !m.core);
  return (
    <>
      {optional.map((m) => (
        <div key={m.id} class="set-row">
          <div>
            <div class="set-label">{t(m.name)}</div>
            <p class="set-hint">{t(m.description)}</p>
          </div>
          <Switch label={t(m.name)} on={modules.enabled.value[m.id] === true} onChange={(v) => toggleModuleByUser(m.id, v)} />
        </div>
      ))}
      <button
        type="button"
        class="link-btn"
        onClick={() => {
          state.settingsOpen.value = null;
          state.modulesOpen.value = true;
        }}
      >
        {t('Усі модулі й ядро…')}
      </button>
    </>
  );
}

function ModulePage({ mod }: { mod: ModuleDescriptor }) {
  if (modules.enabled.value[mod.id] !== true) return <p class="set-note">{t('Модуль вимкнено. Увімкніть його, щоб бачити налаштування.')}</p>;
  const View = mod.settings;
  if (View) return <View />;
  return (
    <div class="set-note">
      <p class="set-label">{t('Цей модуль не має налаштувань')}</p>
      <p class="set-hint">{t("Він працює одразу після увімкнення. Параметри з'являться тут, коли будуть потрібні.")}</p>
    </div>
  );
}

function SectionBody({ id }: { id: SectionId }) {
  // Sections whose features live elsewhere (accounts, sync, export, backups,
  // updates and About) end with the blocks those features contribute.
  const extra = points.settingsBlocks.value.filter((b) => b.section === id);
  return (
    <>
      {id === 'profile' && <ProfileSection />}
      {id === 'view' && <ViewSection />}
      {id === 'data' && <DataSection />}
      {id === 'modules' && <ModulesSection />}
      {extra.map(({ view: View }, i) => (
        <View key={i} />
      ))}
    </>
  );
}

export function SettingsWindow() {
  const open = state.settingsOpen.value ?? 'view';
  const phone = state.phone.value;
  const [query, setQuery] = useState('');
  const list = sections();
  const mods = modules.list.value;
  const enabledOptional = mods.filter((m) => !m.core && modules.enabled.value[m.id] === true);
  const current: string = open === 'list' && !phone ? 'view' : open;
  const modPage = current.startsWith('mod:') ? mods.find((m) => 'mod:' + m.id === current) : undefined;
  const section = list.find((s) => s.id === current);
  const searching = query.trim() !== '';
  const results = searchSettings(
    query,
    mods.filter((m) => !m.core).map((m) => ({ id: m.id, name: m.name, description: m.description, enabled: modules.enabled.value[m.id] === true })),
    t,
  );

  const close = () => (state.settingsOpen.value = null);
  const go = (target: string) => {
    state.settingsOpen.value = target;
    setQuery('');
  };

  useEscape(close);

  const sectionLabel = (id: string) => t(list.find((s) => s.id === id)?.label ?? 'Модулі');
  const resultsView =
    results.length === 0 ? (
      <p class="set-note">{t('Нічого не знайдено')}</p>
    ) : (
      <ul class="search-results">
        {results.map((r, i) => (
          <li key={i}>
            <button type="button" class="result-btn" onClick={() => go(r.target)}>
              <span>{r.kind === 'entry' ? t(r.entry.text) : t(r.module.name)}</span>
              <span class="result-section">{r.kind === 'entry' ? sectionLabel(r.entry.section) : t('Модулі')}</span>
            </button>
          </li>
        ))}
      </ul>
    );

  const heading = modPage ? t(modPage.name) : searching ? t('Пошук') : section ? t(section.label) : t('Налаштування');
  // On the phone the search lives on the first level, in place of the sections.
  const showList = !phone || current === 'list';
  const showPage = !phone || current !== 'list';

  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div class={`settings ${phone ? 'settings-phone' : ''}`} role="dialog" aria-modal="true" aria-label={t('Налаштування')}>
        {showList && (
          <aside class="settings-nav">
            <div class="settings-nav-head">
              <h2>{t('Налаштування')}</h2>
              {phone && (
                <button type="button" class="icon-btn" aria-label={t('Закрити')} onClick={close}>
                  <Icon name="close" />
                </button>
              )}
            </div>
            <input
              class="input settings-search"
              type="search"
              placeholder={t('Пошук у налаштуваннях')}
              aria-label={t('Пошук у налаштуваннях')}
              value={query}
              onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
            />
            {phone && searching ? (
              resultsView
            ) : (
              <>
                {list.map((s) => (
                  <button
                    key={s.id}
                    type="button"
                    class={`nav-item ${!searching && current === s.id ? 'is-current' : ''}`}
                    aria-current={!searching && current === s.id ? 'page' : undefined}
                    onClick={() => go(s.id)}
                  >
                    <Icon name={s.icon} />
                    <span class="nav-label">{t(s.label)}</span>
                    {phone && <Icon name="chevron" class="nav-chevron" />}
                  </button>
                ))}
                {enabledOptional.length > 0 && (
                  <>
                    <h3 class="nav-heading">{t('Підключені модулі')}</h3>
                    {enabledOptional.map((m) => (
                      <button
                        key={m.id}
                        type="button"
                        class={`nav-item ${!searching && current === 'mod:' + m.id ? 'is-current' : ''}`}
                        onClick={() => go('mod:' + m.id)}
                      >
                        <Icon name="puzzle" />
                        <span class="nav-label">{t(m.name)}</span>
                      </button>
                    ))}
                  </>
                )}
              </>
            )}
          </aside>
        )}
        {showPage && (
          <section class="settings-page">
            <header class="settings-page-head">
              {phone && (
                <button
                  type="button"
                  class="back-btn"
                  onClick={() => {
                    setQuery('');
                    state.settingsOpen.value = 'list';
                  }}
                >
                  <Icon name="back" />
                  <span>{t('Налаштування')}</span>
                </button>
              )}
              <h2>{heading}</h2>
              {!phone && (
                <button type="button" class="icon-btn" aria-label={t('Закрити')} onClick={close}>
                  <Icon name="close" />
                </button>
              )}
            </header>
            <div class="settings-body">
              {searching && !phone ? (
                resultsView
              ) : modPage ? (
                <ModulePage mod={modPage} />
              ) : section ? (
                <SectionBody id={section.id} />
              ) : null}
            </div>
          </section>
        )}
      </div>
    </div>
  );
}
