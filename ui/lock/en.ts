// English texts of the note lock (Ukrainian source text → English).
const en: Record<string, string> = {
  'Захистити паролем…': 'Protect with a password…',
  'Захистити паролем': 'Protect with a password',
  'Текст нотатки «{n}» буде зашифровано. Без пароля його не прочитати ні на цьому пристрої, ні на сервері.':
    'The text of the note “{n}” will be encrypted. Without the password it cannot be read on this device or on the server.',
  'Пароль не відновлюється': 'The password cannot be recovered',
  ': якщо ви його забудете, текст буде втрачено. Заголовок, теги й картинки лишаються видимими.':
    ': if you forget it, the text is lost. The title, tags and images stay visible.',
  'Пароль': 'Password',
  'Ще раз': 'Once more',
  'Скасувати': 'Cancel',
  'Захистити': 'Protect',
  'Шифрую…': 'Encrypting…',
  'Без назви': 'Untitled',
  'Помилка': 'Error',
  'Пароль має бути не коротшим за 4 символи': 'The password must be at least 4 characters',
  'Паролі не збігаються': 'Passwords do not match',
  'Пошкоджений шифртекст': 'Corrupted ciphertext',
  'Нотатку захищено паролем. Пароль не відновлюється': 'The note is protected with a password. The password cannot be recovered',
  'Нотатка захищена паролем': 'The note is protected with a password',
  'Введіть пароль, щоб побачити й редагувати текст. Пароль не відновлюється.': 'Enter the password to see and edit the text. The password cannot be recovered.',
  'Пароль нотатки': 'Note password',
  'Розблокувати': 'Unlock',
  'Перевіряю…': 'Checking…',
  'Неправильний пароль': 'Wrong password',
  'Розблокувати…': 'Unlock…',
  'Заблокувати знову': 'Lock again',
  'Зняти пароль': 'Remove password',
  'Зняти пароль? Текст знову зберігатиметься без шифрування.': 'Remove the password? The text will be stored without encryption again.',
  'Пароль знято': 'Password removed',
};

export default en;
