import { defineConfig } from 'vitest/config';

// Benchmarks of backups, run on demand by `make bench` (not by `make test`).
// The backup reaches the sync engine's module, which reads the build's settings.
export default defineConfig({
  define: {
    __QUELVO_DEFAULT_SERVER__: JSON.stringify('http://127.0.0.1:8787'),
    __QUELVO_WEB_APP__: JSON.stringify('http://127.0.0.1:5173/'),
    __QUELVO_VERSION__: JSON.stringify('0.0.0'),
    __QUELVO_BUILD__: JSON.stringify('1970-01-01T00:00:00.000Z'),
  },
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['backup/bench/*.bench.ts'],
    environment: 'node',
    testTimeout: 600_000,
  },
});
