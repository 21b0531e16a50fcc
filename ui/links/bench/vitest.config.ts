import { defineConfig } from 'vitest/config';

// Benchmarks of the link graph, run on demand by `make bench` (not by `make test`).
export default defineConfig({
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['links/bench/*.bench.ts'],
    environment: 'node',
    testTimeout: 600_000,
  },
});
