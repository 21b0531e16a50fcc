// English texts of this subsystem (Ukrainian source text → English).
const en: Record<string, string> = {
  // local database and start-up
  'Без теки': 'No folder',
  'Збережено': 'Saved',
  'Не вдалося зберегти. Нотатка лишилась на пристрої.': 'Could not save. The note stays on this device.',
  'Повторити': 'Retry',
  'Нотатки не вдалося прочитати з пристрою, тому зміни не зберігаються. Перезавантажте застосунок.':
    'Your notes could not be read from this device, so changes are not being saved. Reload the app.',
  'Перезавантажити': 'Reload',
  // note store
  '{title} (копія)': '{title} (copy)',
  'Видалити нотатку назавжди? Цю дію не можна скасувати.': 'Delete the note permanently? This cannot be undone.',
  'Видалити': 'Delete',
  'Очистити кошик? Нотатки буде видалено назавжди.': 'Empty the trash? The notes will be deleted permanently.',
  'Очистити': 'Empty',
  'У кошику є нотатки, старші за цей строк: {n}. Видалити їх назавжди?':
    'There are notes in the trash older than this: {n}. Delete them for good?',
  'Нотатки в кошику видаляються назавжди через {trashDays} днів.':
    'Notes in the trash are deleted permanently after {trashDays} days.',
  'Очищення кошика': 'Emptying the trash',
  'Ніколи': 'Never',
  'Через {d} днів': 'After {d} days',
  'Нотатки, що лежать у кошику довше, видаляються назавжди на всіх пристроях.':
    'Notes that stay in the trash longer are deleted for good on all devices.',
  'Створено нову нотатку': 'New note created',
  // multi-selection
  'Вибрати кілька': 'Select several',
  'Вибрати': 'Select',
  'Скасувати виділення': 'Clear selection',
  'Вибрано: {n}': 'Selected: {n}',
  'Вибрати всі': 'Select all',
  'Відновити': 'Restore',
  'Тека': 'Folder',
  'Тег': 'Tag',
  'Архів': 'Archive',
  'З архіву': 'From the archive',
  'У кошик': 'To trash',
  'Перемістити нотатки в…': 'Move notes to…',
  'Перемістити нотатку в…': 'Move the note to…',
  'Новий тег…': 'New tag…',
  'Назва тегу:': 'Tag name:',
  'Переміщено нотаток: {n}': 'Notes moved: {n}',
  'Тег «{tag}» додано до нотаток: {n}': 'Tag “{tag}” added to notes: {n}',
  'В архіві нотаток: {n}': 'Notes archived: {n}',
  'Повернуто з архіву: {n}': 'Notes unarchived: {n}',
  'У кошику нотаток: {n}': 'Notes moved to trash: {n}',
  'Відновлено нотаток: {n}': 'Notes restored: {n}',
  'Видалити назавжди нотатки ({n})? Повернути їх не можна.': 'Delete notes ({n}) for good? They cannot be brought back.',
  'Видалено нотаток: {n}': 'Notes deleted: {n}',
  // folder picker
  'Корінь (без батьківської)': 'Root (no parent)',
  'Скасувати': 'Cancel',
  'Закрити': 'Close',
};
export default en;
