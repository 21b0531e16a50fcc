import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshApp, noteRecord, settle } from '../notes/testkit';

// Putting an earlier text back: the present text reaches the server's history
// first, and under end-to-end encryption no readable text leaves the device.

vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const INBOX = { id: 'inbox', name: 'Без теки', parentId: null, created: 1, updated: 1 };

async function page(encryption: 'off' | 'on' | 'locked') {
  const app = await freshApp({
    prefs: { 'tavlet.sync': JSON.stringify({ url: 'http://127.0.0.1:9', token: 'tk', pulled: 0, pushed: 0 }) },
    seed: { collections: [INBOX], notes: [noteRecord('n1', { title: 'Тепер', text: 'секретний теперішній текст' })] },
  });
  await app.db.loadAll();
  const { encryptionPoint } = await import('../sync/engine');
  app.contribute(encryptionPoint, { state: () => encryption });
  const sent: { path: string; body: string }[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ path: new URL(url).pathname, body: String(init.body ?? '') });
      return new Response('{}', { status: 200, headers: { 'content-type': 'application/json' } });
    }),
  );
  const { restoreVersion } = await import('./views/VersionsWindow');
  return { ...app, sent, restoreVersion };
}

describe('restoring a version', () => {
  it('keeps the present text on the server first, then puts the version back', async () => {
    const app = await page('off');
    await app.restoreVersion('n1', { title: 'Тоді', text: 'давній текст' });
    expect(app.sent).toEqual([{ path: '/versions/save', body: JSON.stringify({ noteId: 'n1', title: 'Тепер', text: 'секретний теперішній текст' }) }]);
    expect(app.store.noteById('n1')).toMatchObject({ title: 'Тоді', text: 'давній текст' });
  });

  it.each(['on', 'locked'] as const)('with encryption %s sends nothing and leaves the note as it was', async (enc) => {
    const app = await page(enc);
    await expect(app.restoreVersion('n1', { title: 'Тоді', text: 'давній текст' })).rejects.toThrow();
    await settle();
    expect(app.sent).toEqual([]);
    expect(app.store.noteById('n1')).toMatchObject({ title: 'Тепер', text: 'секретний теперішній текст' });
  });
});
