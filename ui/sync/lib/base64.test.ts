import { describe, expect, it } from 'vitest';
import { base64ToBytes, bytesToBase64 } from './base64';
import { rng } from '../../tests/rng';

describe('base64', () => {
  const random = rng(41);
  const bytesOf = (n: number) => Uint8Array.from({ length: n }, () => Math.floor(random() * 256));
  // every tail length (no padding, one and two pad characters), every byte
  // value, and a text state large enough to cross any internal chunking
  const cases = [0, 1, 2, 3, 4, 5, 6, 7, 64, 255, 256, 257, 100_001].map(bytesOf);
  cases.push(Uint8Array.from({ length: 256 }, (_, i) => i));

  it.each(cases.map((b) => [b.length, b]))('%i bytes: as Node encodes them, and back', (_n, bytes) => {
    const text = bytesToBase64(bytes as Uint8Array);
    expect(text).toBe(Buffer.from(bytes as Uint8Array).toString('base64'));
    expect(base64ToBytes(text)).toEqual(bytes);
  });
});
