import { defineConfig } from 'vitest/config';

// Benchmarks of the diary's core, run on demand by `make bench` (not by `make test`).
export default defineConfig({
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['diary/bench/*.bench.ts'],
    environment: 'node',
    testTimeout: 600_000,
  },
});
