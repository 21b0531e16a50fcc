import { Inflate } from 'fflate';
import { TransferError } from './errors';
import { utf8Length } from '../../sync/lib/keepalive';

// ZIP archives, written and read whole in memory. The writer stores entries
// uncompressed (exported notes and pictures gain little from deflating, and
// storing keeps a 10,000-note export a single copy of the bytes); the reader
// takes stored and deflated entries. There is no ZIP64, so the writer refuses
// what would not fit the 16- and 32-bit fields rather than wrap them into a
// corrupt archive.

export const ZIP_MIME = 'application/zip';

/** An entry to write: `/` separates folders; `date` is a local time (ms or Date). */
export interface ZipInput {
  name: string;
  data: Uint8Array;
  date: number | Date;
}

export interface ZipEntry {
  name: string;
  /** The uncompressed size the archive declares. */
  size: number;
  /** The entry's bytes, inflated and checked against the stored CRC. */
  read(): Uint8Array;
}

export interface ReadLimits {
  /** Most bytes all entries of one archive may inflate to, together. */
  maxTotal?: number;
}

export const MAX_ENTRIES = 0xffff;
const MAX_32 = 0xffffffff;
/** What one archive may unpack to: well above any real notes archive, well below what exhausts a page. */
export const DEFAULT_MAX_TOTAL = 1024 * 1024 * 1024;

// ---------------------------------------------------------------------------
// CRC-32 (ITU-T V.42), slice-by-8: this is most of the writer's time.

const CRC_TABLES = (() => {
  const t = new Int32Array(256 * 8);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  for (let n = 0; n < 256; n++) {
    let c = t[n];
    for (let k = 1; k < 8; k++) {
      c = t[c & 0xff] ^ (c >>> 8);
      t[k * 256 + n] = c;
    }
  }
  return t;
})();

export function crc32(data: Uint8Array, start = 0xffffffff): number {
  const t = CRC_TABLES;
  let c = start | 0;
  let i = 0;
  const n8 = data.length - (data.length % 8);
  for (; i < n8; i += 8) {
    const a = (data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (data[i + 3] << 24)) ^ c;
    const b = data[i + 4] | (data[i + 5] << 8) | (data[i + 6] << 16) | (data[i + 7] << 24);
    c =
      t[1792 + (a & 0xff)] ^
      t[1536 + ((a >>> 8) & 0xff)] ^
      t[1280 + ((a >>> 16) & 0xff)] ^
      t[1024 + (a >>> 24)] ^
      t[768 + (b & 0xff)] ^
      t[512 + ((b >>> 8) & 0xff)] ^
      t[256 + ((b >>> 16) & 0xff)] ^
      t[b >>> 24];
  }
  for (; i < data.length; i++) c = t[(c ^ data[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

// ---------------------------------------------------------------------------
// Writing

/** MS-DOS time and date fields of a local time; years before 1980 count as 1980. */
export function dosDateTime(when: number | Date): { time: number; date: number } {
  const d = when instanceof Date ? when : new Date(when);
  const year = Math.max(1980, d.getFullYear());
  return {
    time: (d.getHours() << 11) | (d.getMinutes() << 5) | (d.getSeconds() >> 1),
    date: ((Math.min(year, 2107) - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate(),
  };
}

const UTF8_FLAG = 0x0800;
const utf8 = new TextEncoder();
const TOO_MANY = 'Забагато файлів для одного ZIP-архіву: {n} (найбільше {max})';
const TOO_LARGE = 'Архів завеликий: ZIP без розширень вміщує до 4 ГБ';

/**
 * An archive written entry by entry into one buffer. A file's text is encoded
 * straight into its place in the archive, so an export of ten thousand notes
 * never holds their bytes twice. The central directory is made at the end
 * from the local headers, which carry every field it repeats.
 */
export class ZipWriter {
  private out: Uint8Array;
  private view: DataView;
  private at = 0;
  private readonly starts: number[] = [];

  /** `capacity`: the archive's expected size; the buffer grows past it when needed. */
  constructor(capacity = 64 << 10) {
    this.out = new Uint8Array(Math.max(22, capacity));
    this.view = new DataView(this.out.buffer);
  }

  /** A file of bytes. */
  add(name: string, date: number | Date, data: Uint8Array): void {
    const start = this.begin(name, date, data.length);
    this.out.set(data, this.at);
    this.at += data.length;
    this.end(start);
  }

  /** A text file: the parts in UTF-8 one after another, then `tail` (an ASCII byte) when given. */
  addText(name: string, date: number | Date, first: string, second = '', tail = -1): void {
    // A UTF-16 code unit never takes more than three bytes.
    const start = this.begin(name, date, (first.length + second.length) * 3 + 1);
    this.at += utf8.encodeInto(first, this.out.subarray(this.at)).written;
    if (second) this.at += utf8.encodeInto(second, this.out.subarray(this.at)).written;
    if (tail >= 0) this.out[this.at++] = tail;
    this.end(start);
  }

  /** The archive; the writer is spent. */
  finish(): Uint8Array {
    const dirStart = this.at;
    let dirSize = 0;
    for (const start of this.starts) dirSize += 46 + this.view.getUint16(start + 26, true);
    this.reserve(dirSize + 22);
    const { out, view } = this;
    let at = dirStart;
    for (const start of this.starts) {
      const nameLen = view.getUint16(start + 26, true);
      view.setUint32(at, 0x02014b50, true);
      view.setUint16(at + 4, 20, true);
      // version needed, flags, method, time, date, CRC, sizes and name length as in the local header
      out.copyWithin(at + 6, start + 4, start + 28);
      out.fill(0, at + 30, at + 42);
      view.setUint32(at + 42, start, true);
      out.copyWithin(at + 46, start + 30, start + 30 + nameLen);
      at += 46 + nameLen;
    }
    out.fill(0, at, at + 22);
    view.setUint32(at, 0x06054b50, true);
    view.setUint16(at + 8, this.starts.length, true);
    view.setUint16(at + 10, this.starts.length, true);
    view.setUint32(at + 12, at - dirStart, true);
    view.setUint32(at + 16, dirStart, true);
    at += 22;
    return at === out.length ? out : out.subarray(0, at);
  }

  /** Room for `n` more bytes; refuses what would pass the format's 32-bit sizes. */
  private reserve(n: number): void {
    const need = this.at + n;
    if (need <= this.out.length) return;
    if (need > MAX_32) throw new TransferError(TOO_LARGE);
    const next = new Uint8Array(Math.min(MAX_32, Math.max(need, this.out.length * 2)));
    next.set(this.out.subarray(0, this.at));
    this.out = next;
    this.view = new DataView(next.buffer);
  }

  /** Writes the local header and name; `most` is the most bytes the data may take. Returns the header's offset. */
  private begin(name: string, date: number | Date, most: number): number {
    if (this.starts.length >= MAX_ENTRIES) throw new TransferError(TOO_MANY, { n: this.starts.length + 1, max: MAX_ENTRIES });
    this.reserve(30 + name.length * 3 + most);
    const start = this.at;
    const nameLen = utf8.encodeInto(name, this.out.subarray(start + 30)).written;
    if (nameLen > 0xffff) throw new TransferError('Задовга назва файлу в архіві: {name}', { name: name.slice(0, 80) });
    const { time, date: day } = dosDateTime(date);
    const view = this.view;
    view.setUint32(start, 0x04034b50, true);
    view.setUint16(start + 4, 20, true);
    view.setUint16(start + 6, UTF8_FLAG, true);
    view.setUint16(start + 8, 0, true);
    view.setUint16(start + 10, time, true);
    view.setUint16(start + 12, day, true);
    view.setUint16(start + 26, nameLen, true);
    view.setUint16(start + 28, 0, true);
    this.at = start + 30 + nameLen;
    return start;
  }

  /** Fills in the CRC and sizes of the entry whose data ends here. */
  private end(start: number): void {
    const from = start + 30 + this.view.getUint16(start + 26, true);
    const size = this.at - from;
    this.view.setUint32(start + 14, crc32(this.out.subarray(from, this.at)), true);
    this.view.setUint32(start + 18, size, true);
    this.view.setUint32(start + 22, size, true);
    this.starts.push(start);
  }
}

/** An archive of the entries, in their order, stored. */
export function writeZip(entries: readonly ZipInput[]): Uint8Array {
  if (entries.length > MAX_ENTRIES) throw new TransferError(TOO_MANY, { n: entries.length, max: MAX_ENTRIES });
  // The exact size up front: one allocation, and nothing written when it cannot fit.
  let size = 22;
  for (const e of entries) size += 76 + 2 * utf8Length(e.name) + e.data.length;
  if (size > MAX_32) throw new TransferError(TOO_LARGE);
  const zip = new ZipWriter(size);
  for (const e of entries) zip.add(e.name, e.date, e.data);
  return zip.finish();
}

// ---------------------------------------------------------------------------
// Reading

const NOT_ZIP = 'Файл не схожий на ZIP-архів';
const DAMAGED = 'ZIP-архів пошкоджений: {name}';
const TOO_BIG = 'Архів розпаковується у завеликий обсяг: {name}';

/** Names that could leave the folder an archive is unpacked into. */
export function unsafeEntryName(name: string): boolean {
  if (name.includes('\0')) return true;
  const n = name.replace(/\\/g, '/');
  if (n.startsWith('/') || /^[A-Za-z]:/.test(n)) return true;
  return n.split('/').some((seg) => seg === '..');
}

interface RawEntry {
  name: string;
  method: number;
  crc: number;
  compressed: number;
  size: number;
  localOffset: number;
}

function findEnd(bytes: Uint8Array): number {
  const last = bytes.length - 22;
  const lowest = Math.max(0, last - 0xffff);
  for (let i = last; i >= lowest; i--) {
    if (bytes[i] === 0x50 && bytes[i + 1] === 0x4b && bytes[i + 2] === 5 && bytes[i + 3] === 6) return i;
  }
  return -1;
}

function listRaw(bytes: Uint8Array, notZip: string): RawEntry[] {
  if (bytes.length < 22) throw new TransferError(notZip);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = findEnd(bytes);
  if (end < 0) throw new TransferError(notZip);
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const names = new TextDecoder('utf-8');
  const out: RawEntry[] = [];
  for (let i = 0; i < count; i++) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50) break;
    const nameLen = view.getUint16(at + 28, true);
    const skip = 46 + nameLen + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    if (at + skip > bytes.length) throw new TransferError(notZip);
    out.push({
      name: names.decode(bytes.subarray(at + 46, at + 46 + nameLen)),
      method: view.getUint16(at + 10, true),
      crc: view.getUint32(at + 16, true),
      compressed: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      localOffset: view.getUint32(at + 42, true),
    });
    at += skip;
  }
  return out;
}

function entryData(bytes: Uint8Array, e: RawEntry): Uint8Array {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const h = e.localOffset;
  if (h + 30 > bytes.length || view.getUint32(h, true) !== 0x04034b50) throw new TransferError(DAMAGED, { name: e.name });
  const start = h + 30 + view.getUint16(h + 26, true) + view.getUint16(h + 28, true);
  if (start + e.compressed > bytes.length) throw new TransferError(DAMAGED, { name: e.name });
  return bytes.subarray(start, start + e.compressed);
}

/**
 * Inflates a raw DEFLATE stream, stopping at the first slice that takes it
 * past `max` bytes, so a tiny stream that unpacks to gigabytes is never made.
 */
function inflateCapped(data: Uint8Array, max: number, over: (total: number) => never): Uint8Array {
  const chunks: Uint8Array[] = [];
  let total = 0;
  const inflater = new Inflate((chunk) => {
    total += chunk.length;
    if (total > max) over(total);
    chunks.push(chunk);
  });
  const SLICE = 64 * 1024;
  if (data.length === 0) inflater.push(data, true);
  for (let i = 0; i < data.length; i += SLICE) inflater.push(data.subarray(i, i + SLICE), i + SLICE >= data.length);
  if (chunks.length === 1) return chunks[0];
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

function readRaw(bytes: Uint8Array, e: RawEntry, budget: { left: number }): Uint8Array {
  const data = entryData(bytes, e);
  const damaged = () => new TransferError(DAMAGED, { name: e.name });
  const tooBig = () => new TransferError(TOO_BIG, { name: e.name });
  let out: Uint8Array;
  if (e.method === 0) {
    if (data.length > budget.left) throw tooBig();
    out = data.slice();
  } else if (e.method === 8) {
    // An entry may not grow past its declared size either: a header that
    // lies about it is as damaged as a bad checksum.
    try {
      out = inflateCapped(data, Math.min(budget.left, e.size), (total) => {
        throw total > budget.left ? tooBig() : damaged();
      });
    } catch (err) {
      throw err instanceof TransferError ? err : damaged();
    }
  } else {
    throw new TransferError('Непідтримуваний спосіб стиснення у файлі');
  }
  if (out.length !== e.size || crc32(out) !== e.crc) throw damaged();
  budget.left -= out.length;
  return out;
}

/**
 * Lists an archive's files (folders left out). Refuses an archive whose names
 * could point outside the folder it is unpacked into, or whose declared sizes
 * together pass the limit; each `read` checks the CRC and the running total.
 */
export function readZip(bytes: Uint8Array, limits: ReadLimits = {}): ZipEntry[] {
  const maxTotal = limits.maxTotal ?? DEFAULT_MAX_TOTAL;
  const raw = listRaw(bytes, NOT_ZIP).filter((e) => !e.name.endsWith('/'));
  let declared = 0;
  for (const e of raw) {
    if (unsafeEntryName(e.name)) throw new TransferError('Архів містить небезпечну назву файлу: {name}', { name: e.name });
    declared += e.size;
    if (declared > maxTotal) throw new TransferError(TOO_BIG, { name: e.name });
  }
  const budget = { left: maxTotal };
  return raw.map((e) => ({ name: e.name, size: e.size, read: () => readRaw(bytes, e, budget) }));
}

/** The bytes of the first entry named exactly `name`, or null; for documents that are ZIP packages (DOCX). */
export function readZipEntry(bytes: Uint8Array, name: string, limits: ReadLimits = {}): Uint8Array | null {
  const raw = listRaw(bytes, 'Файл не схожий на документ Word (.docx)');
  const e = raw.find((x) => x.name === name);
  if (!e) return null;
  return readRaw(bytes, e, { left: limits.maxTotal ?? DEFAULT_MAX_TOTAL });
}
