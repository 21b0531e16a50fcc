import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshApp, noteRecord, rawAll, rawSeed, settle } from '../notes/testkit';

// The reminder loop over the real store and an in-memory database, with the
// system's notification service replaced by one that records what it shows
// and what the database held at that moment.

const NOW = Date.UTC(2026, 11, 15, 9, 0);
const due = (at = NOW - 60_000) => ({ remind: { at } });

interface Shown {
  title: string;
  body: string;
  stored: Promise<Record<string, unknown>[]>;
}

async function start(notes: Record<string, unknown>[], system: 'browser' | 'shell-refused' = 'browser') {
  const shown: Shown[] = [];
  const record = (title: string, body: string) => shown.push({ title, body, stored: rawAll('tavlet', 'notes') });
  if (system === 'browser') {
    class FakeNotification {
      static permission = 'granted';
      onclick: (() => void) | null = null;
      constructor(title: string, opts: { body: string }) {
        record(title, opts.body);
      }
    }
    vi.stubGlobal('Notification', FakeNotification);
    vi.stubGlobal('window', globalThis);
  } else {
    const invoke = async (op: string, args: { title: string; body: string }) => {
      if (op === 'notification.isPermissionGranted') return false;
      if (op === 'notification.send') record(args.title, args.body);
      return null;
    };
    vi.stubGlobal('window', Object.assign(globalThis, { quelvoShell: { invoke, listen: () => () => {} } }));
  }
  const app = await freshApp({ seed: { notes } });
  await app.db.loadAll();
  const loop = await import('./reminders');
  return { ...app, loop, shown, tick: () => loop.reminderTick(() => NOW) };
}

afterEach(() => {
  vi.unstubAllGlobals();
  delete (globalThis as { quelvoShell?: unknown }).quelvoShell;
});

// Each test loads a fresh module graph, which is slow on a busy machine.
describe('firing note reminders', { timeout: 30_000 }, () => {
  it('fires each due reminder once, saved as fired before it is shown, with the exact texts', async () => {
    const { tick, shown, state, store } = await start([
      noteRecord('a', { title: '  Купити хліб ', meta: due() }),
      noteRecord('b', { title: '', meta: due(NOW) }),
      noteRecord('later', { title: 'Пізніше', meta: due(NOW + 1) }),
      noteRecord('done', { title: 'Було', meta: { remind: { at: NOW - 5, fired: true } } }),
    ]);
    // two ticks at once (the timer and a focus) still show each reminder once
    await Promise.all([tick(), tick()]);
    await tick();
    expect(shown.map((s) => [s.title, s.body])).toEqual([
      ['Quelvo Note: нагадування', 'Купити хліб'],
      ['Quelvo Note: нагадування', 'Нагадування'],
    ]);
    for (const [i, id] of ['a', 'b'].entries()) {
      const rec = (await shown[i]!.stored).find((n) => n.id === id)!;
      expect(rec.meta).toEqual({ remind: { at: id === 'a' ? NOW - 60_000 : NOW, fired: true } });
    }
    expect(state.notice.value).toBe('Нагадування: Нагадування');
    expect(store.noteById('later')!.meta.remind).toEqual({ at: NOW + 1 });
  });

  it('another page of the profile that stored it as fired first keeps this one quiet', async () => {
    const { tick, shown } = await start([noteRecord('p', { title: 'Двічі', meta: due() })]);
    await rawSeed('tavlet', { notes: [noteRecord('p', { title: 'Двічі', meta: { remind: { at: NOW - 60_000, fired: true } } })] });
    await tick();
    expect(shown).toEqual([]);
  });

  it('a note in the trash does not fire; restored, it fires at the next tick', async () => {
    const { tick, shown, store } = await start([noteRecord('t', { title: 'Кошик', meta: due(), deletedAt: NOW - 10 })]);
    await tick();
    expect(shown).toEqual([]);
    store.restoreNote('t');
    await tick();
    expect(shown.map((s) => s.body)).toEqual(['Кошик']);
  });

  it('refused inside the shell: only the in-app notice, ending with the shell text', async () => {
    const { tick, shown, state, store } = await start([noteRecord('s', { title: 'Дзвінок', meta: due() })], 'shell-refused');
    await tick();
    expect(shown).toEqual([]);
    expect(state.notice.value).toBe('Нагадування: Дзвінок. У Windows вимкнені сповіщення для Quelvo Note (Параметри → Система → Сповіщення)');
    expect(store.noteById('s')!.meta.remind).toEqual({ at: NOW - 60_000, fired: true });
  });

  it('runs the extra checks after the notes; one that throws does not stop the others', async () => {
    const { tick, loop } = await start([]);
    const ran: string[] = [];
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const offA = loop.addReminderCheck(() => {
      throw new Error('broken check');
    });
    const offB = loop.addReminderCheck(() => void ran.push('b'));
    await tick();
    expect(ran).toEqual(['b']);
    expect(errors).toHaveBeenCalled();
    offA();
    offB();
    await tick();
    expect(ran).toEqual(['b']);
  });

  it('setting a time replaces the reminder, removing deletes it, an unknown id is ignored', async () => {
    const { loop, store } = await start([noteRecord('n', { meta: { remind: { at: 5, fired: true }, board: { status: 'x' } } })]);
    loop.setNoteReminder('n', NOW + 1000);
    expect(store.noteById('n')!.meta).toEqual({ remind: { at: NOW + 1000 }, board: { status: 'x' } });
    loop.setNoteReminder('n', null);
    expect(store.noteById('n')!.meta).toEqual({ board: { status: 'x' } });
    loop.setNoteReminder('missing', NOW);
    await settle();
  });
});
