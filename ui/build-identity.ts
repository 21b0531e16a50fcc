import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

// The web build's identity. The version is written once, in the repository's
// VERSION file (the shell's CMake reads the same file); the build time is
// taken once per build, so the code's constants and the emitted version.json
// can never disagree.

export interface WebIdentity {
  version: string;
  /** ISO 8601 time of the build. */
  build: string;
}

export function readVersion(): string {
  const text = readFileSync(fileURLToPath(new URL('../VERSION', import.meta.url)), 'utf8').trim();
  if (!/^\d+\.\d+\.\d+$/.test(text)) throw new Error(`VERSION must hold three dot-separated numbers, not "${text}"`);
  return text;
}

/** A reproducible build passes its time in SOURCE_DATE_EPOCH (seconds). */
export function buildTime(env: NodeJS.ProcessEnv = process.env): string {
  const epoch = env.SOURCE_DATE_EPOCH;
  if (epoch && /^\d+$/.test(epoch)) return new Date(Number(epoch) * 1000).toISOString();
  return new Date().toISOString();
}

export function webIdentity(): WebIdentity {
  return { version: readVersion(), build: buildTime() };
}

/** The compile-time constants that carry the identity into the code. */
export function identityDefines(id: WebIdentity): Record<string, string> {
  return { __QUELVO_VERSION__: JSON.stringify(id.version), __QUELVO_BUILD__: JSON.stringify(id.build) };
}
