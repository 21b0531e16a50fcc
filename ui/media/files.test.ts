import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshApp, noteRecord, rawAll, settle } from '../notes/testkit';
import { LOCK_PREFIX } from '../format/text';

// File records and references through the real store over an in-memory
// IndexedDB; the sync engine is a stand-in that answers for the server.

interface Stored {
  id: string;
  type: string;
  size: number;
  noteId: string | null;
  synced?: boolean;
  blob: Blob;
}

async function setUp(server: Record<string, Blob> = {}) {
  const app = await freshApp({
    seed: {
      notes: [noteRecord('n1', { text: 'Hello  \n' }), noteRecord('locked', { text: LOCK_PREFIX + 'c2VhbGVk' })],
      // @ts-expect-error the seed also takes file records
      files: [{ id: 'local1', name: 'a.png', type: 'image/webp', size: 3, noteId: null, created: 1, blob: new Blob([new Uint8Array([1, 2, 3])], { type: 'image/webp' }) }],
    },
  });
  await app.db.loadAll();
  const engine = await import('../sync/engine');
  const fake = { markFilesPending: vi.fn(), fetchServerFile: vi.fn(async (id: string) => server[id] ?? null) };
  engine.installSyncEngine(fake as unknown as ReturnType<typeof engine.createSyncEngine>);
  app.state.selectedId.value = 'n1';
  const media = await import('./files');
  const files = () => rawAll<Stored>('tavlet', 'files');
  const text = (id: string) => app.state.notes.peek().find((n) => n.id === id)?.text;
  return { app, media, fake, files, text };
}

const sized = (n: number, name: string, type = 'application/pdf') => new File([new Uint8Array(n)], name, { type });

// a fresh module graph and a megabyte through the in-memory database take a while on a busy machine
vi.setConfig({ testTimeout: 30_000 });
afterEach(() => vi.restoreAllMocks());

describe('attached files', () => {
  it.each([
    [1_000_000, true],
    [1_000_001, false],
  ])('a file of %i bytes is taken: %s; a refused one writes nothing', async (size, taken) => {
    const { media, fake, files, text, app } = await setUp();
    await media.attachFiles([sized(size, 'a[1].pdf')]);
    await settle();
    const added = (await files()).filter((f) => f.id !== 'local1');
    if (taken) {
      expect(added).toHaveLength(1);
      expect(added[0]).toMatchObject({ type: 'application/octet-stream', size, noteId: 'n1' });
      expect(added[0].synced).toBeUndefined();
      expect(fake.markFilesPending).toHaveBeenCalled();
      expect(text('n1')).toBe(`Hello\n\n![📎 a_1_.pdf](tv:${added[0].id})\n`);
    } else {
      expect(added).toEqual([]);
      expect(fake.markFilesPending).not.toHaveBeenCalled();
      expect(text('n1')).toBe('Hello  \n');
      expect(app.state.notice.peek()).toBe('a[1].pdf: Файл завеликий: можна до 1 МБ');
    }
  });

  it('a locked note takes nothing: its stored text is sealed, and an addition to it would be lost', async () => {
    const { media, files, text, app } = await setUp();
    app.state.selectedId.value = 'locked';
    await media.attachFiles([sized(10, 'x.txt', 'text/plain')]);
    await settle();
    expect((await files()).map((f) => f.id)).toEqual(['local1']);
    expect(text('locked')).toBe(LOCK_PREFIX + 'c2VhbGVk');
    expect(app.state.notice.peek()).toBe('x.txt: Нотатка заблокована: розблокуйте її, щоб додати файл');
  });
});

describe('resolving references', () => {
  it('reads a local file once while its address is cached', async () => {
    const { media, app, fake } = await setUp();
    const get = vi.spyOn(app.db, 'get');
    const first = await media.resolveMedia('tv:local1');
    const again = await Promise.all([media.resolveMedia('tv:local1'), media.resolveMedia('tv:local1')]);
    expect(first).toEqual({ url: expect.stringMatching(/^blob:/), type: 'image/webp' });
    expect(again).toEqual([first, first]);
    expect(get.mock.calls.filter((c) => c[0] === 'files')).toHaveLength(1);
    expect(fake.fetchServerFile).not.toHaveBeenCalled();
  });

  it('downloads a file only the server has and keeps it, marked as sent', async () => {
    const { media, files } = await setUp({ remote1: new Blob([new Uint8Array([9, 9])], { type: 'audio/ogg' }) });
    expect(await media.resolveMedia('tv:remote1')).toEqual({ url: expect.stringMatching(/^blob:/), type: 'audio/ogg' });
    await settle();
    expect((await files()).find((f) => f.id === 'remote1')).toMatchObject({ type: 'audio/ogg', size: 2, noteId: null, synced: true });
    expect(await media.loadFile('remote1')).toMatchObject({ ext: 'ogg' });
    expect(await media.fileSize('tv:remote1')).toBe(2);
  });

  it.each([
    ['tv:nowhere', null],
    ['missing', null],
    ['https://example.org/a.png', { url: 'https://example.org/a.png', type: '' }],
  ])('%s resolves to %j', async (src, want) => {
    const { media } = await setUp();
    expect(await media.resolveMedia(src)).toEqual(want);
  });
});
