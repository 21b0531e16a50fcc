import { describe, expect, it } from 'vitest';
import type { Note } from '../../base/lib/records';
import {
  CHECK_LABEL,
  ITER_MIN,
  importDataKey,
  makeKeybag,
  mergeEntryVersions,
  newEntryId,
  openBytes,
  openFile,
  openKeybag,
  openRecord,
  openSetting,
  parseKeybag,
  parseRecoveryKey,
  recoveryKey,
  RECOVERY_ALPHABET,
  sealFile,
  sealRecord,
  sealSetting,
  sealText,
  verifyKey,
} from './e2e';
import { buildDoc, encodeDoc } from './textstate';

const RAW = new Uint8Array(32).map((_, i) => (i * 37 + 11) & 255);
const key = () => importDataKey(RAW);

describe('the recovery key', () => {
  it('is 13 groups of 4 from its alphabet and reads back to the key', () => {
    const text = recoveryKey(RAW);
    expect(text).toMatch(/^([0-9A-Z]{4}-){12}[0-9A-Z]{4}$/);
    for (const ch of text.replace(/-/g, '')) expect(RECOVERY_ALPHABET).toContain(ch);
    expect(parseRecoveryKey(text)).toEqual(RAW);
  });

  it('takes the bits most significant first', () => {
    // 0xFF... begins with 11111 = Z; 32 zero bytes are all zeros
    expect(recoveryKey(new Uint8Array(32).fill(255)).slice(0, 4)).toBe('ZZZZ');
    expect(recoveryKey(new Uint8Array(32))).toBe(Array(13).fill('0000').join('-'));
    // the last character carries 1 bit of data and 4 zero bits of fill
    expect(recoveryKey(new Uint8Array(32).fill(255)).slice(-1)).toBe('G');
  });

  it('forgives how people type it', () => {
    const zeros = new Uint8Array(32);
    const ones = parseRecoveryKey('1'.repeat(52));
    const cases: [string, Uint8Array | null][] = [
      [recoveryKey(RAW).toLowerCase(), RAW],
      [' ' + recoveryKey(RAW).replace(/-/g, ' ') + ' ', RAW],
      [recoveryKey(RAW).replace(/-/g, ''), RAW],
      ['O'.repeat(52), zeros],
      ['o'.repeat(26) + '0'.repeat(26), zeros],
      ['I'.repeat(26) + 'l'.repeat(26), ones],
      ['0'.repeat(51), null],
      ['0'.repeat(53), null],
      ['U'.repeat(52), null],
      ['a passphrase that is long enough', null],
    ];
    for (const [input, want] of cases) expect(parseRecoveryKey(input), input).toEqual(want);
  });
});

describe('the key bag', () => {
  const good = { v: 1, salt: 'AAAAAAAAAAAAAAAAAAAAAA==', iter: 600_000, wrapped: 'x:y', check: 'x:y' };
  it('is refused when the server sends one that is not sound', () => {
    const cases: [unknown, boolean][] = [
      [good, true],
      [JSON.stringify(good), true],
      [{ ...good, iter: 99_999 }, false],
      [{ ...good, iter: 100_000 }, true],
      [{ ...good, iter: 10_000_000 }, true],
      [{ ...good, iter: 10_000_001 }, false],
      [{ ...good, iter: 1e9 }, false],
      [{ ...good, iter: '600000' }, false],
      [{ ...good, iter: 600_000.5 }, false],
      [{ ...good, v: 2 }, false],
      [{ ...good, salt: 'AAAA' }, false],
      [{ ...good, wrapped: 5 }, false],
      [null, false],
      ['nonsense', false],
    ];
    for (const [raw, ok] of cases) expect(parseKeybag(raw) !== null, JSON.stringify(raw)).toBe(ok);
  });

  it('opens with the passphrase in any Unicode composition, and only with it', async () => {
    const nfc = 'Ґанок і їжак café';
    const bag = await makeKeybag(nfc, RAW, ITER_MIN);
    expect(parseKeybag(JSON.parse(JSON.stringify(bag)))).toEqual(bag);
    expect(await openKeybag(nfc, bag)).toEqual(RAW);
    expect(nfc.normalize('NFD')).not.toBe(nfc);
    expect(await openKeybag(nfc.normalize('NFD'), bag)).toEqual(RAW);
    expect(await openKeybag('Ґанок і їжак cafe', bag)).toBeNull();
    expect(await verifyKey(RAW, bag)).not.toBeNull();
    expect(await verifyKey(new Uint8Array(32), bag)).toBeNull();
    expect(await verifyKey(RAW.slice(0, 16), bag)).toBeNull();
    const label = new TextDecoder().decode(await openBytes(await key(), bag.check));
    expect(label).toBe(CHECK_LABEL);
    expect(CHECK_LABEL).toMatch(/^[\x20-\x7e]{13}$/);
  });

  it('holds the data key so that the page cannot read it back', async () => {
    const k = await key();
    expect(k.extractable).toBe(false);
    await expect(globalThis.crypto.subtle.exportKey('raw', k)).rejects.toThrow();
  });
});

describe('envelopes', () => {
  it('open only as the record they were sealed for', async () => {
    const k = await key();
    const rec = { id: 'n1', title: 'Тиша', text: 'слово' };
    const env = await sealRecord(k, rec);
    expect(env.startsWith('tve1:')).toBe(true);
    expect(env).not.toContain('слово');
    expect(await openRecord(k, env, 'n1')).toEqual(rec);
    // moved to another record's place
    await expect(openRecord(k, env, 'n2')).rejects.toThrow('does not open');
    await expect(openRecord(k, env.slice(5), 'n1')).rejects.toThrow('not encrypted');
    await expect(openRecord(await importDataKey(new Uint8Array(32)), env, 'n1')).rejects.toThrow();
    // a record whose inner id differs from the one it was sealed under
    const forged = 'tve1:' + (await sealText(k, JSON.stringify({ id: 'n2' }), 'n1'));
    await expect(openRecord(k, forged, 'n1')).rejects.toThrow('id mismatch');
  });

  it('carry a file with its type, bound to the file id', async () => {
    const k = await key();
    const bytes = new Uint8Array([0, 1, 2, 250, 255]);
    const sealed = await sealFile(k, 'f1', 'image/png', bytes);
    expect(await openFile(k, 'f1', sealed)).toEqual({ mime: 'image/png', bytes });
    await expect(openFile(k, 'f2', sealed)).rejects.toThrow();
    const long = await openFile(k, 'f1', await sealFile(k, 'f1', 'x/' + 'й'.repeat(200), bytes));
    expect([...long.mime].length).toBe(100);
  });

  it('seal settings under their own names', async () => {
    const k = await key();
    const s = await sealSetting(k, 'settings.theme', 'dark');
    expect(await openSetting(k, 'settings.theme', s)).toBe('dark');
    await expect(openSetting(k, 'settings.font', s)).rejects.toThrow();
    await expect(openSetting(k, 'settings.theme', 'dark')).rejects.toThrow('not encrypted');
  });

  it('entry ids are 24 characters', () => {
    const a = newEntryId();
    expect(a).toMatch(/^[0-9a-f]{24}$/);
    expect(newEntryId()).not.toBe(a);
  });
});

describe('merging two entries of one note', () => {
  const base = (over: Partial<Note>): Note =>
    ({ id: 'n1', title: '', text: '', collectionId: 'inbox', tags: [], meta: {}, created: 1, updated: 10, ...over }) as Note;
  function edited(from: string, text: string, client: number): string {
    const doc = buildDoc(from, '');
    doc.clientID = client;
    const t = doc.getText('t');
    doc.transact(() => {
      t.delete(0, t.length);
      t.insert(0, text);
    });
    return encodeDoc(doc);
  }

  it('joins both edits character by character', () => {
    const start = encodeDoc(buildDoc(null, 'abc'));
    const a = base({ text: 'abc', ystate: start });
    const left = { ...a, text: 'Xabc', ystate: edited(start, 'Xabc', 101), updated: 20 };
    const right = { ...a, text: 'abcY', ystate: edited(start, 'abcY', 102), updated: 30 };
    const m = mergeEntryVersions(left, right);
    expect(m?.text).toContain('X');
    expect(m?.text).toContain('Y');
    expect(m?.updated).toBe(30);
    // what a already holds adds nothing
    expect(mergeEntryVersions(left, { ...a, updated: 5 })).toBeNull();
  });

  it('falls back to the later version without text states', () => {
    expect(mergeEntryVersions(base({ text: 'a', updated: 5 }), base({ text: 'b', updated: 6 }))?.text).toBe('b');
    expect(mergeEntryVersions(base({ text: 'a', updated: 6 }), base({ text: 'b', updated: 5 }))).toBeNull();
  });

  it('lets the day page with content win', () => {
    const empty = base({ id: 'diary-2026-01-01', created: 1, updated: 50 });
    const full = base({ id: 'diary-2026-01-01', created: 2, updated: 5, text: 'день' });
    const m = mergeEntryVersions(empty, full);
    expect(m?.text).toBe('день');
    expect(m?.updated).toBe(51);
  });
});
