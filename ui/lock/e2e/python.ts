// An independent reader of lock envelopes: Python's `cryptography` package,
// so that a fault shared by the app's writer and reader cannot hide.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const SCRIPT = fileURLToPath(new URL('./open_envelope.py', import.meta.url));

/** The text Python reads from an envelope, or null when it does not open. */
export function openInPython(envelope: string, password: string): string | null {
  const run = spawnSync('python3', [SCRIPT], { input: JSON.stringify({ envelope, password }), encoding: 'utf8' });
  if (run.status === 2) return null;
  if (run.status !== 0) throw new Error(`python failed (${run.status}): ${run.stderr}`);
  return (JSON.parse(run.stdout) as { text: string }).text;
}
