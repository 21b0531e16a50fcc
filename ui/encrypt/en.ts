// English texts of end-to-end encryption (Ukrainian source text → English).
const en: Record<string, string> = {
  'Шифрування': 'Encryption',
  'Наскрізне шифрування': 'End-to-end encryption',
  'Нотатки, назви, теги й картинки шифруються на пристрої. Сервер зберігатиме лише шифртекст і не зможе їх прочитати.':
    'Notes, titles, tags and images are encrypted on your device. The server will store only ciphertext and cannot read them.',
  'Фразу не можна відновити. Її треба буде ввести на кожному новому пристрої.':
    'The passphrase cannot be recovered. You will need to enter it on every new device.',
  'Історія версій на сервері й текст у push-нагадуваннях для зашифрованого профілю вимкнені.':
    'Server-side version history and text in push reminders are switched off for an encrypted profile.',
  'Посилання «Поділитися» робить відкриту копію нотатки: це ваш свідомий вибір.': 'A “Share” link makes a public copy of the note: that is your deliberate choice.',
  'Вимкнути шифрування потім не можна.': 'Encryption cannot be turned off later.',
  'Фраза шифрування': 'Encryption passphrase',
  'Ще раз': 'Once more',
  'Скасувати': 'Cancel',
  'Не зараз': 'Not now',
  'Увімкнути': 'Turn on',
  'Вмикаю…': 'Turning on…',
  'Введіть фразу шифрування': 'Enter your encryption passphrase',
  'Профіль зашифровано. Введіть фразу або ключ відновлення, щоб читати нотатки з сервера на цьому пристрої.':
    'The profile is encrypted. Enter the passphrase or recovery key to read notes from the server on this device.',
  'Фраза або ключ відновлення': 'Passphrase or recovery key',
  'Пізніше': 'Later',
  'Розблокувати': 'Unlock',
  'Перевіряю…': 'Checking…',
  'Шифрування ввімкнено': 'Encryption is on',
  'Ключ збережено на цьому пристрої. Щоб додати новий пристрій, введіть на ньому фразу або ключ відновлення.':
    'The key is saved on this device. To add a new device, enter the passphrase or recovery key on it.',
  'Показати ключ відновлення': 'Show recovery key',
  'Закрити': 'Close',
  'Збережіть ключ відновлення': 'Save your recovery key',
  'Шифрування ввімкнено. Якщо забути фразу й втратити всі пристрої, нотатки не відновить ніхто: ні ми, ні сервер. Ключ нижче це запасний вхід. Запишіть його й сховайте окремо від пристрою.':
    'Encryption is on. If you forget the passphrase and lose all your devices, nobody can recover the notes: not us, not the server. The key below is your backup way in. Write it down and keep it apart from your device.',
  'Скопіювати': 'Copy',
  'Ключ скопійовано': 'Key copied',
  'Не вдалося скопіювати: виділіть і скопіюйте вручну': 'Could not copy: select it and copy manually',
  'Я зберіг(ла) ключ відновлення': 'I have saved the recovery key',
  'Готово': 'Done',
  'Помилка': 'Error',
  'Шифрування доступне для профілю: спершу увійдіть': 'Encryption is available for a profile: sign in first',
  'Фраза має бути не коротшою за 8 символів': 'The passphrase must be at least 8 characters long',
  'Фрази не збігаються': 'The passphrases do not match',
  'Спершу увійдіть у профіль': 'Sign in to your profile first',
  'Шифрування для цього профілю не ввімкнено': 'Encryption is not turned on for this profile',
  'Неправильна фраза або ключ відновлення': 'Wrong passphrase or recovery key',
  'Ключ введено. Синхронізація триває': 'Key accepted. Sync is continuing',
  'Наскрізне шифрування ввімкнено: сервер не бачить ваших нотаток.': 'End-to-end encryption is on: the server cannot see your notes.',
  'Ключ відновлення…': 'Recovery key…',
  'Профіль зашифровано, але на цьому пристрої немає ключа.': 'The profile is encrypted, but this device has no key.',
  'Ввести фразу…': 'Enter passphrase…',
  'Вимкнено: нотатки на сервері лежать у відкритому вигляді.': 'Off: notes are stored on the server in readable form.',
  'Увімкнути шифрування…': 'Turn on encryption…',
  'Сервер повідомляє, що шифрування для профілю вимкнено, хоча цей пристрій знає його ключ. Нотатки не надсилаються, доки це не з’ясується':
    'The server says encryption is off for this profile, although this device knows its key. Notes are not sent until this is cleared up',
  'Сервер надіслав пошкоджені дані шифрування. Нотатки не надсилаються': 'The server sent damaged encryption data. Notes are not sent',
};
export default en;
