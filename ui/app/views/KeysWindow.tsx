import { useEffect } from 'preact/hooks';
import { t } from '../../base/i18n';
import { displayKeys } from '../lib/keys';
import { isModuleEnabled } from '../../base/modules';
import { inShell } from '../../base/shell';
import { state } from '../../base/state';
import './command.css';

type Group = [string, [string, string][]];

// The shell's global shortcut works from any program. Only the Windows build
// may say so by the system's name; elsewhere the text names no system.
const ANYWHERE_KEY_TEXT = /Windows/i.test(navigator.userAgent) ? 'Нова нотатка з будь-якого місця Windows' : 'Нова нотатка з будь-якої програми';

function groups(): Group[] {
  const general: [string, string][] = [
    ['Ctrl+K', 'Пошук і всі команди'],
    ['Alt+N', 'Нова нотатка'],
    ['Alt+Shift+N', 'Швидка нотатка'],
  ];
  if (inShell) general.push(['Ctrl+Alt+N', ANYWHERE_KEY_TEXT]);
  general.push(['Ctrl+,', 'Модулі'], ['Ctrl+click, Shift+click', 'Вибрати кілька нотаток у списку'], ['Esc', 'Закрити вікно чи меню, вийти з режиму без відволікань']);
  const out: Group[] = [
    ['Загальні', general],
    [
      'Нотатка',
      [
        ['Ctrl+S', 'Зберегти й синхронізувати (нотатки зберігаються й самі)'],
        ['Ctrl+F', 'Знайти в нотатці'],
        ['Ctrl+H', 'Знайти й замінити'],
        ['Ctrl+Shift+L', 'Посилання на іншу нотатку (або наберіть [[ )'],
        ['Ctrl+Shift+P', 'Закріпити зверху списку'],
        ['Ctrl+Shift+V', 'Чиста вставка без зайвих пробілів'],
      ],
    ],
    [
      'Редагування тексту',
      [
        ['Ctrl+Z', 'Скасувати дію'],
        ['Ctrl+Shift+Z', 'Повторити'],
        ['Ctrl+X, Ctrl+C, Ctrl+V', 'Вирізати, копіювати, вставити'],
        ['Ctrl+A', 'Виділити все'],
      ],
    ],
    [
      'Форматування',
      [
        ['Ctrl+B', 'Жирний'],
        ['Ctrl+I', 'Курсив'],
        ['Ctrl+Shift+X', 'Закреслений'],
        ['Ctrl+E', 'Код'],
        ['Ctrl+Alt+1 … 3', 'Заголовок (рівні 1–3)'],
        ['Ctrl+Shift+8', 'Маркований список'],
        ['Ctrl+Shift+7', 'Нумерований список'],
        ['Ctrl+Shift+9', 'Чекліст'],
        ['Ctrl+Shift+B', 'Цитата'],
        ['Tab, Shift+Tab', 'Зсунути пункт списку вправо чи назад'],
      ],
    ],
  ];
  if (isModuleEnabled('diary'))
    out.push([
      'Щоденник і вікна',
      [
        ['Alt+D', 'Сьогодні в щоденнику'],
        ['Ctrl+Enter', 'Зберегти подію чи швидку нотатку'],
      ],
    ]);
  return out;
}

export function KeysWindow() {
  const mac = /Mac/i.test(navigator.platform || navigator.userAgent);
  const close = () => (state.keysOpen.value = false);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        close();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return (
    <div class="pal-backdrop" onClick={(e) => e.target === e.currentTarget && close()}>
      <div class="keys-win" role="dialog" aria-modal="true" aria-label={t('Гарячі клавіші')}>
        <header class="keys-head">
          <h2>{t('Гарячі клавіші')}</h2>
          <button type="button" class="icon-btn" aria-label={t('Закрити')} onClick={close}>
            ×
          </button>
        </header>
        <div class="keys-body">
          {groups().map(([title, rows]) => (
            <section key={title} class="keys-group">
              <h3>{t(title)}</h3>
              {rows.map(([k, text]) => (
                <div key={k} class="keys-row">
                  <span>{t(text)}</span>
                  <kbd>{displayKeys(k, mac)}</kbd>
                </div>
              ))}
            </section>
          ))}
        </div>
      </div>
    </div>
  );
}
