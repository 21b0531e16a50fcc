import { defineConfig } from 'vitest/config';

// The sync benchmark runs as one vitest file so it can import the UI's
// TypeScript directly; it writes build/bench/sync.tsv and build/bench/e2e.tsv.
export default defineConfig({
  define: {
    __QUELVO_DEFAULT_SERVER__: JSON.stringify('http://127.0.0.1:8787'),
    __QUELVO_WEB_APP__: JSON.stringify('http://127.0.0.1:5173/'),
    __QUELVO_GOOGLE_SCRIPT__: JSON.stringify('https://accounts.google.com/gsi/client'),
    __QUELVO_VERSION__: JSON.stringify('0.0.0'),
    __QUELVO_BUILD__: JSON.stringify('1970-01-01T00:00:00.000Z'),
  },
  test: {
    root: __dirname,
    include: ['bench/sync.bench.ts', 'bench/e2e.bench.ts'],
    environment: 'node',
    testTimeout: 600_000,
    pool: 'forks',
    execArgv: ['--expose-gc'],
  },
});
