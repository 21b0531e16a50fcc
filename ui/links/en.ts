// English texts of note links and the link graph (Ukrainian source text → English).
const en: Record<string, string> = {
  'Посилання на нотатку': 'Link to a note',
  'Знайти нотатку для посилання': 'Find a note to link',
  'Створити нотатку «{trim}»': 'Create the note “{trim}”',
  'і вставити посилання на неї': 'and insert a link to it',
  '↑↓ вибір · Enter вставити · Esc закрити': '↑↓ select · Enter insert · Esc close',
  'Відкрийте нотатку, щоб вставити посилання': 'Open a note to insert a link',
  'Закрити': 'Close',
  'Без назви': 'Untitled',
  "Граф зв'язків": 'Link graph',
  "{length} нотаток, {length2} зв'язків. Зв'язок створює запис [[Назва]] у тексті.": '{length} notes, {length2} links. A link is created by writing [[Name]] in the text.',
  'Показати й окремі': 'Show unlinked too',
  "Зв'язків поки немає. Напишіть у нотатці [[Назва іншої нотатки]], і вона з'явиться тут.":
    'No links yet. Write [[Title of another note]] in a note and it will appear here.',
};

export default en;
