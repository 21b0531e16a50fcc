import { describe, expect, it } from 'vitest';
import { sharedTarget } from './mount';
import { fileFilter } from './files';

const DEF = 'http://127.0.0.1:8787';

describe('mount decision', () => {
  it.each([
    ['', null],
    ['#share=', null],
    ['#share=&s=https://x.example', null],
    ['#pair=abc', null],
    ['#share=tok123', { token: 'tok123', server: DEF }],
    ['#share=tok&s=https%3A%2F%2Fsync.example', { token: 'tok', server: 'https://sync.example' }],
    ['#s=https://a.example&share=t', { token: 't', server: 'https://a.example' }],
  ])('%j', (hash, expected) => {
    expect(sharedTarget(hash, DEF)).toEqual(expected);
  });
});

describe('save dialog filter', () => {
  it.each([
    ['notes.zip', [{ name: 'ZIP', extensions: ['zip'] }]],
    ['backup.2024-01-01.json', [{ name: 'JSON', extensions: ['json'] }]],
    ['README', []],
  ])('%s', (name, filters) => {
    expect(fileFilter(name)).toEqual(filters);
  });
});
