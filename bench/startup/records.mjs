// Notes as the app saves them, for the browser benchmarks: about 2 KB of
// text each, with the text state (`ystate`) that every saved note carries.
import { createRequire } from 'node:module';
import { join } from 'node:path';

import { UI } from '../lib/browser.mjs';

const require = createRequire(join(UI, 'package.json'));
const Y = require('yjs');

const PARA = 'Нотатка для вимірювання швидкості запуску. Lorem ipsum dolor sit amet, consectetur adipiscing elit. ';

/**
 * A note as the app saves it: text plus the text state of how it was typed.
 * The state holds a first insertion and a few later sessions of typing (one
 * with a correction), like a note written over several days.
 */
export function makeNote(i, now) {
  const doc = new Y.Doc({ guid: 'bench' });
  const yt = doc.getText('t');
  doc.clientID = 1000 + (i % 7919);
  yt.insert(0, `# Нотатка ${i}\n\n`);
  let session = 0;
  while (yt.length < 1900) {
    doc.clientID = 100_000 + ((i * 31 + session) % 1_000_003);
    doc.transact(() => {
      yt.insert(yt.length, PARA + (session % 3 === 0 ? '\n\n' : ''));
      if (session % 4 === 1) yt.delete(yt.length - 12, 5);
    });
    session++;
  }
  const text = yt.toString();
  const ystate = Buffer.from(Y.encodeStateAsUpdate(doc)).toString('base64');
  doc.destroy();
  return {
    id: `bench-${String(i).padStart(6, '0')}`, title: '', text, ystate, created: now - i * 60_000, updated: now - i * 30_000,
    source: '', tags: i % 3 ? ['робота'] : ['дім', 'плани/2027'], collectionId: 'inbox', lang: '', pinned: i % 97 === 0,
    archived: false, deletedAt: null, meta: {},
  };
}

export async function seed(page, count) {
  const now = Date.now();
  let bytes = 0;
  for (let start = 0; start < count; start += 1000) {
    const batch = [];
    for (let i = start; i < Math.min(count, start + 1000); i++) batch.push(makeNote(i, now));
    bytes += batch.reduce((s, n) => s + JSON.stringify(n).length * 2, 0);
    await page.evaluate(async (notes) => {
      const db = await new Promise((ok, fail) => {
        const r = indexedDB.open('tavlet');
        r.onsuccess = () => ok(r.result);
        r.onerror = () => fail(r.error);
      });
      const tx = db.transaction(['notes'], 'readwrite');
      for (const n of notes) tx.objectStore('notes').put(n);
      await new Promise((ok, fail) => { tx.oncomplete = ok; tx.onerror = () => fail(tx.error); });
      db.close();
    }, batch);
  }
  return bytes;
}

