import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import type { Note } from '../../base/lib/records';
import { dateStamp, isoTime, mediaExtension, noteArchiveEntries, noteMarkdownFile, notesArchive, noteTextFile, pdfFileName, safeFileName, uniqueNamer, withoutVoiceAndFiles, type ArchiveParts } from './export';
import { dosDateTime, readZip } from './zip';

const dir = mkdtempSync(join(tmpdir(), 'quelvo-export-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));
const dec = new TextDecoder();

const T0 = Date.UTC(2026, 10, 27, 17, 7, 16, 755);
function note(over: Partial<Note>): Note {
  return {
    id: over.id ?? Math.random().toString(36).slice(2),
    title: '',
    text: '',
    created: T0,
    updated: T0 + 1000,
    source: '',
    tags: [],
    collectionId: 'inbox',
    lang: '',
    pinned: false,
    archived: false,
    deletedAt: null,
    meta: {},
    ...over,
  };
}

describe('file names', () => {
  it.each([
    ['a/b\\c:d*e?f"g<h>i|j', 'a_b_c_d_e_f_g_h_i_j'],
    ['  many   blanks\there  ', 'many blanks_here'],
    ['trailing dots...  . ', 'trailing dots'],
    ['', 'Без назви'],
    ['...', 'Без назви'],
    ['я'.repeat(100), 'я'.repeat(80)],
    ['😀'.repeat(81), '😀'.repeat(80)],
    ['.hidden', '.hidden'],
    [' lead and\u00a0no-break\ufeff', 'lead and no-break'],
    ['Звіт 2026', 'Звіт 2026'],
  ])('%j is saved as %j', (text, name) => {
    expect(safeFileName(text, 'Без назви')).toBe(name);
  });

  it('gives each name once, skipping numbers that real titles already hold', () => {
    const name = uniqueNamer();
    const stems = ['Alike', 'Alike (3)', 'alike', 'ALIKE', 'Alike (2)', 'İstanbul', 'i̇stanbul', 'ΟΔΟΣ', 'οδος', 'ΟΔΟΣ (2)', 'οδος (3)', 'ΟΔΟΣ'];
    expect(stems.map((stem) => name(stem, 'md'))).toEqual([
      'Alike.md', 'Alike (3).md', 'alike (2).md', 'ALIKE (4).md', 'Alike (2) (2).md', 'İstanbul.md', 'i̇stanbul (2).md',
      'ΟΔΟΣ.md', 'οδος (2).md', 'ΟΔΟΣ (2) (2).md', 'οδος (3).md', 'ΟΔΟΣ (4).md',
    ]);
    expect([name('Alike', 'txt'), name('alike', 'TXT')]).toEqual(['Alike.txt', 'alike (2).TXT']);
  });

  it('writes times exactly as toISOString does, the date part cached across days', () => {
    const times = [
      0, 1, 999, 86_399_999, 86_400_000, Date.UTC(2024, 1, 29, 23, 59, 59, 999), Date.UTC(2024, 2, 1), 1_764_263_236_755,
      Date.UTC(2024, 1, 29, 0, 0, 0, 7), Date.UTC(9999, 11, 31, 23, 59, 59, 999), -1, -86_400_001, 1.5, Date.UTC(1969, 11, 31, 12),
    ];
    for (const t of times) expect(isoTime(t), String(t)).toBe(new Date(t).toISOString());
  });

  it('stamps the UTC date', () => {
    expect(dateStamp(Date.UTC(2026, 0, 5, 23, 59))).toBe('2026-01-05');
  });

  it.each([
    ['Звіт: план/факт', 'Звіт  план факт.pdf'],
    ['a?*|b', 'a b.pdf'],
    ['***', 'note.pdf'],
  ])('names the PDF of %j %j', (title, name) => {
    expect(pdfFileName(title)).toBe(name);
  });

  it.each([
    ['📎 Звіт.PDF', 'application/pdf', 'pdf'],
    ['📎 README', 'text/plain', 'bin'],
    ['🎙 1:07', 'audio/webm;codecs=opus', 'webm'],
    ['фото', 'image/webp', 'webp'],
    ['фото', 'image/heic', 'img'],
  ])('gives %j of type %s the extension %s', (alt, type, ext) => {
    expect(mediaExtension(alt, type)).toBe(ext);
  });
});

describe('the files of one note', () => {
  it('writes only created and updated into the front matter of a bare note', () => {
    expect(noteMarkdownFile(note({ text: 'x' }))).toBe('---\ncreated: 2026-11-27T17:07:16.755Z\nupdated: 2026-11-27T17:07:17.755Z\n---\n\nx\n');
  });

  it('writes every field that is set, on one line each', () => {
    const md = noteMarkdownFile(note({ title: ' Два\nрядки ', tags: ['a', 'b/c'], source: 'https://x\ny', lang: 'uk', text: '# T' }));
    expect(md.split('\n').slice(0, 6)).toEqual(['---', 'title: Два рядки', 'tags: [a, b/c]', 'source: https://x y', 'lang: uk', 'created: 2026-11-27T17:07:16.755Z']);
  });

  it('writes a text file of the title and the plain text', () => {
    expect(noteTextFile(note({ title: 'План', text: '- [x] **done**' }))).toBe('План\n\n☑ done\n');
    expect(noteTextFile(note({ text: '# Тема' }))).toBe('Тема\n');
  });

  it('leaves voice recordings and attached files out of Word and PDF', () => {
    expect(withoutVoiceAndFiles('a ![🎙 1:07](tv:v1) b ![📎 f.pdf](tv:f1 "t") c ![фото](tv:p1)')).toBe('a  b  c ![фото](tv:p1)');
  });

  it('packs a note with pictures as a folder with its assets, and a missing file as (missing)', async () => {
    const n = note({ title: 'Фото', text: '![a](tv:p1)\n\n![b](tv:gone)\n\n![c](tv:p1)' });
    const entries = await noteArchiveEntries(n, 'Нотатка', 'Без назви', async (id) => (id === 'p1' ? { bytes: new Uint8Array([1]), type: 'image/webp' } : null), T0);
    expect(entries!.map((e) => e.name)).toEqual(['Нотатка/Фото.md', 'Нотатка/assets/p1.webp']);
    expect(dec.decode(entries![0].data)).toContain('![a](assets/p1.webp)\n\n![b](missing)\n\n![c](assets/p1.webp)\n');
    expect(await noteArchiveEntries(note({ text: 'no media' }), 'Нотатка', 'Без назви', async () => null, T0)).toBeNull();
  });
});

describe('an archive of many notes', () => {
  const folders: Record<string, string[]> = { inbox: ['Вхідні'], deep: ['Робота', 'Проєкти/2026'], top: ['Робота'], none: [] };
  const parts = (notes: Note[], format: ArchiveParts['format'] = 'md'): ArchiveParts => ({
    format,
    notes,
    folderNames: (n) => folders[n.collectionId] ?? [],
    noFolder: 'Без теки',
    untitled: 'Без назви',
    loadMedia: async (id) => (id === 'gone' ? null : { bytes: new TextEncoder().encode('bytes of ' + id), type: 'image/webp' }),
    wordFile: async (n) => new TextEncoder().encode('docx of ' + n.title),
    now: T0,
  });
  const archive = async (notes: Note[], format: ArchiveParts['format'] = 'md') => readZip(await notesArchive(parts(notes, format)));

  it('names alike notes apart, ignoring case, and files them under their folder path', async () => {
    const bytes = await notesArchive(
      parts([
        note({ title: 'Alike', collectionId: 'top' }),
        note({ title: 'Alike', collectionId: 'top' }),
        note({ title: 'alike', collectionId: 'top' }),
        note({ title: 'Alike', collectionId: 'deep' }),
        note({ text: '# Plan\n\nbody', collectionId: 'none' }),
        note({ title: 'a/b', collectionId: 'inbox' }),
      ]),
    );
    expect(readZip(bytes).map((e) => e.name)).toEqual([
      'Робота/Alike.md',
      'Робота/Alike (2).md',
      'Робота/alike (3).md',
      'Робота/Проєкти_2026/Alike.md',
      'Без теки/Plan.md',
      'Вхідні/a_b.md',
    ]);
    // the first entry's local header carries the note's own time
    const view = new DataView(bytes.buffer, bytes.byteOffset);
    const { time, date } = dosDateTime(T0 + 1000);
    expect([view.getUint16(10, true), view.getUint16(12, true)]).toEqual([time, date]);
  });

  it('puts each picture once at the top and points two-level notes at ../../assets', async () => {
    const entries = await archive(
      [
        note({ title: 'one', text: '![x](tv:ID)', collectionId: 'deep' }),
        note({ title: 'two', text: '![y](tv:ID) ![z](tv:gone)', collectionId: 'top' }),
        note({ title: 'three', text: '![x](tv:ID)', collectionId: 'none' }),
      ],
    );
    expect(entries.map((e) => e.name)).toEqual(['Робота/Проєкти_2026/one.md', 'Робота/two.md', 'Без теки/three.md', 'assets/ID.webp']);
    const text = (i: number) => dec.decode(entries[i].read()).split('---\n\n')[1];
    expect([text(0), text(1), text(2)]).toEqual(['![x](../../assets/ID.webp)\n', '![y](../assets/ID.webp) ![z](missing)\n', '![x](../assets/ID.webp)\n']);
  });

  it.each([
    ['txt', 'Робота/T.txt', 'T\n\nbold\n'],
    ['docx', 'Робота/T.docx', 'docx of T'],
  ] as const)('holds %s files without assets', async (format, name, content) => {
    const entries = await archive([note({ title: 'T', text: '**bold** ![p](tv:ID)', collectionId: 'top' })], format);
    expect(entries.map((e) => [e.name, dec.decode(e.read())])).toEqual([[name, content]]);
  });

  it('fails with no notes at all', async () => {
    await expect(notesArchive(parts([]))).rejects.toThrow('Немає нотаток для експорту');
  });

  it('gives an archive that unzip and 7-Zip pass, with the layout the notes reference', async () => {
    const bytes = await notesArchive(
      parts([
        note({ title: 'Перша', text: '![x](tv:ID)', collectionId: 'deep' }),
        note({ title: 'Друга', text: '![x](tv:ID)\n![y](tv:P2)', collectionId: 'top' }),
      ]),
    );
    const path = join(dir, 'all.zip');
    writeFileSync(path, bytes);
    expect(execFileSync('unzip', ['-t', path]).toString()).toContain('No errors detected');
    expect(execFileSync('7z', ['t', path]).toString()).toContain('Everything is Ok');
    // every relative reference resolves to an entry of the archive
    const names = new Set(readZip(bytes).map((e) => e.name));
    for (const e of readZip(bytes).filter((x) => x.name.endsWith('.md'))) {
      for (const m of dec.decode(e.read()).matchAll(/\]\(([^)]+)\)/g)) {
        const resolved = new URL(m[1], 'file:///' + e.name).pathname.slice(1);
        expect(names.has(decodeURIComponent(resolved))).toBe(true);
      }
    }
  });
});
