import { describe, expect, it } from 'vitest';
import { acceptedImages, inlineImages, shareState, sharedImageIds } from './share';
import { formatSize, meterOf, usageView } from './usage';

const same = (s: string, p?: Record<string, string | number>) => s.replace(/\{(\w+)\}/g, (w, k: string) => (p && k in p ? String(p[k]) : w));

describe('sizes', () => {
  it.each([
    [0, 'en-GB', '0 B'],
    [999, 'en-GB', '999 B'],
    [1000, 'en-GB', '1 KB'],
    [1500, 'en-GB', '2 KB'],
    [999_499, 'en-GB', '999 KB'],
    [1_250_000, 'en-GB', '1.3 MB'],
    [1_250_000, 'uk-UA', '1,3 MB'],
    [5_000_000, 'en-GB', '5 MB'],
    [-5, 'en-GB', '0 B'],
    [Number.NaN, 'en-GB', '0 B'],
  ])('%d bytes in %s read %s', (n, locale, text) => {
    expect(formatSize(n, locale)).toBe(text);
  });

  it('meters: capped fraction, full from 90 %, a sliver for anything used, none without a limit', () => {
    expect(meterOf(0, 100)).toEqual({ fraction: 0, full: false, width: 0 });
    expect(meterOf(1, 10_000)).toEqual({ fraction: 0.0001, full: false, width: 1 });
    expect(meterOf(90, 100)).toEqual({ fraction: 0.9, full: true, width: 90 });
    expect(meterOf(250, 100)).toEqual({ fraction: 1, full: true, width: 100 });
    expect(meterOf(5, 0)).toBeNull();
  });
});

describe('usage rows', () => {
  const rowsOf = (answer: unknown) => usageView(answer, same, 'en-GB')?.rows.map((r) => [r.label, r.text, r.meter?.width ?? null]);

  it('read each kind against its limit, the total against limitBytes, and the count', () => {
    const answer = {
      used: { notes: 999, images: 1500, audio: 0, files: 1_250_000, encrypted: 0, count: 12 },
      limits: { notes: 0, images: 3000, files: 0, audio: 0, count: 1000 },
      limitBytes: 10_000_000,
    };
    expect(rowsOf(answer)).toEqual([
      ['Усього', '1.3 MB з 10 MB', expect.closeTo(12.5249, 3)],
      ['Нотатки й теки', '999 B, без обмеження', null],
      ['Картинки', '2 KB з 3 KB', 50],
      ['Прикріплені файли', '1.3 MB, без обмеження', null],
      ['Аудіозаписи', '0 B, без обмеження', null],
      ['Кількість нотаток', '12 з 1,000', expect.closeTo(1.2, 5)],
    ]);
  });

  it('take the sum of the kind limits for the total only when all four are set, and show encrypted files', () => {
    const all = { used: { notes: 1000, images: 0, audio: 0, files: 0, encrypted: 2000, count: 3 }, limits: { notes: 1000, images: 1000, files: 1000, audio: 1000 } };
    const rows = rowsOf(all)!;
    expect(rows[0]).toEqual(['Усього', '3 KB з 4 KB', 75]);
    expect(rows).toContainEqual(['Зашифровані файли', '2 KB, без обмеження', null]);
    expect(rows.at(-1)).toEqual(['Кількість нотаток', '3', null]);
    const three = { used: { notes: 1000 }, limits: { notes: 1000, images: 1000, files: 1000 } };
    expect(rowsOf(three)![0]).toEqual(['Усього', '1 KB, без обмеження', null]);
  });

  it('give the database row only to an answer that has one, and nothing for an answer without used', () => {
    expect(usageView({ used: {}, database: { size: 2_000_000, limit: 4_000_000 } }, same, 'en-GB')!.database).toMatchObject({ label: 'Зайнято', text: '2 MB з 4 MB' });
    expect(usageView({ used: {} }, same, 'en-GB')!.database).toBeNull();
    for (const bad of [null, {}, { used: 5 }, 'x']) expect(usageView(bad, same, 'en-GB')).toBeNull();
  });
});

describe('share records', () => {
  it.each([
    [undefined, 'none'],
    [{}, 'none'],
    [{ share: { token: '' } }, 'none'],
    [{ share: { token: 'abc', at: 1 } }, 'active'],
    [{ share: { token: 'abc', expires: null, at: 1 } }, 'active'],
    [{ share: { token: 'abc', expires: 2000, at: 1 } }, 'active'],
    [{ share: { token: 'abc', expires: 1000, at: 1 } }, 'expired'],
  ])('%j is %s at 1000', (meta, st) => {
    expect(shareState(meta, 1000)).toBe(st);
  });

  it('send the first 20 distinct pictures, ids of 6 to 64 characters', () => {
    const refs = Array.from({ length: 25 }, (_, i) => `![](tv:img${String(i).padStart(4, '0')})`);
    const text = ['![](tv:img0000)', ...refs, '![](tv:short)', `![](tv:${'x'.repeat(65)})`].join('\n');
    const ids = sharedImageIds(text);
    expect(ids).toHaveLength(20);
    expect(ids[0]).toBe('img0000');
    expect(ids[19]).toBe('img0019');
    expect(sharedImageIds('![](tv:short) ![](tv:abc_-12)')).toEqual(['abc_-12']);
  });
});

describe('pictures of a shared page', () => {
  const png = 'iVBORw0KGgo=';
  it('inline only picture types with real base64', () => {
    const images = {
      pic001: { mime: 'image/png', data: png },
      pic002: { mime: 'image/svg+xml', data: png },
      pic003: { mime: 'text/html', data: 'PHNjcmlwdD4=' },
      pic004: { mime: 'image/gif', data: 'AAA" onerror="x' },
      pic005: { mime: 'image/jpeg', data: 'AAA' },
      pic006: { mime: 'image/webp', data: '' },
      pic007: 'nope',
      'bad id!': { mime: 'image/png', data: png },
    };
    expect([...acceptedImages(images).keys()]).toEqual(['pic001']);
    const text = '![a](tv:pic001) ![b](tv:pic002) ![c](tv:pic003) ![d](tv:pic004) ![a](tv:pic001)';
    expect(inlineImages(text, images)).toBe(
      `![a](data:image/png;base64,${png}) ![b](tv:pic002) ![c](tv:pic003) ![d](tv:pic004) ![a](data:image/png;base64,${png})`,
    );
    for (const junk of [null, 'x', [], { pic001: null }]) expect(inlineImages(text, junk)).toBe(text);
  });
});
