import { defineConfig } from 'vitest/config';

// Benchmarks of export and import, run on demand by `make bench` (not by `make test`).
export default defineConfig({
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['transfer/bench/*.bench.ts'],
    environment: 'node',
    // Lets the benches collect between runs, so no run pays for the garbage of another.
    execArgv: ['--expose-gc'],
    // One bench at a time: two timing each other's load measure neither.
    fileParallelism: false,
    testTimeout: 600_000,
  },
});
