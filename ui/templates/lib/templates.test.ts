import { describe, expect, it } from 'vitest';
import { newNote, type Collection, type Note } from '../../base/lib/records';
import en from '../en';
import { builtinTemplates } from './builtins';
import { planFolderSave, planSetCopy, templateEntries, type CopyStep, type NoteStep } from './templates';

const col = (id: string, parentId: string | null, name = id, created = 1, extra: Partial<Collection> = {}): Collection => ({
  id, name, parentId, created, ...extra,
});
const note = (id: string, collectionId: string, created: number, fields: Partial<Note> = {}): Note =>
  newNote({ id, collectionId, created, title: id, ...fields });

// A templates folder with two single notes, one set with a subfolder, a trashed note and a smart folder.
const COLS = [
  col('templates', null, 'Шаблони'),
  col('set', 'templates', 'Проєкт', 5),
  col('set-sub', 'set', 'Етап {{назва}}', 6),
  col('set-sub2', 'set', 'Архів', 7),
  col('empty', 'templates', 'Порожній', 9),
  col('smart', 'templates', 'Розумна', 10, { smart: 'тег:х' }),
  col('work', null, 'Робота'),
];
const NOTES = [
  // in the state, newer notes come first; the order given must not matter
  note('b', 'templates', 20, { title: 'Зустріч {{дата}}', text: '**Дата:** {{дата}}\n\n## Рішення\n\n- ' }),
  note('a', 'templates', 10, { title: '{{назва}}', text: '' }),
  note('gone', 'templates', 15, { deletedAt: 99 }),
  note('s3', 'set', 33, { title: 'Третя', tags: ['x'], lang: 'uk' }),
  note('s1', 'set', 31, { title: 'Перша {{назва}}', text: 'про {{назва}}' }),
  note('s2', 'set', 32, { title: '' }),
  note('sub1', 'set-sub', 40),
  note('old', 'set-sub2', 1),
  note('w', 'work', 1),
];

describe('picker entries', () => {
  it('lists single notes, then sets, each oldest first, with names, summaries and counts', () => {
    expect(templateEntries(NOTES, COLS, 'Без назви')).toEqual([
      { id: 'a', kind: 'note', name: 'Без назви', summary: '', count: 1 },
      { id: 'b', kind: 'note', name: 'Зустріч', summary: 'Дата: Рішення', count: 1 },
      { id: 'set', kind: 'set', name: 'Проєкт', summary: 'Перша {{назва}}, Без назви, Третя', count: 5 },
      { id: 'empty', kind: 'set', name: 'Порожній', summary: '', count: 0 },
    ]);
  });

  it('is empty without a templates folder', () => {
    expect(templateEntries([note('w', 'work', 1)], [col('work', null)], 'Без назви')).toEqual([]);
  });
});

const fill = (s: string) => s.replace(/\{\{назва\}\}/g, 'Alpha');
const shape = (steps: CopyStep[]) =>
  steps.map((s) => (s.kind === 'folder' ? `folder ${s.key}<${s.parent} ${s.name}` : `note ${s.from}@${s.folder}+${s.offset} ${s.title}`));

describe('using a set', () => {
  it('makes the folder, its subfolders first, then the notes newest first with the oldest stamped last', () => {
    const plan = planSetCopy(NOTES, COLS, 'set', 'Alpha', fill);
    expect(shape(plan.steps)).toEqual([
      'folder 0<null Alpha',
      'folder 1<0 Етап Alpha',
      'note sub1@1+1 sub1',
      'folder 2<0 Архів',
      'note old@2+1 old',
      'note s3@0+1 Третя',
      'note s2@0+2 ',
      'note s1@0+3 Перша Alpha',
    ]);
    // Sorted newest first, the copies read in the set's own order.
    const direct = plan.steps.filter((s): s is NoteStep => s.kind === 'note' && s.folder === 0);
    expect([...direct].sort((x, y) => y.offset - x.offset).map((s) => s.from)).toEqual(['s1', 's2', 's3']);
    expect(plan.open?.from).toBe('s1');
    expect(plan.open).toMatchObject({ text: 'про Alpha', tags: [], lang: '' });
    expect(plan.steps.find((s) => s.kind === 'note' && s.from === 's3')).toMatchObject({ tags: ['x'], lang: 'uk' });
  });

  it('opens nothing when the set has no notes of its own', () => {
    const plan = planSetCopy(NOTES, COLS, 'empty', 'Порожній', fill);
    expect(shape(plan.steps)).toEqual(['folder 0<null Порожній']);
    expect(plan.open).toBeNull();
  });

  it('copies the built-in set in its order, the name filled in', () => {
    const b = builtinTemplates();
    const cols = [col('templates', null), col(b.set.id, 'templates', b.set.name)];
    const notes = b.set.notes.map((n, i) => note(n.id, b.set.id, 100 + i, { title: n.title, text: n.text }));
    const plan = planSetCopy(notes.reverse(), cols, b.set.id, 'Alpha', fill);
    const copies = plan.steps.filter((s): s is NoteStep => s.kind === 'note');
    expect(copies.sort((x, y) => y.offset - x.offset).map((s) => s.title)).toEqual([
      'Ідеї', 'Ядро', 'На чому працюватиме', 'Вибір мов і технологій', 'Хостинг та інфраструктура', 'Архітектура', 'Дорожня карта',
    ]);
    expect(plan.open?.text.split('\n')[0]).toBe('Усе, що спало на думку про Alpha. Без фільтрів: відсортуємо пізніше.');
  });
});

describe('saving a folder as a set', () => {
  it('copies notes oldest first, then subfolders, placeholders kept, trash and smart folders left out', () => {
    const plan = planFolderSave(NOTES, COLS, 'set');
    expect(shape(plan.steps)).toEqual([
      'folder 0<null Проєкт',
      'note s1@0+0 Перша {{назва}}',
      'note s2@0+1 ',
      'note s3@0+2 Третя',
      'folder 1<0 Етап {{назва}}',
      'note sub1@1+3 sub1',
      'folder 2<0 Архів',
      'note old@2+4 old',
    ]);
  });

  it('stops at a folder met twice when the links loop', () => {
    const looped = [col('x', 'y', 'X'), col('y', 'x', 'Y')];
    expect(shape(planFolderSave([note('n', 'x', 1)], looped, 'x').steps)).toEqual(['folder 0<null X', 'note n@0+0 n', 'folder 1<0 Y']);
    expect(planFolderSave(NOTES, COLS, 'missing').steps).toEqual([]);
  });
});

describe('built-in templates', () => {
  it('read as written in Ukrainian', () => {
    const b = builtinTemplates();
    expect(b.notes.map((n) => [n.id, n.title])).toEqual([
      ['tpl-diary', 'Щоденник {{дата}}'],
      ['tpl-meeting', 'Зустріч {{дата}}'],
      ['tpl-todo', 'Список справ {{дата}}'],
    ]);
    expect(b.notes.map((n) => n.text)).toEqual([
      '## Справи на день\n\n- [ ] \n\n## Нотатки\n\n\n## Підсумок дня\n\n- Що вдалося: \n- Що перенести: \n',
      '**Дата:** {{дата}}, {{час}}\n**Учасники:** \n\n## Порядок денний\n\n1. \n\n## Нотатки\n\n\n## Рішення\n\n- \n\n## Завдання\n\n- [ ] \n',
      '## Важливе\n\n- [ ] \n\n## Звичайне\n\n- [ ] \n\n## Колись потім\n\n- [ ] \n',
    ]);
    expect(b.set.notes.map((n) => n.id)).toEqual([
      'tpl-dev-ideas', 'tpl-dev-core', 'tpl-dev-platform', 'tpl-dev-stack', 'tpl-dev-hosting', 'tpl-dev-arch', 'tpl-dev-road',
    ]);
    expect(b.set.notes[3]!.text).toBe(
      '## Кандидати\n\n| Варіант | Плюси | Мінуси |\n| --- | --- | --- |\n|  |  |  |\n\n## Мова програмування\n\n\n' +
        '## Фреймворки й бібліотеки\n\n\n## База даних\n\n\n## Обрано й чому\n\n',
    );
  });

  it('are wholly English in the English interface, with the English placeholders', () => {
    const tr = (s: string) => (Object.prototype.hasOwnProperty.call(en, s) ? en[s]! : s);
    const b = builtinTemplates(tr);
    const texts = [b.folderName, b.set.name, ...[...b.notes, ...b.set.notes].flatMap((n) => [n.title, n.text])];
    expect(texts.filter((s) => /[а-яіїєґ]/i.test(s))).toEqual([]);
    expect(b.notes[1]).toMatchObject({
      title: 'Meeting {{date}}',
      text: '**Date:** {{date}}, {{time}}\n**Attendees:** \n\n## Agenda\n\n1. \n\n## Notes\n\n\n## Decisions\n\n- \n\n## Tasks\n\n- [ ] \n',
    });
    expect(b.set.notes.map((n) => n.text.split('\n')[0])).toEqual([
      'Everything that came to mind about {{name}}. No filters: we will sort it out later.',
      'The minimum without which {{name}} makes no sense.',
      '## Platforms', '## Candidates', '## Where it will run', '## Overall scheme', '## Version 0.1: the first working one',
    ]);
  });
});

describe('English catalogue of templates', () => {
  const kinds = (s: string) =>
    [...s.matchAll(/\{\{\s*(\S+?)\s*\}\}|\{(\w+)\}/g)]
      .map((m) => (m[1] ? ({ дата: 'date', час: 'time', назва: 'name' } as Record<string, string>)[m[1]] ?? m[1] : `{${m[2]}}`))
      .sort();
  it('keeps every placeholder of each text', () => {
    expect(Object.entries(en).filter(([uk, eng]) => kinds(uk).join() !== kinds(eng).join())).toEqual([]);
  });
});
