// English texts of the updates and About (Ukrainian source text → English).
const en: Record<string, string> = {
  'Про застосунок': 'About',
  'Закрити': 'Close',
  'Веб-частина': 'Web part',
  'збірка {format}': 'build {format}',
  'Windows-застосунок': 'Windows app',
  'Сервер синхронізації': 'Sync server',
  'Журнал змін': 'Changelog',
  'Журнал веб-версії': 'Web changelog',
  'Журнал Windows': 'Windows changelog',
  'Журнал сервера': 'Server changelog',
  'Записи, новіші за {v}, поки є лише у веб-версії: у застосунок вони потраплять з новим інсталятором.':
    'Entries newer than {v} are only in the web app so far: the Windows app gets them with a new installer.',
  'Вийшла нова версія{n}': 'A new version is available{n}',
  'Сторінка оновиться за мить. Нотатки збережуться.': 'The page will update in a moment. Your notes will be kept.',
  'Доступна нова версія {version}': 'A new version {version} is available',
  'Оновлення встановиться поверх і збереже ваші нотатки.': 'The update will install over the current one and keep your notes.',
  'Завантаження оновлення…': 'Downloading the update…',
  'Встановлення оновлення…': 'Installing the update…',
  '{n}Застосунок перезапуститься сам.': '{n}The app will restart by itself.',
  'Пізніше': 'Later',
  'Оновити': 'Refresh',
  'Версія {webVersion}': 'Version {webVersion}',
  'Збірка від {date}': 'Build of {date}',
  'Веб-версія оновлюється сама: достатньо оновити сторінку': 'The web version updates itself: just reload the page',
  'Оновити сторінку': 'Reload the page',
  'Перевірка оновлень…': 'Checking for updates…',
  'Перевірити оновлення': 'Check for updates',
  'Доступна версія {version}': 'Version {version} is available',
  'Оновити зараз': 'Refresh now',
  'Завантаження {round}%': 'Downloading {round}%',
  'У вас остання версія': 'You have the latest version',
  'Оновлення перевіряються автоматично': 'Updates are checked automatically',
  "Немає зв'язку із сервером оновлень": 'No connection to the update server',
  'Не вдалося оновити застосунок': 'Could not update the app',
  'Не всі зміни вдалося записати на пристрій, тому оновлення ще не встановлено. Спробуйте ще раз згодом.':
    'Not every change could be written to the device, so the update has not been installed yet. Try again later.',
  'Не всі зміни вдалося записати на пристрій, тому сторінку не оновлено. Спробуйте ще раз згодом.':
    'Not every change could be written to the device, so the page has not been reloaded. Try again later.',
};

export default en;
