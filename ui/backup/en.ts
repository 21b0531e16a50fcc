// English texts of backups and automatic copies (Ukrainian source text → English).
const en: Record<string, string> = {
  'Резервна копія': 'Backup',
  'Резервна копія (JSON)': 'Backup (JSON)',
  'Лише нотатки (JSON)': 'Notes only (JSON)',
  'З медіа (ZIP)': 'With media (ZIP)',
  'Відновити з копії…': 'Restore from a backup…',
  'Копія нотаток і тек для відновлення в Quelvo Note через «Імпорт файлів…». «З медіа» додає картинки, аудіозаписи й прикріплені файли.':
    'A copy of notes and folders to restore in Quelvo Note via “Import files…”. “With media” adds pictures, recordings and attached files.',
  'Увага: файл копії не зашифрований. Зберігайте його в надійному місці.': 'Note: the copy file is not encrypted. Keep it somewhere safe.',
  'У копію не потрапили файли, яких немає на пристрої та сервері: {n}': 'Files missing on both the device and the server are not in the copy: {n}',
  'Це не резервна копія Quelvo Note': 'This is not a Quelvo Note backup',
  'Резервна копія пошкоджена: {reason}': 'The backup is damaged: {reason}',
  'Відновлено нотаток: {n}': 'Notes restored: {n}',
  'файлів: {n}': 'files: {n}',
  'пропущено: {n}': 'skipped: {n}',
  'Імпорт файлів і тек': 'Import files and folders',
  'Імпорт файлів…': 'Import files…',
  'Імпорт папки (Obsidian, Notion)…': 'Import a folder (Obsidian, Notion)…',
  'Автоматичні копії': 'Automatic copies',
  'Раз на день застосунок зберігає копію нотаток на цьому пристрої: 7 останніх днів і ще 4 тижні. Картинки й записи в копію не входять.':
    'Once a day the app saves a copy of your notes on this device: the last 7 days plus 4 more weeks. Pictures and recordings are not included.',
  'Копій ще немає: перша з’явиться невдовзі після запуску.': 'No copies yet: the first one appears shortly after start.',
  'нотаток: {n}': 'notes: {n}',
  'вручну': 'manual',
  'перед відновленням': 'before restoring',
  'Переглянути': 'View',
  'Закрити': 'Close',
  'зараз видалена': 'now deleted',
  'змінена': 'changed',
  'Усе з цієї копії є й зараз без змін.': 'Everything in this copy is still here unchanged.',
  'Обрати видалені': 'Select deleted',
  'Відновити обрані': 'Restore selected',
  'Відновити нотатки ({n})? Теперішній їх вміст заміниться тим, що в копії. Перед цим буде зроблено ще одну копію.':
    'Restore notes ({n})? Their current content will be replaced with the copy’s. Another copy is made first.',
  'Відновити': 'Restore',
  'Зробити копію зараз': 'Make a copy now',
  'Копію зроблено': 'Copy made',
  'Копію не знайдено': 'The copy was not found',
  'Копія завелика для цього пристрою: {mb} МБ (можна до {max} МБ)': 'The copy is too large for this device: {mb} MB (up to {max} MB)',
  'Помилка': 'Error',
};

export default en;
