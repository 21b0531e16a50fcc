// English texts of the media feature (Ukrainian source text → English).
const en: Record<string, string> = {
  'Картинка…': 'Image…',
  'Файл…': 'File…',
  'Прикріпити файл…': 'Attach file…',
  'Аудіозапис…': 'Voice recording…',
  'Аудіозапис': 'Voice recording',
  'Картинка завелика навіть після стиснення': 'The image is too large even after compression',
  'Підтримуються картинки PNG, JPEG, WebP, GIF': 'Supported images: PNG, JPEG, WebP, GIF',
  'Картинку «{name}» не вдалося прочитати: цей браузер не відкриває такий формат або файл пошкоджено':
    'The image “{name}” could not be read: this browser cannot open its format, or the file is damaged',
  'Не вдалося додати картинку': 'Could not add the image',
  'Додано картинок: {n}': 'Images added: {n}',
  'Файл завеликий: можна до 1 МБ': 'The file is too large: up to 1 MB',
  'Не вдалося прикріпити файл': 'Could not attach the file',
  'Нотатку не знайдено': 'Note not found',
  'Нотатка заблокована: розблокуйте її, щоб додати файл': 'The note is locked: unlock it to add a file',
  'Цей браузер не вміє записувати звук': 'This browser cannot record audio',
  'Немає доступу до мікрофона: дозвольте його в налаштуваннях браузера чи системи':
    'No access to the microphone: allow it in your browser or system settings',
  'Досягнуто ліміт запису. Запис додано в нотатку': 'Recording limit reached. The recording was added to the note',
  'Не вдалося зберегти запис': 'Could not save the recording',
  'Скасувати запис': 'Discard recording',
  'Зберегти запис': 'Save recording',
  'Файл ще не доїхав на цей пристрій: потрібна синхронізація': 'The file has not reached this device yet: it needs sync',
  'Не вдалося зберегти файл': 'Could not save the file',
  'Файл збережено': 'File saved',
};

export default en;
