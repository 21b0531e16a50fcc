import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { afterAll, describe, expect, it } from 'vitest';
import { renderNoteHtml } from '../../format';
import { EMOJI_FONT, pdfDefinition, textRuns } from './pdf';

// The PDF of a note, laid out by the same engine and the same bundled Roboto
// the page uses, judged by poppler's tools.

const require = createRequire(import.meta.url);
const UI = fileURLToPath(new URL('../../', import.meta.url));
const dir = mkdtempSync(join(tmpdir(), 'quelvo-pdf-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const JPEG_1PX =
  'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AKp//2Q==';

const NOTE = [
  '# Київ і Львів',
  '',
  'Свято 🎉 і 🇺🇦',
  '',
  'Абзац з **жирним**, *курсивом*, ~~закресленим~~, `кодом` і [посиланням](https://example.com).',
  '',
  '- пункт',
  '  - вкладений',
  '',
  '- [ ] відкрите',
  '- [x] зроблене',
  '',
  '> цитата',
  '',
  '```',
  '  відступ лишається',
  '```',
  '',
  '---',
  '',
  '| Місто | Люди |',
  '| --- | --- |',
  '| Ужгород | 115 |',
  '',
  '![фото](data:image/jpeg;base64,AAAA)',
].join('\n');

async function pdfOf(title: string, text: string): Promise<string> {
  const { window } = new JSDOM('<!doctype html><body></body>');
  const body = window.document.createElement('div');
  body.innerHTML = renderNoteHtml(text);
  const def = pdfDefinition(title, body, new Map([['data:image/jpeg;base64,AAAA', { url: JPEG_1PX, width: 800, height: 600 }]]));
  const pdfmake = require('pdfmake');
  pdfmake.addFonts(require('pdfmake/fonts/Roboto'));
  const emoji = join(UI, 'node_modules/@fontsource/noto-emoji/files/noto-emoji-emoji-400-normal.woff');
  pdfmake.addFonts({ [EMOJI_FONT]: { normal: emoji, bold: emoji, italics: emoji, bolditalics: emoji } });
  const buffer: Buffer = await pdfmake.createPdf(def).getBuffer();
  const path = join(dir, 'note.pdf');
  writeFileSync(path, buffer);
  return path;
}

describe('the PDF of a note', () => {
  it('passes pdfinfo, embeds Roboto and keeps the Cyrillic text', async () => {
    const path = await pdfOf('Нотатка про міста', NOTE);
    const info = execFileSync('pdfinfo', [path]).toString();
    expect(info).toMatch(/Title:\s+Нотатка про міста/);
    expect(info).toMatch(/Page size:\s+595\.28 x 841\.89 pts \(A4\)/);
    const fonts = execFileSync('pdffonts', [path]).toString().split('\n').slice(2).filter(Boolean);
    expect(fonts.length).toBeGreaterThan(0);
    for (const line of fonts) {
      expect(line).toMatch(/Roboto|NotoEmoji/);
      expect(line.split(/\s+/).slice(-5, -3)).toEqual(['yes', 'yes']);
    }
    expect(new Set(fonts.map((l) => l.match(/Roboto-\w+|NotoEmoji/)?.[0]))).toEqual(new Set(['Roboto-Medium', 'Roboto-Regular', 'Roboto-Italic', 'NotoEmoji']));
    const text = execFileSync('pdftotext', ['-layout', path, '-']).toString();
    for (const piece of ['Свято 🎉 і 🇺🇦', 'Нотатка про міста', 'Київ і Львів', 'Абзац з жирним, курсивом, закресленим, кодом і посиланням.', 'вкладений', 'зроблене', 'цитата', 'відступ лишається', 'Ужгород', '115'])
      expect(text).toContain(piece);
  });

  it.each([
    ['plain text stays one run', 'Київ', [['Київ', false]]],
    ['an emoji between words gets the emoji font', 'a 🎉 b', [['a ', false], ['🎉', true], [' b', false]]],
    ['a flag, a joined sequence and a skin tone stay whole', '🇺🇦👩‍💻👍🏽', [['🇺🇦', true], ['👩‍💻', true], ['👍🏽', true]]],
    ['a presentation selector stays with its symbol', '❤️x', [['❤️', true], ['x', false]]],
  ])('splits runs for the emoji font: %s', (_name, text, want) => {
    const got = textRuns(text, { bold: true });
    expect(got.map((r) => [r.text, r.font === EMOJI_FONT])).toEqual(want);
    expect(got.every((r) => r.bold === true)).toBe(true);
  });

  it('lays the blocks out as the layout rules say', () => {
    const { window } = new JSDOM('<!doctype html><body></body>');
    const body = window.document.createElement('div');
    body.innerHTML = renderNoteHtml('## H\n\n- [x] a\n  - b\n\n1. one\n\nplain ![p](data:image/jpeg;base64,AAAA)');
    const def = pdfDefinition('T', body, new Map([['data:image/jpeg;base64,AAAA', { url: JPEG_1PX, width: 1000, height: 10 }]])) as { content: Record<string, unknown>[] };
    expect(def.content[1]).toMatchObject({ bold: true, fontSize: 15, margin: [0, 8, 0, 4] });
    const tasks = def.content[2] as { stack: { stack: Record<string, unknown>[] }[] };
    expect(tasks.stack[0].stack[1]).toMatchObject({ margin: [17, 0, 0, 0], ul: [{ text: [{ text: 'b' }] }] });
    expect(def.content[3]).toMatchObject({ ol: [{ text: [{ text: 'one' }] }], margin: [0, 0, 0, 8] });
    expect(def.content[4]).toMatchObject({ text: [{ text: 'plain ' }], margin: [0, 0, 0, 7] });
    expect(def.content[5]).toMatchObject({ image: JPEG_1PX, fit: [515, 700], margin: [0, 4, 0, 8] });
  });
});
