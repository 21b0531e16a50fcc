import { describe, expect, it, vi } from 'vitest';
import { freshApp, settle } from '../notes/testkit';

// Ctrl+S: "Збережено" only once the pending writes have committed; a failed
// write leaves its banner and no success notice.
describe('save now', () => {
  it('says "Збережено" after the writes, and not when a write failed', async () => {
    const { db, store, state } = await freshApp();
    const { saveNow } = await import('./commands');
    await db.loadAll();
    await settle();
    const n = store.createNote({ title: 'one' });
    await settle();

    store.updateNote(n.id, { text: 'typed' });
    expect(await saveNow()).toBe(true);
    expect(state.notice.value).toBe('Збережено');
    state.notice.value = '';

    const put = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
      throw new DOMException('Quota exceeded', 'QuotaExceededError');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    store.updateNote(n.id, { text: 'typed more' });
    expect(await saveNow()).toBe(false);
    expect(state.notice.value).toBe('');
    expect(state.error.value).toBe('Quota exceeded');
    put.mockRestore();
  }, 30_000); // the first import of the store and the command module takes seconds on a busy machine
});
