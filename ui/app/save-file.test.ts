import { beforeEach, describe, expect, it } from 'vitest';

// A stand-in for the desktop shell's bridge, present before the page code
// loads, exactly as the shell injects it.
const calls: [string, unknown][] = [];
let chosenPath: string | null = null;
let writeError: Error | null = null;
(globalThis as { window?: unknown }).window = {
  quelvoShell: {
    invoke: async (op: string, args?: unknown) => {
      calls.push([op, args]);
      if (op === 'dialog.save') return chosenPath;
      if (op === 'fs.writeFile' && writeError) throw writeError;
      return null;
    },
    listen: () => () => {},
  },
};

const { saveFile } = await import('./save-file');
const { inShell } = await import('../base/shell');
const { state } = await import('../base/state');

beforeEach(() => {
  calls.length = 0;
  chosenPath = null;
  writeError = null;
  state.notice.value = '';
});

describe('saving a file inside the shell', () => {
  it('knows it runs in the shell', () => {
    expect(inShell).toBe(true);
  });

  it('writes the bytes as base64 to the chosen path and says so', async () => {
    chosenPath = '/home/u/notes.zip';
    const bytes = new Uint8Array([0, 1, 2, 250, 255]);
    await saveFile(new Blob([bytes]), 'notes.zip');
    expect(calls).toEqual([
      ['dialog.save', { defaultPath: 'notes.zip', filters: [{ name: 'ZIP', extensions: ['zip'] }] }],
      ['fs.writeFile', { path: '/home/u/notes.zip', data: Buffer.from(bytes).toString('base64') }],
    ]);
    expect(state.notice.value).toBe('Файл збережено');
  });

  it('writes nothing and says nothing when the dialog is cancelled', async () => {
    await saveFile(new Blob(['x']), 'a.md');
    expect(calls.map((c) => c[0])).toEqual(['dialog.save']);
    expect(state.notice.value).toBe('');
  });

  it('lets a write error reach the caller', async () => {
    chosenPath = '/ro/a.txt';
    writeError = new Error('permission denied');
    await expect(saveFile(new Blob(['x']), 'a.txt')).rejects.toThrow('permission denied');
    expect(state.notice.value).toBe('');
  });

  it('encodes large files without overflowing the call stack', async () => {
    chosenPath = '/tmp/big.bin';
    const big = new Uint8Array(300_000).map((_, i) => i % 251);
    await saveFile(new Blob([big]), 'big.bin');
    const data = (calls[1][1] as { data: string }).data;
    expect(Buffer.from(data, 'base64').equals(Buffer.from(big))).toBe(true);
  });
});

