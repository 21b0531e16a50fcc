import type { Collection, Note } from '../base/lib/records';
import type { CopyKind } from './lib/keep';

// The automatic copies of every profile of this device, in a database of
// their own: a copy that cannot be written (a full disk, a broken database)
// touches nothing of the notes' database and never stands in a note's save.
// The database is opened on first use and stays open.

export const COPIES_DB = 'quelvo-backups';
const STORE = 'copies';

export interface CopyRecord {
  id: string;
  db: string;
  at: number;
  kind: CopyKind;
  count: number;
  notes: Note[];
  collections: Collection[];
}

/** What the list of copies shows, read from the indexes without loading the notes. */
export interface CopyHead {
  id: string;
  at: number;
  kind: CopyKind;
  count: number;
}

let opening: Promise<IDBDatabase> | null = null;

function openCopies(): Promise<IDBDatabase> {
  if (!opening) {
    const attempt = new Promise<IDBDatabase>((resolve, reject) => {
      let req: IDBOpenDBRequest;
      try {
        req = indexedDB.open(COPIES_DB, 1);
      } catch (err) {
        reject(err);
        return;
      }
      req.onupgradeneeded = () => {
        const os = req.result.createObjectStore(STORE, { keyPath: 'id' });
        // Key-only walks over these give each copy's kind and size without
        // reading thousands of notes per copy.
        os.createIndex('kind', 'kind');
        os.createIndex('count', 'count');
      };
      req.onsuccess = () => {
        const db = req.result;
        db.onversionchange = () => {
          db.close();
          opening = null;
        };
        resolve(db);
      };
      req.onerror = () => reject(req.error ?? new Error('the copies database could not be opened'));
      req.onblocked = () => reject(new Error('the copies database is held open by another page'));
    });
    opening = attempt;
    // A failed open is tried again on the next use.
    attempt.catch(() => {
      if (opening === attempt) opening = null;
    });
  }
  return opening;
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((ok, fail) => {
    tx.oncomplete = () => ok();
    tx.onerror = () => fail(tx.error ?? new Error('the copies database refused the write'));
    tx.onabort = () => fail(tx.error ?? new Error('the write of a copy was aborted'));
  });
}

function result<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((ok, fail) => {
    r.onsuccess = () => ok(r.result);
    r.onerror = () => fail(r.error);
  });
}

export function copyId(db: string, at: number): string {
  return `${db}:${at}`;
}

/** The time of a copy of `db` from its id, or null when the id belongs to another profile. */
function atOf(db: string, id: string): number | null {
  if (!id.startsWith(db + ':')) return null;
  const rest = id.slice(db.length + 1);
  return /^\d+$/.test(rest) ? Number(rest) : null;
}

export async function putCopy(rec: CopyRecord): Promise<void> {
  const db = await openCopies();
  const tx = db.transaction(STORE, 'readwrite');
  tx.objectStore(STORE).put(rec);
  await done(tx);
}

export async function getCopy(id: string): Promise<CopyRecord | undefined> {
  const db = await openCopies();
  return (await result(db.transaction(STORE, 'readonly').objectStore(STORE).get(id))) as CopyRecord | undefined;
}

async function keyWalk(index: IDBIndex, each: (key: IDBValidKey, id: string) => void): Promise<void> {
  await new Promise<void>((ok, fail) => {
    const req = index.openKeyCursor();
    req.onerror = () => fail(req.error);
    req.onsuccess = () => {
      const cur = req.result;
      if (!cur) return ok();
      each(cur.key, String(cur.primaryKey));
      cur.continue();
    };
  });
}

/** The copies of one profile, newest first. */
export async function copyHeads(dbName: string): Promise<CopyHead[]> {
  const db = await openCopies();
  const os = db.transaction(STORE, 'readonly').objectStore(STORE);
  const kinds = new Map<string, CopyKind>();
  const counts = new Map<string, number>();
  await Promise.all([
    keyWalk(os.index('kind'), (k, id) => void kinds.set(id, k as CopyKind)),
    keyWalk(os.index('count'), (k, id) => void counts.set(id, Number(k))),
  ]);
  const out: CopyHead[] = [];
  for (const [id, kind] of kinds) {
    const at = atOf(dbName, id);
    if (at !== null) out.push({ id, at, kind, count: counts.get(id) ?? 0 });
  }
  return out.sort((a, b) => b.at - a.at);
}

export async function deleteCopies(ids: readonly string[]): Promise<void> {
  if (!ids.length) return;
  const db = await openCopies();
  const tx = db.transaction(STORE, 'readwrite');
  const os = tx.objectStore(STORE);
  for (const id of ids) os.delete(id);
  await done(tx);
}
