import { describe, expect, it } from 'vitest';
import {
  backupFileName,
  backupObject,
  cleanName,
  mediaFileName,
  mediaItemPath,
  mediaToCollect,
  readBackup,
  sniffExtension,
} from './format';

const b = (...xs: (number | string)[]) =>
  new Uint8Array(xs.flatMap((x) => (typeof x === 'string' ? [...x].map((c) => c.charCodeAt(0)) : [x])));
const JPEG = b(0xff, 0xd8, 0xff, 0xe0);
const PDF = b('%PDF-1.7');

describe('backup file names and object', () => {
  it('names the file by the UTC date and writes the fixed fields', () => {
    const at = Date.UTC(2026, 0, 31, 23, 30, 5, 7);
    expect(backupFileName('json', at)).toBe('tavlet-backup-2026-01-31.json');
    expect(backupFileName('zip', at)).toBe('tavlet-backup-2026-01-31.zip');
    const obj = backupObject([], [], at);
    expect(obj).toEqual({ app: 'tavlet', version: 1, exported: '2026-01-31T23:30:05.007Z', collections: [], notes: [] });
  });
});

describe('media file names', () => {
  it.each<[string, string, string, Uint8Array, string, string[], string]>([
    ['two photos with one alt text', 'aaaaaaaa11', 'image/jpeg', JPEG, 'photo', ['photo.jpg'], 'photo (2).jpg'],
    ['names differing in case collide', 'aaaaaaaa12', 'image/jpeg', JPEG, 'Photo', ['photo.jpg'], 'Photo (2).jpg'],
    ['an attached file keeps its dotted name', 'bbbbbbbb11', 'application/octet-stream', PDF, '📎 report.final.pdf', [], 'report.final.pdf'],
    ['an attached file without extension is sniffed', 'bbbbbbbb12', 'application/octet-stream', PDF, '📎 notes', [], 'notes.pdf'],
    ['a bare attached-file marker', 'bbbbbbbb13', 'application/octet-stream', b(1, 2), '📎', [], 'file.bin'],
    ['a voice recording', 'cccccccc99', 'audio/webm', b(0x1a, 0x45), '🎙 Голос 0:12', [], 'audio-cccccccc.webm'],
    ['a picture without alt', 'dddddddd77', 'image/png', b(0x89, 'PNG'), '', [], 'image-dddddddd.png'],
    ['an unknown type with PNG bytes', 'eeeeeeee55', 'application/x-what', b(0x89, 'PNG'), 'scan', [], 'scan.png'],
    ['an alt of only forbidden trailing dots', 'ffffffff00', 'image/gif', b('GIF89a'), '...', [], 'image-ffffffff.gif'],
    ['an attached name that is only an extension', 'gggggggg00', 'application/pdf', PDF, '📎 .pdf', [], 'file-gggggggg.pdf'],
  ])('%s', (_name, id, mime, bytes, alt, taken, expected) => {
    const used = new Set(taken);
    expect(mediaFileName(id, mime, bytes, alt, used)).toBe(expected);
    expect(used.has(expected.toLowerCase())).toBe(true);
  });

  it('counts on past (2) while names stay taken', () => {
    const used = new Set<string>();
    const names = [1, 2, 3].map((i) => mediaFileName('id00000' + i, 'image/jpeg', JPEG, 'photo', used));
    expect(names).toEqual(['photo.jpg', 'photo (2).jpg', 'photo (3).jpg']);
  });

  it('cleans names for every file system', () => {
    expect(cleanName(' a/b\\c:d*e?f"g<h>i|j\u0001k   l. . ')).toBe('a_b_c_d_e_f_g_h_i_j_k l');
    const long = cleanName('😀'.repeat(100));
    expect(Array.from(long)).toHaveLength(80);
    expect(long).toBe('😀'.repeat(80));
  });

  it.each<[string, Uint8Array, string]>([
    ['pdf', PDF, 'pdf'],
    ['png', b(0x89, 'PNG'), 'png'],
    ['jpeg', JPEG, 'jpg'],
    ['gif', b('GIF87a'), 'gif'],
    ['webp', b('RIFF', 0, 0, 0, 0, 'WEBP'), 'webp'],
    ['zip', b('PK', 3, 4), 'zip'],
    ['riff that is not webp', b('RIFF', 0, 0, 0, 0, 'WAVE'), 'bin'],
    ['nothing', b(), 'bin'],
  ])('sniffs %s', (_n, bytes, ext) => expect(sniffExtension(bytes)).toBe(ext));
});

describe('what a ZIP backup collects', () => {
  it('takes stored files and every referenced id once, and the last non-empty alt text', () => {
    const notes = [
      { text: '![first](tv:abc123) and ![](tv:zzz999) and [link](tv:lnk000)' },
      { text: '![second](tv:abc123 "t")\n![📎 a.pdf](tv:att111)' },
      { text: 'no media here' },
    ];
    const { ids, alts } = mediaToCollect(['stored1', 'abc123'], notes);
    expect(ids).toEqual(['stored1', 'abc123', 'zzz999', 'lnk000', 'att111']);
    expect(Object.fromEntries(alts)).toEqual({ abc123: 'second', att111: '📎 a.pdf' });
  });
});

describe('reading a backup', () => {
  it.each<[string, unknown]>([
    ['not an object', 'text'],
    ['an array', []],
    ['no collections', { notes: [] }],
    ['notes not a list', { notes: {}, collections: [] }],
  ])('refuses %s', (_n, value) => expect(() => readBackup(value)).toThrow('Це не резервна копія Quelvo Note'));

  it('refuses a record of the wrong shape as a whole, naming it', () => {
    expect(() => readBackup({ notes: [{ id: 'a', text: 5 }], collections: [] })).toThrow(/пошкоджена: note 1: field "text"/);
    expect(() => readBackup({ notes: [{ id: 'a', __proto__x: 1, ['__proto__']: { x: 1 } }], collections: [] })).toThrow(/пошкоджена/);
  });

  it('leaves out records without an id or a name, gives notes a meta and drops field times', () => {
    const r = readBackup({
      notes: [{ id: 'n1', text: 'x', fieldTimes: { title: 5 } }, { text: 'no id' }, { id: '', text: 'empty id' }],
      collections: [{ id: 'c1', name: 'A' }, { id: 'c2' }, { name: 'no id' }, { id: 'c3', name: '  ' }],
    });
    expect(r.notes).toEqual([{ id: 'n1', text: 'x', meta: {} }]);
    expect(r.collections).toEqual([{ id: 'c1', name: 'A' }]);
    expect(r.media).toEqual([]);
  });

  it.each<[string, unknown, ReturnType<typeof mediaItemPath>]>([
    ['a good item', { id: 'abc123', type: 'image/png', file: 'media/x.png' }, { id: 'abc123', type: 'image/png', file: 'media/x.png' }],
    ['without a path', { id: 'abc123', type: 'image/png' }, { id: 'abc123', type: 'image/png', file: 'media/abc123' }],
    ['a type that is no MIME type', { id: 'abc123', type: 'text/html; x=<script>', file: 'm' }, { id: 'abc123', type: 'application/octet-stream', file: 'm' }],
    ['a short id', { id: 'abc', file: 'media/x' }, null],
    ['an id with a slash', { id: '../../etc', file: 'media/x' }, null],
    ['no object', 7, null],
  ])('media item: %s', (_n, item, expected) => expect(mediaItemPath(item)).toEqual(expected));
});
