import { defineConfig } from 'vitest/config';
import { identityDefines, webIdentity } from './build-identity.ts';

export default defineConfig({
  define: {
    __QUELVO_DEFAULT_SERVER__: JSON.stringify('http://127.0.0.1:8787'),
    __QUELVO_WEB_APP__: JSON.stringify('http://127.0.0.1:5173/'),
    __QUELVO_GOOGLE_SCRIPT__: JSON.stringify('https://accounts.google.com/gsi/client'),
    ...identityDefines(webIdentity()),
  },
  test: {
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**', '**/e2e/**'],
    environment: 'node',
    // Many tests load a fresh copy of the store and its database; on a busy
    // machine that alone can take seconds. Slowness is not what they test.
    testTimeout: 20_000,
  },
});
