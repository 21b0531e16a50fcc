// The templates a profile starts with. Their texts are written in Ukrainian
// and translated line by line, so the English catalogue holds each heading or
// item once however many templates share it; the ids are fixed, so devices
// that create them independently end up with the same records.

export const TEMPLATES_FOLDER_NAME = 'Шаблони';

export interface BuiltinNote {
  id: string;
  title: string;
  text: string;
}

export interface BuiltinSet {
  id: string;
  name: string;
  notes: BuiltinNote[];
}

export interface Builtins {
  folderName: string;
  notes: BuiltinNote[];
  set: BuiltinSet;
}

/** A section of a template: a level-2 heading and the lines under it (none for an empty section). */
type Section = readonly [heading: string, lines?: readonly string[]];

/**
 * Markdown of an optional opening paragraph and the sections: every heading
 * has an empty line before and after it, an empty section keeps one more
 * empty line to write in, and the text ends with a line feed.
 */
export function sectionsText(opening: readonly string[], sections: readonly Section[]): string {
  const parts: string[] = [];
  if (opening.length) parts.push(opening.join('\n') + '\n');
  for (const [heading, lines = []] of sections) parts.push(`## ${heading}\n\n` + (lines.length ? lines.join('\n') + '\n' : ''));
  return parts.join('\n');
}

const TASK = '- [ ] ';
const ITEM = '- ';

const SINGLE: readonly BuiltinNote[] = [
  {
    id: 'tpl-diary',
    title: 'Щоденник {{дата}}',
    text: sectionsText(
      [],
      [
        ['Справи на день', [TASK]],
        ['Нотатки'],
        ['Підсумок дня', ['- Що вдалося: ', '- Що перенести: ']],
      ],
    ),
  },
  {
    id: 'tpl-meeting',
    title: 'Зустріч {{дата}}',
    text: sectionsText(
      ['**Дата:** {{дата}}, {{час}}', '**Учасники:** '],
      [['Порядок денний', ['1. ']], ['Нотатки'], ['Рішення', [ITEM]], ['Завдання', [TASK]]],
    ),
  },
  {
    id: 'tpl-todo',
    title: 'Список справ {{дата}}',
    text: sectionsText([], [['Важливе', [TASK]], ['Звичайне', [TASK]], ['Колись потім', [TASK]]]),
  },
];

const SET: BuiltinSet = {
  id: 'tpl-dev',
  name: 'Розробка ПЗ',
  notes: [
    {
      id: 'tpl-dev-ideas',
      title: 'Ідеї',
      text: sectionsText(
        ['Усе, що спало на думку про {{назва}}. Без фільтрів: відсортуємо пізніше.'],
        [
          ['Головна ідея', ['Одним реченням: що це і для кого?']],
          ['Проблема, яку вирішуємо'],
          ['Чим відрізняється від схожого'],
          ['Усі ідеї', [ITEM]],
        ],
      ),
    },
    {
      id: 'tpl-dev-core',
      title: 'Ядро',
      text: sectionsText(
        ['Мінімум, без якого {{назва}} не має сенсу.'],
        [
          ['Основні можливості', [TASK]],
          ['Дані та сутності'],
          ['Що свідомо не робимо (поки)', [ITEM]],
          ['Вимоги до якості', ['Швидкість, надійність, безпека, робота офлайн']],
        ],
      ),
    },
    {
      id: 'tpl-dev-platform',
      title: 'На чому працюватиме',
      text: sectionsText(
        [],
        [
          ['Платформи', ['Windows', 'macOS', 'Linux', 'Веб (браузер, PWA)', 'iPhone / Android'].map((p) => TASK + p)],
          ['Вимоги до пристроїв'],
          ['Офлайн чи онлайн'],
          ['Висновок'],
        ],
      ),
    },
    {
      id: 'tpl-dev-stack',
      title: 'Вибір мов і технологій',
      text: sectionsText(
        [],
        [
          ['Кандидати', ['| Варіант | Плюси | Мінуси |', '| --- | --- | --- |', '|  |  |  |']],
          ['Мова програмування'],
          ['Фреймворки й бібліотеки'],
          ['База даних'],
          ['Обрано й чому'],
        ],
      ),
    },
    {
      id: 'tpl-dev-hosting',
      title: 'Хостинг та інфраструктура',
      text: sectionsText(
        [],
        [
          ['Де працюватиме', ['Власний сервер', 'Хмара (Cloudflare, AWS, Azure…)', 'Безсерверний варіант'].map((p) => TASK + p)],
          ['Вартість на місяць'],
          ['Домен, сертифікати, пошта'],
          ['Резервні копії та відновлення'],
          ['Моніторинг і журнали'],
        ],
      ),
    },
    {
      id: 'tpl-dev-arch',
      title: 'Архітектура',
      text: sectionsText(
        [],
        [
          ['Загальна схема'],
          ['Частини системи та відповідальність кожної', [ITEM]],
          ['Обмін даними'],
          ['Безпека й доступи'],
          ['Масштабування'],
        ],
      ),
    },
    {
      id: 'tpl-dev-road',
      title: 'Дорожня карта',
      text: sectionsText(
        [],
        [
          ['Версія 0.1: перший робочий', [TASK]],
          ['Версія 0.2', [TASK]],
          ['Версія 1.0: випуск', [TASK]],
          ['Далі', [ITEM]],
        ],
      ),
    },
  ],
};

/** Each line through the catalogue; empty lines and lines it does not know stay as they are. */
export function translateLines(text: string, translate: (s: string) => string): string {
  return text
    .split('\n')
    .map((line) => (line ? translate(line) : line))
    .join('\n');
}

function translated(note: BuiltinNote, translate: (s: string) => string): BuiltinNote {
  return { id: note.id, title: translate(note.title), text: translateLines(note.text, translate) };
}

/** The built-in templates in the interface language that `translate` gives. */
export function builtinTemplates(translate: (s: string) => string = (s) => s): Builtins {
  return {
    folderName: translate(TEMPLATES_FOLDER_NAME),
    notes: SINGLE.map((n) => translated(n, translate)),
    set: { id: SET.id, name: translate(SET.name), notes: SET.notes.map((n) => translated(n, translate)) },
  };
}
