import { describe, expect, it } from 'vitest';
import {
  allowedSides,
  appendReference,
  attachmentAlt,
  attachmentExtension,
  attachmentName,
  chunkDecision,
  compressionPlan,
  exportExtension,
  formatSize,
  isPicture,
  mediaId,
  nameStem,
  openType,
  pickRecordType,
  saveName,
  scaledSize,
  voiceAlt,
} from './rules';

describe('which files are pictures', () => {
  it.each([
    ['image/png', true],
    ['IMAGE/JPEG', true],
    ['image/jpg', true],
    ['image/heic', true],
    ['image/avif', true],
    ['image/gif', true],
    ['image/svg+xml', false],
    ['application/pdf', false],
    ['', false],
  ])('%s → %s', (type, want) => expect(isPicture(type)).toBe(want));
});

describe('compression plan', () => {
  it('tries five longest sides, each three quarters of the one before', () => {
    expect(allowedSides()).toEqual([1600, 1200, 900, 675, 506]);
  });

  it('brings a 4000 × 3000 photograph to 1600 × 1200 first, with the lower quality from the third try', () => {
    expect(compressionPlan(4000, 3000)).toEqual([
      { width: 1600, height: 1200, quality: 0.84 },
      { width: 1200, height: 900, quality: 0.84 },
      { width: 900, height: 675, quality: 0.7 },
      { width: 675, height: 506, quality: 0.7 },
      { width: 506, height: 380, quality: 0.7 },
    ]);
  });

  it.each([
    [800, 600, 1600, 800, 600],
    [3000, 4000, 1600, 1200, 1600],
    [10000, 1, 1600, 1600, 1],
  ])('%i × %i in %i → %i × %i (never enlarged, never zero)', (w, h, side, ww, hh) => {
    expect(scaledSize(w, h, side)).toEqual({ width: ww, height: hh });
  });
});

describe('names of pictures and attached files', () => {
  it.each([
    ['holiday.photo.jpg', 'holiday.photo'],
    ['scan', 'scan'],
    ['.hidden', ''],
  ])('picture %s has alt %s', (name, alt) => expect(nameStem(name)).toBe(alt));

  it.each([
    ['a[1].pdf', '📎 a_1_.pdf'],
    ['x`|<>\\.txt', '📎 x_____.txt'],
    ['line\nbreak\t.csv', '📎 line_break_.csv'],
    ['   ', '📎 file'],
    ['', '📎 file'],
    ['n'.repeat(130) + '.pdf', '📎 ' + 'n'.repeat(120)],
  ])('attached %j has alt %j', (name, alt) => expect(attachmentAlt(name)).toBe(alt));

  it.each([
    ['📎 a_1_.pdf', 'a_1_.pdf', 'pdf', 'application/pdf', 'a_1_.pdf'],
    ['📎 report', 'report', 'bin', 'application/octet-stream', 'report.bin'],
    ['📎 Sheet.XLSX', 'Sheet.XLSX', 'xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'Sheet.XLSX'],
    ['📎 song.mp3', 'song.mp3', 'mp3', 'audio/mpeg', 'song.mp3'],
    ['📎 odd.verylongextension', 'odd.verylongextension', 'bin', 'application/octet-stream', 'odd.verylongextension'],
    ['📎 ', 'file', 'bin', 'application/octet-stream', 'file.bin'],
  ])('%s is shown as %s, extension %s, opened as %s, saved as %s', (alt, name, ext, type, saved) => {
    expect(attachmentName(alt)).toBe(name);
    expect(attachmentExtension(name)).toBe(ext);
    expect(openType(ext)).toBe(type);
    expect(saveName(name)).toBe(saved);
  });

  it.each([
    ['image/webp', 'webp'],
    ['image/jpeg', 'jpg'],
    ['image/png', 'png'],
    ['image/gif', 'gif'],
    ['audio/webm', 'webm'],
    ['audio/webm;codecs=opus', 'webm'],
    ['audio/ogg', 'ogg'],
    ['audio/mp4', 'm4a'],
    ['application/octet-stream', 'img'],
    ['', 'img'],
  ])('stored %s exports as .%s', (type, ext) => expect(exportExtension(type)).toBe(ext));
});

describe('chip sizes, recording alt texts, references', () => {
  it.each([
    [0, '0 B'],
    [999, '999 B'],
    [1000, '1 KB'],
    [999_499, '999 KB'],
    [999_999, '1000 KB'],
    [1_000_000, '1.0 MB'],
    [1_050_000, '1.1 MB'],
  ])('%i bytes → %s', (n, s) => expect(formatSize(n)).toBe(s));

  it.each([
    [0, '🎙 0:00'],
    [7_999, '🎙 0:07'],
    [67_000, '🎙 1:07'],
    [300_000, '🎙 5:00'],
  ])('%i ms → %s', (ms, alt) => expect(voiceAlt(ms)).toBe(alt));

  it('reads ids of media references only', () => {
    expect(mediaId('tv:ab-c_1')).toBe('ab-c_1');
    expect(mediaId('tv:../x')).toBeNull();
    expect(mediaId('https://x/y.png')).toBeNull();
    expect(mediaId('missing')).toBeNull();
  });

  it('appends a reference after the text, trailing white space removed', () => {
    expect(appendReference('hello  \n\n', '📎 a.pdf', 'id1')).toBe('hello\n\n![📎 a.pdf](tv:id1)\n');
  });
});

describe('recorder', () => {
  it('takes the first container the platform records, else its default', () => {
    expect(pickRecordType((t) => t === 'audio/mp4' || t === 'audio/webm')).toBe('audio/mp4');
    expect(pickRecordType(() => false)).toBe('');
    expect(pickRecordType(() => {
      throw new Error('no');
    })).toBe('');
  });

  it.each([
    [0, 0, false, false],
    [0, 3000, true, false],
    [1_015_000, 3500, true, false],
    [1_015_000, 3501, true, true],
    [1_049_000, 1000, true, true],
    [1_049_000, 1001, false, true],
  ])('with %i kept, a chunk of %i: keep %s, stop %s', (total, size, keep, stop) => {
    expect(chunkDecision(total, size)).toEqual({ keep, stop });
  });
});
