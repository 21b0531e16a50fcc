import { defineConfig } from 'vitest/config';
import pkg from './package.json' with { type: 'json' };

export default defineConfig({
  define: {
    __QUELVO_DEFAULT_SERVER__: JSON.stringify('http://127.0.0.1:8787'),
    __QUELVO_WEB_APP__: JSON.stringify('http://127.0.0.1:5173/'),
    __QUELVO_VERSION__: JSON.stringify(pkg.version),
  },
  test: {
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**', '**/e2e/**'],
    environment: 'node',
  },
});
