// Test support for the notes core: a fresh module graph over a fresh
// in-memory IndexedDB per test, seeded through the raw IndexedDB API so that
// the code under test reads exactly what a previous run would have left.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { vi } from 'vitest';
import { newNote } from '../base/lib/records';

export const STORE_NAMES = ['notes', 'collections', 'tombstones', 'files'] as const;

export interface Seed {
  notes?: object[];
  collections?: object[];
  tombstones?: object[];
}

function req<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((ok, fail) => {
    r.onsuccess = () => ok(r.result);
    r.onerror = () => fail(r.error);
  });
}

export async function rawOpen(name: string, version = 2, stores: readonly string[] = STORE_NAMES): Promise<IDBDatabase> {
  const open = indexedDB.open(name, version);
  open.onupgradeneeded = () => {
    for (const s of stores) if (!open.result.objectStoreNames.contains(s)) open.result.createObjectStore(s, { keyPath: 'id' });
  };
  return req(open);
}

export async function rawSeed(name: string, seed: Seed): Promise<void> {
  const db = await rawOpen(name);
  const tx = db.transaction([...STORE_NAMES], 'readwrite');
  for (const [store, list] of Object.entries(seed)) for (const r of list as object[]) tx.objectStore(store).put(r);
  await new Promise<void>((ok, fail) => {
    tx.oncomplete = () => ok();
    tx.onerror = () => fail(tx.error);
  });
  db.close();
}

export async function rawAll<T = Record<string, unknown>>(name: string, store: string): Promise<T[]> {
  const db = await rawOpen(name);
  const rows = await req(db.transaction(store, 'readonly').objectStore(store).getAll());
  db.close();
  return rows as T[];
}

export function memoryStorage(initial: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(initial));
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (k: string) => (map.has(k) ? map.get(k)! : null),
    key: (i: number) => [...map.keys()][i] ?? null,
    removeItem: (k: string) => void map.delete(k),
    setItem: (k: string, v: string) => void map.set(k, String(v)),
  };
}

/**
 * Pages of one browser profile: the channels they open reach each other and
 * nothing else, so the module graphs of earlier tests never hear later ones.
 */
export class PageHub {
  private members = new Set<{ name: string; deliver(data: unknown): void }>();

  channelClass(): typeof BroadcastChannel {
    const members = this.members;
    class HubChannel {
      onmessage: ((e: MessageEvent) => void) | null = null;
      private member: { name: string; deliver(data: unknown): void };
      constructor(readonly name: string) {
        this.member = { name, deliver: (data) => this.onmessage?.({ data } as MessageEvent) };
        members.add(this.member);
      }
      postMessage(data: unknown): void {
        const copy = structuredClone(data);
        for (const m of members) if (m !== this.member && m.name === this.name) setImmediate(() => m.deliver(structuredClone(copy)));
      }
      close(): void {
        members.delete(this.member);
      }
    }
    return HubChannel as unknown as typeof BroadcastChannel;
  }
}

/** Fresh modules, a fresh database factory and preferences; optionally a seeded database. */
export async function freshApp(
  opts: { prefs?: Record<string, string>; seed?: Seed; dbName?: string; hub?: PageHub; factory?: IDBFactory; storage?: Storage } = {},
) {
  vi.resetModules();
  (globalThis as { indexedDB: IDBFactory }).indexedDB = opts.factory ?? new IDBFactory();
  vi.stubGlobal('localStorage', opts.storage ?? memoryStorage(opts.prefs));
  vi.stubGlobal('BroadcastChannel', (opts.hub ?? new PageHub()).channelClass());
  if (opts.seed) await rawSeed(opts.dbName ?? 'tavlet', opts.seed);
  const db = await import('./database');
  db.installNoteDatabase(db.createNoteDatabase());
  const store = await import('./store');
  store.startNoteStore();
  const { state } = await import('../base/state');
  const bus = await import('../base/bus');
  const dialogs = await import('../base/dialogs');
  const { contribute } = await import('../base/points');
  return { db, store, state, bus, dialogs, contribute };
}

/** Lets pending IndexedDB work and promise chains finish. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((r) => setImmediate(r));
}

export const DAY = 86_400_000;

/** A stored note record as the app writes it, with `fields` over the defaults. */
export function noteRecord(id: string, fields: Record<string, unknown> = {}): Record<string, unknown> {
  return { ...newNote({ created: 1_000 }), id, ...fields };
}

/** Two pages of one profile: one database, one localStorage, one channel. */
export async function twoPages(seed: object[]) {
  const factory = new IDBFactory();
  const storage = memoryStorage();
  const hub = new PageHub();
  (globalThis as { indexedDB: IDBFactory }).indexedDB = factory;
  await rawSeed('tavlet', { notes: seed, collections: [{ id: 'inbox', name: 'Без теки', parentId: null, created: 1, updated: 1 }] });
  const open = async () => {
    const app = await freshApp({ factory, storage, hub });
    await app.db.loadAll();
    await settle();
    return app;
  };
  const a = await open();
  const b = await open();
  return { a, b, factory, storage, hub, open };
}
