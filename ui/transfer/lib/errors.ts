// Failures of the file formats carry their text in Ukrainian (the source
// language) with its parameters, so the layer that shows them can translate
// it; `message` holds the filled Ukrainian text for logs and Node tests.

export class TransferError extends Error {
  constructor(
    readonly text: string,
    readonly params: Record<string, string | number> = {},
  ) {
    super(text.replace(/\{(\w+)\}/g, (m, k: string) => (k in params ? String(params[k]) : m)));
    this.name = 'TransferError';
  }
}
