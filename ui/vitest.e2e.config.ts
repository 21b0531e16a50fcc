import { defineConfig } from 'vitest/config';

// Browser tests drive Debian's Chromium against the production build, so they
// run one file at a time: two cores cannot host several browsers well.
export default defineConfig({
  test: {
    include: ['**/e2e/**/*.e2e.ts'],
    exclude: ['node_modules/**', 'dist/**'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 90_000,
  },
});
