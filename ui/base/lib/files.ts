/** The save dialog's one filter: the extension in capitals, and only that extension. */
export function fileFilter(fileName: string): { name: string; extensions: string[] }[] {
  const dot = fileName.lastIndexOf('.');
  const ext = dot >= 0 ? fileName.slice(dot + 1) : '';
  if (!ext) return [];
  return [{ name: ext.toUpperCase(), extensions: [ext] }];
}
