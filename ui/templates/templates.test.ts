// Templates over the real note store and its database: what is made, where,
// in which order and with which texts, in both interface languages.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { freshApp, noteRecord, rawAll, settle, type Seed } from '../notes/testkit';

// The first load of the module graph is slow on a busy machine; later fresh
// graphs reuse its transformed files.
beforeAll(async () => {
  await Promise.all([import('./templates'), import('../notes/list'), import('../notes/database'), import('../base/notices')]);
}, 60_000);

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const INBOX = { id: 'inbox', name: 'Без теки', parentId: null, created: 1 };
const WORK = { id: 'work', name: 'Робота', parentId: null, created: 1 };

// 27 November 2026, 14:05, local time.
const NOW = new Date(2026, 10, 27, 14, 5);

async function ready(opts: { lang?: 'uk' | 'en'; seed?: Seed } = {}) {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  const app = await freshApp({
    prefs: { 'tavlet.lang': opts.lang ?? 'uk' },
    seed: { collections: [INBOX, WORK], ...opts.seed },
  });
  await app.db.loadAll();
  await settle();
  const templates = await import('./templates');
  const { listResult } = await import('../notes/list');
  const notices = await import('../base/notices');
  const shown = () => listResult.value.notes.map((n) => n.title);
  const inFolder = (id: string) => app.state.notes.value.filter((n) => n.collectionId === id && n.deletedAt === null);
  const folderNamed = (name: string) => app.state.collections.value.find((c) => c.name === name);
  return { ...app, templates, notices, shown, inFolder, folderNamed };
}

describe('the built-in templates', () => {
  it('are made once, on first use, in a stable order, and stored', async () => {
    const { templates, state, store, inFolder } = await ready();
    expect(state.collections.value.some((c) => c.id === 'templates')).toBe(false);
    templates.ensureTemplates();
    expect(state.collections.value.find((c) => c.id === 'templates')).toMatchObject({ name: 'Шаблони', parentId: null });
    expect(state.collections.value.find((c) => c.id === 'tpl-dev')).toMatchObject({ name: 'Розробка ПЗ', parentId: 'templates' });
    const single = inFolder('templates').sort((a, b) => a.created - b.created);
    expect(single.map((n) => [n.id, n.title])).toEqual([
      ['tpl-diary', 'Щоденник {{дата}}'],
      ['tpl-meeting', 'Зустріч {{дата}}'],
      ['tpl-todo', 'Список справ {{дата}}'],
    ]);
    expect(single.map((n) => n.created - single[0]!.created)).toEqual([0, 1, 2]);
    expect(inFolder('tpl-dev')).toHaveLength(7);
    await settle();
    expect((await rawAll('tavlet', 'notes')).map((r) => r.id)).toEqual(expect.arrayContaining(['tpl-diary', 'tpl-dev-road']));

    // A deleted built-in stays deleted while the folder exists.
    store.trashNote('tpl-todo');
    templates.ensureTemplates();
    expect(state.notes.value.find((n) => n.id === 'tpl-todo')?.deletedAt).not.toBeNull();
    expect(templates.templateList().map((e) => e.id)).toEqual(['tpl-diary', 'tpl-meeting', 'tpl-dev']);
  });

  it('are not made before the notes have been loaded', async () => {
    vi.resetModules();
    const app = await freshApp({ seed: { collections: [INBOX, { id: 'templates', name: 'Мої', parentId: null, created: 1 }] } });
    const templates = await import('./templates');
    templates.ensureTemplates();
    expect(app.state.notes.value).toEqual([]);
    await app.db.loadAll();
    expect(app.state.collections.value.find((c) => c.id === 'templates')?.name).toBe('Мої');
  });
});

describe('a note from a template', () => {
  it.each([
    ['uk', 'tpl-meeting', '', 'Зустріч 27.11.2026', '**Дата:** 27.11.2026, 14:05'],
    ['en', 'tpl-meeting', '', 'Meeting 27/11/2026', '**Date:** 27/11/2026, 14:05'],
    ['uk', 'tpl-diary', 'Мій день', 'Щоденник 27.11.2026', '## Справи на день'],
  ] as const)('%s %s named %j', async (lang, id, name, title, firstLine) => {
    const { templates, state, store } = await ready({ lang });
    templates.ensureTemplates();
    const made = templates.createFromTemplate(id, name, 'work');
    const note = store.noteById(made!)!;
    expect(note).toMatchObject({ title, collectionId: 'work' });
    expect(note.text.split('\n')[0]).toBe(firstLine);
    expect(state.notes.value[0]!.id).toBe(made);
  });

  it('takes the typed name for a title of only the name, or none, and copies tags and language', async () => {
    const { templates, store } = await ready({
      seed: { notes: [noteRecord('t', { collectionId: 'templates', title: '{{назва}}', text: 'Про {{назва}} о {{час}}', tags: ['a/b'], lang: 'en' })] },
    });
    templates.ensureTemplates();
    const blank = store.noteById(templates.createFromTemplate('t', '  ', null)!)!;
    expect(blank).toMatchObject({ title: '', text: 'Про  о 14:05', tags: ['a/b'], lang: 'en', collectionId: 'inbox' });
    const named = store.noteById(templates.createFromTemplate('t', ' Бета ', 'missing')!)!;
    expect(named).toMatchObject({ title: 'Бета', text: 'Про Бета о 14:05', collectionId: 'inbox' });
    store.trashNote('t');
    expect(templates.createFromTemplate('t', 'x', null)).toBeUndefined();
    expect(templates.createFromTemplate('nothing', 'x', null)).toBeUndefined();
  });
});

describe('a template set', () => {
  it('creates its folder with the notes in the template order and opens the first', async () => {
    const { templates, state, store, shown, folderNamed, inFolder } = await ready();
    templates.ensureTemplates();
    const opened = templates.createFromTemplate('tpl-dev', 'Alpha', 'work');
    const alpha = folderNamed('Alpha')!;
    expect(alpha.parentId).toBe('work');
    expect(state.view.value).toEqual({ kind: 'folder', id: alpha.id });
    expect(shown()).toEqual([
      'Ідеї', 'Ядро', 'На чому працюватиме', 'Вибір мов і технологій', 'Хостинг та інфраструктура', 'Архітектура', 'Дорожня карта',
    ]);
    const ideas = store.noteById(opened!)!;
    expect(ideas.title).toBe('Ідеї');
    expect(ideas.text.split('\n')[0]).toContain('Alpha');
    expect(inFolder(alpha.id)).toHaveLength(7);
    // The templates themselves are unchanged.
    expect(store.noteById('tpl-dev-ideas')!.text).toContain('{{назва}}');
  });

  it('without a name takes the set name and goes to the root from the no-folder folder', async () => {
    const { templates, folderNamed, inFolder, state } = await ready();
    templates.ensureTemplates();
    const before = state.collections.value.length;
    templates.createFromTemplate('tpl-dev', '', 'inbox');
    const copy = state.collections.value.slice(before).find((c) => c.name === 'Розробка ПЗ')!;
    expect(copy).toMatchObject({ parentId: null });
    expect(copy.id).not.toBe('tpl-dev');
    expect(inFolder(copy.id)).toHaveLength(7);
    expect(folderNamed('Шаблони')?.id).toBe('templates');
  });
});

describe('saving as a template', () => {
  it('copies a note into the templates folder, placeholders and all, and says so', async () => {
    const { templates, store, state, inFolder } = await ready({
      seed: { notes: [noteRecord('n', { collectionId: 'work', title: 'Звіт {{дата}}', text: 'Текст {{назва}}', tags: ['звіт'], lang: 'uk' })] },
    });
    templates.saveNoteAsTemplate('n');
    const copy = inFolder('templates').find((n) => !n.id.startsWith('tpl-'))!;
    expect(copy).toMatchObject({ title: 'Звіт {{дата}}', text: 'Текст {{назва}}', tags: ['звіт'], lang: 'uk' });
    expect(copy.id).not.toBe('n');
    expect(state.notice.value).toBe('Збережено в шаблони: «Звіт {{дата}}»');
    // the built-ins came first
    expect(store.noteById('tpl-meeting')).toBeDefined();
  });

  it('saves a folder as a set that later makes its notes in the same order', async () => {
    // Three notes saved in one millisecond: the set must still know their order.
    const { templates, state, shown, folderNamed } = await ready({
      seed: {
        collections: [INBOX, WORK, { id: 'sub', name: 'Підтека', parentId: 'work', created: 2 }],
        notes: [
          noteRecord('w2', { collectionId: 'work', title: 'Друга', created: 20 }),
          noteRecord('w1', { collectionId: 'work', title: 'Перша', created: 10 }),
          noteRecord('w3', { collectionId: 'work', title: 'Третя', created: 30 }),
          noteRecord('s1', { collectionId: 'sub', title: 'Глибше', created: 5 }),
          noteRecord('gone', { collectionId: 'work', title: 'Видалена', deletedAt: Date.now() }),
        ],
      },
    });
    templates.saveFolderAsTemplates('work');
    expect(state.notice.value).toBe('Збережено набір шаблонів «Робота»');
    const set = state.collections.value.find((c) => c.parentId === 'templates' && c.name === 'Робота')!;
    expect(templates.templateList().find((e) => e.id === set.id)).toMatchObject({ kind: 'set', count: 4, summary: 'Перша, Друга, Третя' });

    templates.createFromTemplate(set.id, 'Новий', null);
    expect(shown()).toEqual(['Перша', 'Друга', 'Третя']);
    const sub = state.collections.value.find((c) => c.parentId === folderNamed('Новий')!.id)!;
    expect(sub.name).toBe('Підтека');
    expect(state.notes.value.filter((n) => n.collectionId === sub.id).map((n) => n.title)).toEqual(['Глибше']);
  });

  it('refuses the templates folder itself', async () => {
    const { templates, state } = await ready();
    templates.ensureTemplates();
    const before = state.collections.value.length;
    templates.saveFolderAsTemplates('templates');
    expect(state.collections.value.length).toBe(before);
  });
});
