import { registerModule, restartModule, type ModuleDescriptor } from './modules';

// The built-in modules, in the order they register. Each one's own code
// (editor paste handling, sync engine, diary, board, templates, AI connector)
// lives in its folder and fills `setup` through `defineSetup` when it loads,
// so the frame never imports a module's internals.

const setups = new Map<string, ModuleDescriptor['setup']>();
const settingsViews = new Map<string, ModuleDescriptor['settings']>();

/**
 * Gives a built-in module its start-up body. A module that is already running
 * (its code loaded after the root mounted) starts again with the new body.
 */
export function defineSetup(id: string, setup: ModuleDescriptor['setup'], settings?: ModuleDescriptor['settings']): void {
  setups.set(id, setup);
  if (settings) settingsViews.set(id, settings);
  restartModule(id);
}

function builtin(d: Omit<ModuleDescriptor, 'setup'>): ModuleDescriptor {
  return {
    ...d,
    get settings() {
      return settingsViews.get(d.id);
    },
    setup: (api) => {
      const body = setups.get(d.id);
      return body ? body(api) : undefined;
    },
  };
}

export const BUILTIN_MODULES: readonly ModuleDescriptor[] = [
  builtin({
    id: 'paste-clean',
    name: 'Чиста вставка',
    description: 'Прибирає чуже оформлення з тексту, вставленого з інших програм і сайтів',
    version: '1.0.0',
    slots: ['Панель інструментів', 'Меню'],
    core: true,
  }),
  builtin({
    id: 'word-count',
    name: 'Лічильник слів',
    description: 'Показує кількість слів і символів нотатки',
    version: '1.0.0',
    slots: ['Статус', 'Деталі'],
    core: true,
  }),
  builtin({
    id: 'sync',
    name: 'Синхронізація',
    description: 'Тримає нотатки однаковими на всіх ваших пристроях',
    version: '1.0.0',
    slots: ['Меню', 'Палітра'],
    core: true,
  }),
  builtin({
    id: 'updates',
    name: 'Оновлення',
    description: 'Повідомляє про нові версії, встановлює їх і показує журнал змін',
    version: '1.0.0',
    slots: ['Меню', 'Палітра'],
    core: true,
  }),
  builtin({
    id: 'media',
    name: 'Медіа',
    description: 'Картинки, голосові записи й прикріплені файли в нотатках',
    version: '1.0.0',
    slots: ['Панель інструментів', 'Меню', 'Палітра'],
    core: true,
  }),
  builtin({
    id: 'transfer',
    name: 'Експорт',
    description: 'Зберігає нотатки у файли Markdown, Word, текст і PDF',
    version: '1.0.0',
    slots: ['Меню', 'Палітра', 'Меню нотатки', 'Меню теки'],
    core: true,
  }),
  builtin({
    id: 'backup',
    name: 'Резервні копії',
    description: 'Резервні копії у файл, автоматичні копії на пристрої й відновлення нотаток',
    version: '1.0.0',
    slots: ['Налаштування', 'Меню', 'Палітра'],
    core: true,
  }),
  builtin({
    id: 'diary',
    name: 'Щоденник',
    description: 'Сторінки днів, події, нагадування й календар свят',
    version: '2.1.0',
    slots: ['Інструмент', 'Меню', 'Панель інструментів', 'Палітра'],
  }),
  builtin({
    id: 'board',
    name: 'Дошка',
    description: 'Нотатки як картки в колонках за статусом',
    version: '1.0.0',
    slots: ['Інструмент', 'Палітра'],
  }),
  builtin({
    id: 'templates',
    name: 'Шаблони',
    description: 'Нові нотатки із заготовок з підстановкою дати й часу',
    version: '1.0.0',
    slots: ['Нова нотатка', 'Меню', 'Палітра'],
  }),
  builtin({
    id: 'ai',
    name: 'Конектор ШІ',
    description: 'Дає асистентові ШІ доступ до вибраних тек і нотаток',
    version: '1.0.0',
    slots: ['Меню нотатки', 'Меню теки'],
    defaultEnabled: false,
  }),
];

export function registerBuiltinModules(): void {
  for (const m of BUILTIN_MODULES) registerModule(m);
}
