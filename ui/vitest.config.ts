import { defineConfig } from 'vitest/config';

export default defineConfig({
  define: {
    __QUELVO_DEFAULT_SERVER__: JSON.stringify('http://127.0.0.1:8787'),
    __QUELVO_WEB_APP__: JSON.stringify('http://127.0.0.1:5173/'),
    __QUELVO_VERSION__: JSON.stringify('0.24.1'),
  },
  test: {
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**', '**/e2e/**'],
    environment: 'node',
  },
});
