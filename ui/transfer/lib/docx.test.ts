import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readDocx } from './docx-read';
import { writeDocx, type DocxPicture } from './docx';
import { readZip, readZipEntry } from './zip';

// Word documents are judged by LibreOffice (it must convert them), by
// python-docx (it must read back the structure) and by xmllint (every part
// well-formed). The reader is judged on documents LibreOffice wrote.

const dir = mkdtempSync(join(tmpdir(), 'quelvo-docx-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));
const dec = new TextDecoder();

/** Debian's python3-docx lives with the system interpreter, which may not be the first python3 on PATH. */
function pythonWithDocx(): string {
  for (const py of ['python3', '/usr/bin/python3']) {
    try {
      execFileSync(py, ['-c', 'import docx'], { stdio: 'ignore' });
      return py;
    } catch {
      // try the next one
    }
  }
  throw new Error('python3-docx is not installed (scripts/setup.sh installs it)');
}

function soffice(args: string[]): void {
  // A profile of its own, so a parallel LibreOffice never holds its lock.
  execFileSync('soffice', [`-env:UserInstallation=file://${join(dir, 'lo-profile')}`, '--headless', ...args], { stdio: 'pipe', timeout: 180_000 });
}

// A 2 × 1 PNG; the writer trusts the pixel size it is given.
const PNG = Uint8Array.from(
  atob('iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAEElEQVR4nGP4z8DAwMDAAAAKAAH+ZJWWAAAAAElFTkSuQmCC'),
  (c) => c.charCodeAt(0),
);
const pictures = new Map<string, DocxPicture>([
  ['wide', { data: PNG, ext: 'png', width: 1000, height: 500 }],
  ['small', { data: PNG, ext: 'png', width: 300, height: 200 }],
]);

const NOTE = [
  '# Заголовок один',
  '',
  '## Другий рівень',
  '',
  'Текст з **жирним**, *курсивом*, ~~закресленим~~ і `кодом`, посилання [сайт](https://example.com/шлях) і [[Інша нотатка]].',
  '',
  '- перший пункт',
  '  - вкладений пункт',
  '',
  '1. номер один',
  '2. номер два',
  '',
  '- [ ] відкрите завдання',
  '- [x] done',
  '    - [ ] глибше',
  '',
  '> цитата',
  '',
  '| Ім’я | Значення |',
  '| --- | --- |',
  '| а | б \\| в |',
  '| г |',
  '',
  '---',
  '',
  '![фото](tv:wide)',
  '',
  '![мале](tv:small) ![голос](tv:nope)',
  '',
  '```',
  '  код  **не жирний**',
  '```',
].join('\n');

let docPath = '';
beforeAll(() => {
  docPath = join(dir, 'note.docx');
  writeFileSync(docPath, writeDocx('Моя нотатка', NOTE, new Date(2026, 10, 27, 17, 7, 16), pictures));
});

describe('a Word file of a note', () => {
  it('reads back in python-docx with its headings, list indents, table cells, link target and pictures', () => {
    const script = `
import docx, json, sys
d = docx.Document(sys.argv[1])
def tw(v): return None if v is None else round(v / 635)
paras = [{'text': p.text, 'bold': [r.bold for r in p.runs], 'size': [r.font.size.pt if r.font.size else None for r in p.runs],
          'left': tw(p.paragraph_format.left_indent), 'first': tw(p.paragraph_format.first_line_indent)} for p in d.paragraphs]
table = [[c.text for c in row.cells] for row in d.tables[0].rows]
shapes = [[s.width, s.height] for s in d.inline_shapes]
print(json.dumps({'paras': paras, 'table': table, 'shapes': shapes}, ensure_ascii=False))`;
    const out = JSON.parse(execFileSync(pythonWithDocx(), ['-c', script, docPath]).toString()) as {
      paras: { text: string; bold: (boolean | null)[]; size: (number | null)[]; left: number | null; first: number | null }[];
      table: string[][];
      shapes: number[][];
    };
    const para = (text: string) => out.paras.find((p) => p.text === text)!;
    expect(para('Моя нотатка')).toMatchObject({ bold: [true], size: [20] });
    expect(para('Заголовок один')).toMatchObject({ bold: [true], size: [20] });
    expect(para('Другий рівень')).toMatchObject({ bold: [true], size: [16] });
    expect(out.paras.map((p) => p.text)).toContain('Текст з жирним, курсивом, закресленим і кодом, посилання сайт (https://example.com/шлях) і Інша нотатка.');
    expect(
      [
        ['•\tперший пункт', 720],
        ['•\tвкладений пункт', 1080],
        ['1.\tномер один', 720],
        ['☐\tвідкрите завдання', 720],
        ['☑\tdone', 720],
        ['☐\tглибше', 1440],
      ].map(([text]) => [text, para(text as string)?.left, para(text as string)?.first]),
    ).toEqual([
      ['•\tперший пункт', 720, -360],
      ['•\tвкладений пункт', 1080, -360],
      ['1.\tномер один', 720, -360],
      ['☐\tвідкрите завдання', 720, -360],
      ['☑\tdone', 720, -360],
      ['☐\tглибше', 1440, -360],
    ]);
    expect(para('цитата')).toMatchObject({ left: 720, first: null });
    expect(para('  код  **не жирний**')).toMatchObject({ bold: [null] });
    expect(out.table).toEqual([
      ['Ім’я', 'Значення'],
      ['а', 'б | в'],
      ['г', ''],
    ]);
    // 1000 px is scaled to the text width; 300 px stays as it is; an unknown id gives nothing
    expect(out.shapes).toEqual([
      [6120130, 3060065],
      [2857500, 1905000],
    ]);
  });

  it('is converted by LibreOffice, text intact', () => {
    soffice(['--convert-to', 'pdf', '--outdir', dir, docPath]);
    const text = execFileSync('pdftotext', [join(dir, 'note.pdf'), '-']).toString();
    for (const piece of ['Моя нотатка', 'Заголовок один', 'вкладений пункт', 'Значення', '**не жирний**']) expect(text).toContain(piece);
  }, 200_000);

  it('keeps every part well-formed when the note holds characters XML forbids', () => {
    const bytes = writeDocx('Назва\u0001 з \uD800 кінцем', 'Текст\u0001 з \uDC00 і \u000B та \uFFFF **жир\u0002ний**\tтаб\n\n| a\u0007 | b |\n| --- | --- |', 0);
    const parts = readZip(bytes).filter((e) => e.name.endsWith('.xml') || e.name.endsWith('.rels'));
    expect(parts.map((e) => e.name)).toEqual(['[Content_Types].xml', '_rels/.rels', 'word/document.xml']);
    for (const part of parts) {
      const path = join(dir, part.name.replace(/[^\w.]/g, '_'));
      writeFileSync(path, part.read());
      expect(() => execFileSync('xmllint', ['--noout', path], { stdio: 'pipe' })).not.toThrow();
    }
    const xml = dec.decode(readZipEntry(bytes, 'word/document.xml')!);
    expect(xml).toContain('Назва з  кінцем');
    expect(xml).toContain('<w:t xml:space="preserve">жирний</w:t>');
    expect(xml).not.toMatch(/[\u0001\u0002\u0007\u000B\uFFFF]/);
  });

  it('lists its parts in the package order, with the picture relationships only when there are pictures', () => {
    expect(readZip(readFileSync(docPath)).map((e) => e.name)).toEqual([
      '[Content_Types].xml',
      '_rels/.rels',
      'word/document.xml',
      'word/media/image1.png',
      'word/media/image2.png',
      'word/_rels/document.xml.rels',
    ]);
    expect(readZip(writeDocx('', 'x', 0)).map((e) => e.name)).toEqual(['[Content_Types].xml', '_rels/.rels', 'word/document.xml']);
  });
});

describe('reading a Word document', () => {
  it('reads headings, bold and italic and numbered paragraphs from a document LibreOffice wrote', () => {
    const html = join(dir, 'source.html');
    writeFileSync(
      html,
      '<html><body><h2>Розділ <b>два</b></h2><p>Звичайний <b>жирний</b> і <i>курсив</i> і <b><i>обидва</i></b></p><ol><li>один</li><li>два</li><li>три</li></ol><p>Кінець</p></body></html>',
    );
    soffice(['--convert-to', 'docx:MS Word 2007 XML', '--outdir', dir, html]);
    const md = readDocx(new Uint8Array(readFileSync(join(dir, 'source.docx'))), 'source.docx');
    expect(md).toBe('## Розділ два\n\nЗвичайний **жирний** і *курсив* і ***обидва***\n\n- один\n- два\n- три\n\nКінець');
  }, 200_000);

  it('reads its own documents back paragraph by paragraph', () => {
    const md = readDocx(writeDocx('Назва', 'Рядок з **жирним**\n\n- [x] done\n\n| a | b |\n| --- | --- |\n| c | d |', 0), 'own.docx');
    expect(md).toBe('**Назва**\n\nРядок з **жирним**\n\n☑\tdone\n\n**a**\n\n**b**\n\nc\n\nd');
  });

  it.each([
    ['a ZIP without a document part', () => readDocx(writeDocx('', '', 0).slice(0, 0), 'x.docx'), 'Файл не схожий на документ Word (.docx)'],
    ['no ZIP at all', () => readDocx(new TextEncoder().encode('hello, this is not a document'), 'x.docx'), 'Файл не схожий на документ Word (.docx)'],
  ])('refuses %s', (_, read, text) => {
    expect(read).toThrow(text);
  });

  it('names the file when the archive has no document part', async () => {
    const { writeZip } = await import('./zip');
    const bytes = writeZip([{ name: 'other.xml', data: new Uint8Array(1), date: 0 }]);
    expect(() => readDocx(bytes, 'Звіт.docx')).toThrow('«Звіт.docx» не схожий на документ Word (.docx)');
  });
});
