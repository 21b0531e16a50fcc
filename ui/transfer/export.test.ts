import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import type { Note } from '../base/lib/records';

// The export operations inside the desktop shell: what reaches the save
// dialog and the file write, and that a failed export reaches neither.

const calls: [string, unknown][] = [];
(globalThis as { window?: unknown }).window = {
  quelvoShell: {
    invoke: async (op: string, args?: unknown) => {
      calls.push([op, args]);
      return op === 'dialog.save' ? '/chosen/file' : null;
    },
    listen: () => () => {},
  },
};

const { exportNote, exportNotes } = await import('./export');
const { unlockedText } = await import('./points');
const { contribute } = await import('../base/points');
const { state } = await import('../base/state');
const { readZip } = await import('./lib/zip');

function note(over: Partial<Note>): Note {
  return {
    id: over.id ?? Math.random().toString(36).slice(2),
    title: '',
    text: '',
    created: 0,
    updated: 0,
    source: '',
    tags: [],
    collectionId: 'inbox',
    lang: '',
    pinned: false,
    archived: false,
    deletedAt: null,
    meta: {},
    ...over,
  };
}

const written = (): Uint8Array => {
  const write = calls.find((c) => c[0] === 'fs.writeFile');
  return new Uint8Array(Buffer.from((write![1] as { data: string }).data, 'base64'));
};

beforeEach(() => {
  calls.length = 0;
  state.collections.value = [{ id: 'inbox', name: 'Без теки', parentId: null, created: 0 }];
  state.notes.value = [];
});

describe('exporting inside the shell', () => {
  it('writes the whole archive once, after the save dialog', async () => {
    state.notes.value = [note({ title: 'Одна', text: 'текст' }), note({ title: 'Кошик', deletedAt: 1 })];
    await exportNotes('md');
    expect(calls.map((c) => c[0])).toEqual(['dialog.save', 'fs.writeFile']);
    expect((calls[0][1] as { defaultPath: string }).defaultPath).toMatch(/^tavlet-md-\d{4}-\d\d-\d\d\.zip$/);
    expect(readZip(written()).map((e) => e.name)).toEqual(['Без теки/Одна.md']);
  });

  it('fails with "No notes to export" when every note is in the trash, and writes nothing', async () => {
    state.notes.value = [note({ title: 'Кошик', deletedAt: 1 })];
    await expect(exportNotes('txt')).rejects.toThrow(/Немає нотаток для експорту|No notes to export/);
    expect(calls).toEqual([]);
  });

  it('refuses an archive past the entry limit before anything is written', async () => {
    state.notes.value = Array.from({ length: 65_536 }, (_, i) => note({ id: `n${i}`, title: `n${i}`, text: 'x' }));
    await expect(exportNotes('txt')).rejects.toThrow(/65535/);
    expect(calls).toEqual([]);
  }, 60_000);

  it('refuses a locked note until it is unlocked, then exports its plain text', async () => {
    const locked = note({ title: 'Таємне', text: 'tvlock1:abc' });
    await expect(exportNote(locked, 'txt')).rejects.toThrow(/Нотатка заблокована паролем: спершу розблокуйте її|unlock it first/);
    expect(calls).toEqual([]);
    const withdraw = contribute(unlockedText, (n) => (n.id === locked.id ? 'відкритий текст' : null));
    try {
      await exportNote(locked, 'txt');
      expect(new TextDecoder().decode(written())).toBe('Таємне\n\nвідкритий текст\n');
      // the notes export skips a locked note that is not unlocked, silently
      calls.length = 0;
      state.notes.value = [locked, note({ title: 'Інша', text: 'tvlock1:zzz' })];
      await exportNotes('txt');
      expect(readZip(written()).map((e) => e.name)).toEqual(['Без теки/Таємне.txt']);
    } finally {
      withdraw();
    }
  });
});
