import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshApp, noteRecord, rawAll, settle } from '../notes/testkit';
import { lockText, openEnvelope, sealVerified } from './lib/envelope';

// The lock's operations over the real store and an in-memory database: what
// reaches the state and the database is only ever an envelope, and a failed
// or wrong operation leaves the note as it was.

const PW = 'ключ-1234';
const INBOX = { id: 'inbox', name: 'Без теки', parentId: null, created: 1 };

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function ready(text = 'таємний текст') {
  const app = await freshApp({ seed: { collections: [INBOX], notes: [noteRecord('n', { title: 'N', text })] } });
  await app.db.loadAll();
  await settle();
  const lock = await import('./unlocked');
  app.contribute(app.db.beforeFlush, lock.flushLocked);
  const textOf = () => app.store.noteById('n')!.text;
  const storedText = async () => {
    await app.db.flushSaves();
    return (await rawAll<{ id: string; text: string }>('tavlet', 'notes')).find((r) => r.id === 'n')!.text;
  };
  return { ...app, lock, textOf, storedText };
}

const openText = async (envelope: string, pw = PW) => (await openEnvelope(envelope, pw))?.text;

describe('note lock', { timeout: 60_000 }, () => {
  it('locks into an envelope of the current text and keeps the note readable in this run', async () => {
    const { lock, textOf, storedText, store } = await ready();
    const locking = lock.lockNote('n', PW);
    // typed (or synced) while the key was being made: the envelope must hold it
    store.updateNote('n', { text: 'таємний текст, довший' });
    expect(await locking).toBe(true);
    expect(textOf()).toMatch(/^tvlock1:/);
    expect(await openText(textOf())).toBe('таємний текст, довший');
    expect(lock.unlockedText('n')).toBe('таємний текст, довший');
    expect(await openText(await storedText())).toBe('таємний текст, довший');
    // a locked note is not locked again
    const envelope = textOf();
    expect(await lock.lockNote('n', 'інший')).toBe(false);
    expect(textOf()).toBe(envelope);
  });

  it('a wrong password or a damaged envelope unlocks nothing and changes nothing', async () => {
    const { envelope } = await lockText(PW, 'секрет');
    const { lock, textOf, store, storedText } = await ready(envelope);
    const before = store.noteById('n');
    expect(await lock.unlockNote('n', 'не той')).toBe(false);
    expect(lock.isUnlocked('n')).toBe(false);
    store.updateNote('n', { text: envelope.slice(0, -6) });
    const damaged = textOf();
    expect(await lock.unlockNote('n', PW)).toBe(false);
    expect(textOf()).toBe(damaged);
    store.updateNote('n', { text: envelope });
    expect(store.noteById('n')!.text).toBe(before!.text);
    // the editor's text for a locked note that is not unlocked never lands in the store
    expect(lock.saveLockedText('n', 'відкритий текст')).toBe(true);
    expect(await storedText()).toBe(envelope);
    expect(await lock.unlockNote('n', PW)).toBe(true);
    expect(lock.unlockedText('n')).toBe('секрет');
    expect(await lock.unlockNote('missing', PW)).toBe(true);
  });

  it('re-encrypts typing after a quiet moment with the same salt, and a flush writes it at once', async () => {
    const { lock, textOf, storedText } = await ready();
    await lock.lockNote('n', PW);
    const first = textOf();
    expect(lock.saveLockedText('n', 'нове')).toBe(true);
    expect(textOf()).toBe(first);
    await vi.waitFor(async () => expect(await openText(textOf())).toBe('нове'), { timeout: 5_000, interval: 20 });
    expect(textOf().split(':')[1]).toBe(first.split(':')[1]);
    expect(textOf().split(':')[2]).not.toBe(first.split(':')[2]);
    lock.saveLockedText('n', 'ще новіше');
    // no waiting for the timer: the flush itself encrypts and writes
    expect(await openText(await storedText())).toBe('ще новіше');
  });

  it('takes a newer envelope from elsewhere, and locks the note when it no longer opens', async () => {
    const { lock, textOf, store } = await ready();
    await lock.lockNote('n', PW);
    const salt = (await openEnvelope(textOf(), PW))!;
    store.apply({ origin: 'sync', notes: [{ ...store.noteById('n')!, text: await sealVerified(salt.key, salt.salt, 'з іншого пристрою') }] });
    await lock.refreshUnlocked(store.noteById('n')!);
    expect(lock.unlockedText('n')).toBe('з іншого пристрою');
    const other = await lockText('новий пароль', 'інший текст');
    store.apply({ origin: 'sync', notes: [{ ...store.noteById('n')!, text: other.envelope }] });
    await lock.refreshUnlocked(store.noteById('n')!);
    expect(lock.isUnlocked('n')).toBe(false);
    expect(textOf()).toBe(other.envelope);
  });

  it('"Lock again" writes pending typing first; "Remove password" stores exactly the last text', async () => {
    const { lock, textOf, storedText } = await ready();
    await lock.lockNote('n', PW);
    lock.saveLockedText('n', 'останнє перед блокуванням');
    await lock.relockNote('n');
    expect(lock.isUnlocked('n')).toBe(false);
    expect(await openText(textOf())).toBe('останнє перед блокуванням');
    expect(await lock.removeLock('n')).toBe(false);
    expect(textOf()).toMatch(/^tvlock1:/);
    await lock.unlockNote('n', PW);
    lock.saveLockedText('n', 'відкрито знову');
    expect(await lock.removeLock('n')).toBe(true);
    expect(textOf()).toBe('відкрито знову');
    expect(await storedText()).toBe('відкрито знову');
    // the pending encryption was cancelled, so nothing locks the note again
    await new Promise((r) => setTimeout(r, 400));
    expect(textOf()).toBe('відкрито знову');
  });

  it('typing meets an envelope that came from elsewhere: merged when it opens, kept beside it when the password changed', async () => {
    const { lock, textOf, store, state } = await ready('спільний початок');
    await lock.lockNote('n', PW);
    const key = (await openEnvelope(textOf(), PW))!;
    // here: typing at the end, not yet encrypted; elsewhere: a new first word
    const theirs = await sealVerified(key.key, key.salt, 'Новий спільний початок');
    lock.saveLockedText('n', 'спільний початок і кінець');
    store.apply({ origin: 'sync', notes: [{ ...store.noteById('n')!, text: theirs }] });
    await vi.waitFor(async () => expect(await openText(textOf())).toBe('Новий спільний початок і кінець'), { timeout: 10_000, interval: 20 });
    expect(lock.unlockedText('n')).toBe('Новий спільний початок і кінець');

    const other = await lockText('новий пароль', 'під новим паролем');
    lock.saveLockedText('n', 'Новий спільний початок і кінець, ще');
    store.apply({ origin: 'sync', notes: [{ ...store.noteById('n')!, text: other.envelope }] });
    await vi.waitFor(() => expect(lock.isUnlocked('n')).toBe(false), { timeout: 10_000, interval: 20 });
    expect(textOf()).toBe(other.envelope);
    const copy = state.notes.value.find((x) => x.id !== 'n');
    expect(copy?.title).toBe('N (конфлікт)');
    expect(await openText(copy!.text)).toBe('Новий спільний початок і кінець, ще');
  });
});
