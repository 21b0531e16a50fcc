import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync, zipSync } from 'fflate';
import { afterAll, describe, expect, it } from 'vitest';
import { crc32, dosDateTime, MAX_ENTRIES, readZip, readZipEntry, writeZip, ZipWriter } from './zip';

// The archives are judged by the tools people open them with (Info-ZIP's
// unzip, 7-Zip) and read archives made by another writer (Python's zipfile).

const dir = mkdtempSync(join(tmpdir(), 'quelvo-zip-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));
const enc = new TextEncoder();
const dec = new TextDecoder();

function saved(name: string, bytes: Uint8Array): string {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

/** An archive written by Python's zipfile from a small script (entries, comment, methods). */
function pythonZip(name: string, script: string): Uint8Array {
  const path = join(dir, name);
  execFileSync('python3', ['-c', `import zipfile\nz = zipfile.ZipFile(${JSON.stringify(path)}, 'w')\n${script}\nz.close()`]);
  return new Uint8Array(readFileSync(path));
}

const sample = () => [
  { name: 'Нотатки/Перша.md', data: enc.encode('# Привіт\n'), date: new Date(2026, 10, 27, 17, 7, 16) },
  { name: 'assets/a1.webp', data: new Uint8Array(5000).map((_, i) => (i * 7) & 0xff), date: new Date(2026, 0, 2, 3, 4, 5) },
  { name: 'empty.txt', data: new Uint8Array(0), date: new Date(2026, 0, 1) },
];

describe('a written archive', () => {
  it('passes unzip -t and 7z t, and shows Cyrillic names as written', () => {
    const path = saved('sample.zip', writeZip(sample()));
    expect(execFileSync('unzip', ['-t', path]).toString()).toContain('No errors detected');
    expect(execFileSync('7z', ['t', path]).toString()).toContain('Everything is Ok');
    const names = execFileSync('7z', ['l', '-ba', '-slt', path]).toString().match(/^Path = .*$/gm);
    expect(names).toEqual(['Path = Нотатки/Перша.md', 'Path = assets/a1.webp', 'Path = empty.txt']);
  });

  it('reads back byte for byte, in order', () => {
    const entries = readZip(writeZip(sample()));
    expect(entries.map((e) => e.name)).toEqual(sample().map((e) => e.name));
    entries.forEach((e, i) => expect(e.read()).toEqual(sample()[i].data));
  });

  it('stores the same bytes fflate stores for the same entries, apart from the flags and times', () => {
    const ours = readZip(writeZip(sample()));
    const theirs = readZip(zipSync(Object.fromEntries(sample().map((e) => [e.name, [e.data, { level: 0 }]]))));
    expect(ours.map((e) => [e.name, e.read()])).toEqual(theirs.map((e) => [e.name, e.read()]));
  });

  it('grows past a small guess and encodes text in place, as Python\'s zipfile reads back', () => {
    const zip = new ZipWriter(16);
    const long = 'Дуже довгий рядок 🎉 '.repeat(2000);
    zip.addText('Тека/перша.md', 0, '---\ntitle: Перша\n---\n\n', long, 0x0a);
    zip.add('assets/a1.webp', 0, sample()[1].data);
    zip.addText('лише.txt', 0, 'a\ud800b');
    zip.addText('порожній.md', 0, '');
    const path = saved('grown.zip', zip.finish());
    const script =
      'import zipfile, sys, json\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n' +
      'print(json.dumps([[i.filename, z.read(i).decode("utf-8")] for i in z.infolist() if not i.filename.endswith(".webp")]))';
    expect(JSON.parse(execFileSync('python3', ['-c', script, path]).toString())).toEqual([
      ['Тека/перша.md', `---\ntitle: Перша\n---\n\n${long}\n`],
      ['лише.txt', 'a\ufffdb'],
      ['порожній.md', ''],
    ]);
    expect(readZip(new Uint8Array(readFileSync(path)))[1].read()).toEqual(sample()[1].data);
    expect(execFileSync('unzip', ['-t', path]).toString()).toContain('No errors detected');
  });

  it.each([
    ['2026-11-27 17:07:16', new Date(2026, 10, 27, 17, 7, 16), { time: (17 << 11) | (7 << 5) | 8, date: (46 << 9) | (11 << 5) | 27 }],
    ['1975-06-15 12:00:00 (counts as 1980)', new Date(1975, 5, 15, 12, 0, 0), { time: 12 << 11, date: (0 << 9) | (6 << 5) | 15 }],
  ])('dates %s in MS-DOS form', (_, when, fields) => {
    expect(dosDateTime(when)).toEqual(fields);
    const bytes = writeZip([{ name: 'a', data: new Uint8Array(1), date: when }]);
    const view = new DataView(bytes.buffer);
    expect([view.getUint16(10, true), view.getUint16(12, true)]).toEqual([fields.time, fields.date]);
  });

  it('computes the standard CRC-32', () => {
    expect(crc32(enc.encode('123456789'))).toBe(0xcbf43926);
    expect(crc32(new Uint8Array(0))).toBe(0);
  });

  it('refuses more entries than the format counts, rather than write a corrupt archive', () => {
    const one = new Uint8Array(0);
    const many = Array.from({ length: MAX_ENTRIES + 1 }, (_, i) => ({ name: `n${i}`, data: one, date: 0 }));
    expect(() => writeZip(many)).toThrow(/Забагато файлів/);
    expect(() => writeZip(many.slice(1))).not.toThrow();
  });

  it('refuses more than 4 GiB of data', () => {
    // Zero pages that are never touched cost no memory.
    const gig = new Uint8Array(1 << 30);
    const entries = Array.from({ length: 4 }, (_, i) => ({ name: `part${i}`, data: gig, date: 0 }));
    expect(() => writeZip(entries)).toThrow(/4 ГБ/);
  });
});

describe('reading archives from another writer', () => {
  it('inflates deflated entries, skips folders and finds the end past a long comment', () => {
    const bytes = pythonZip(
      'py.zip',
      `z.writestr('dir/', '')\nz.writestr(zipfile.ZipInfo('dir/a.txt'), 'абв' * 1000, compress_type=zipfile.ZIP_DEFLATED)\nz.writestr('b.bin', b'xyz')\nz.comment = b'c' * 65535`,
    );
    const entries = readZip(bytes);
    expect(entries.map((e) => e.name)).toEqual(['dir/a.txt', 'b.bin']);
    expect(dec.decode(entries[0].read())).toBe('абв'.repeat(1000));
    expect(dec.decode(readZipEntry(bytes, 'b.bin')!)).toBe('xyz');
    expect(readZipEntry(bytes, 'missing')).toBeNull();
  });

  it('fails on an unknown method only when that entry is read', () => {
    const bytes = pythonZip('bz.zip', `z.writestr('ok.txt', 'ok')\nz.writestr('b.txt', 'x' * 100, compress_type=zipfile.ZIP_BZIP2)`);
    const [ok, bz] = readZip(bytes);
    expect(dec.decode(ok.read())).toBe('ok');
    expect(() => bz.read()).toThrow('Непідтримуваний спосіб стиснення у файлі');
  });

  it.each([
    ['no archive at all', enc.encode('just some text that is long enough to search'), 'Файл не схожий на ZIP-архів'],
    ['an empty file', new Uint8Array(0), 'Файл не схожий на ZIP-архів'],
  ])('refuses %s', (_, bytes, text) => {
    expect(() => readZip(bytes)).toThrow(text);
    expect(() => readZipEntry(bytes, 'word/document.xml')).toThrow('Файл не схожий на документ Word (.docx)');
  });
});

describe('archives that must be refused', () => {
  it('refuses an entry whose bytes do not match its CRC', () => {
    const bytes = writeZip([{ name: 'a.txt', data: enc.encode('hello world'), date: 0 }]);
    bytes[30 + 'a.txt'.length] ^= 1;
    expect(() => execFileSync('unzip', ['-t', saved('bad.zip', bytes)], { stdio: 'pipe' })).toThrow();
    const [entry] = readZip(bytes);
    expect(() => entry.read()).toThrow('ZIP-архів пошкоджений: a.txt');
  });

  it('refuses a small archive that inflates past the limit, without inflating all of it', () => {
    const zeros = new Uint8Array(64 << 20);
    const bomb = handDeflated('bomb.txt', zeros);
    expect(bomb.length).toBeLessThan(200_000);
    expect(() => readZip(bomb, { maxTotal: 16 << 20 })).toThrow('Архів розпаковується у завеликий обсяг: bomb.txt');
  });

  it('refuses a deflated entry that grows past the size its header declares', () => {
    const liar = handDeflated('liar.txt', new Uint8Array(8 << 20), 1000);
    const [entry] = readZip(liar);
    expect(() => entry.read()).toThrow('ZIP-архів пошкоджений: liar.txt');
  });

  it('counts every entry against one limit', () => {
    const part = new Uint8Array(6 << 20);
    const bytes = writeZip([0, 1, 2].map((i) => ({ name: `p${i}`, data: part, date: 0 })));
    expect(() => readZip(bytes, { maxTotal: 13 << 20 })).toThrow('Архів розпаковується у завеликий обсяг: p2');
    expect(readZip(bytes, { maxTotal: 18 << 20 }).map((e) => e.read().length)).toEqual([6 << 20, 6 << 20, 6 << 20]);
  });

  it.each(['../evil.txt', 'a/../../evil.txt', '/etc/passwd', 'C:/evil.txt', 'c:evil', '..\\evil.txt'])('refuses the name %s', (name) => {
    const bytes = writeZip([{ name, data: enc.encode('x'), date: 0 }]);
    expect(() => readZip(bytes)).toThrow(`Архів містить небезпечну назву файлу: ${name}`);
  });

  it('refuses offsets that point past the end instead of reading beyond the bytes', () => {
    const bytes = writeZip([{ name: 'a.txt', data: enc.encode('hello'), date: 0 }]);
    const view = new DataView(bytes.buffer);
    const dirAt = view.getUint32(bytes.length - 6, true);
    view.setUint32(dirAt + 42, bytes.length + 100, true);
    expect(() => readZip(bytes)[0].read()).toThrow('ZIP-архів пошкоджений: a.txt');
  });
});

/** One deflated entry built by hand, optionally declaring a false uncompressed size. */
function handDeflated(name: string, data: Uint8Array, declared = data.length): Uint8Array {
  const packed = deflateSync(data, { level: 9 });
  const nameBytes = enc.encode(name);
  const crc = crc32(data);
  const local = new Uint8Array(30 + nameBytes.length);
  const lv = new DataView(local.buffer);
  lv.setUint32(0, 0x04034b50, true);
  lv.setUint16(4, 20, true);
  lv.setUint16(8, 8, true);
  lv.setUint32(14, crc, true);
  lv.setUint32(18, packed.length, true);
  lv.setUint32(22, declared, true);
  lv.setUint16(26, nameBytes.length, true);
  local.set(nameBytes, 30);
  const central = new Uint8Array(46 + nameBytes.length);
  const cv = new DataView(central.buffer);
  cv.setUint32(0, 0x02014b50, true);
  cv.setUint16(4, 20, true);
  cv.setUint16(6, 20, true);
  cv.setUint16(10, 8, true);
  cv.setUint32(16, crc, true);
  cv.setUint32(20, packed.length, true);
  cv.setUint32(24, declared, true);
  cv.setUint16(28, nameBytes.length, true);
  central.set(nameBytes, 46);
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, 1, true);
  ev.setUint16(10, 1, true);
  ev.setUint32(12, central.length, true);
  ev.setUint32(16, local.length + packed.length, true);
  const out = new Uint8Array(local.length + packed.length + central.length + end.length);
  out.set(local, 0);
  out.set(packed, local.length);
  out.set(central, local.length + packed.length);
  out.set(end, local.length + packed.length + central.length);
  return out;
}
