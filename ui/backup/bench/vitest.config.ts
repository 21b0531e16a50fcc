import { defineConfig } from 'vitest/config';
import { identityDefines, webIdentity } from '../../build-identity.ts';

// Benchmarks of backups, run on demand by `make bench` (not by `make test`).
// The backup reaches the sync engine's module, which reads the build's settings.
export default defineConfig({
  define: {
    __QUELVO_DEFAULT_SERVER__: JSON.stringify('http://127.0.0.1:8787'),
    __QUELVO_WEB_APP__: JSON.stringify('http://127.0.0.1:5173/'),
    ...identityDefines(webIdentity()),
  },
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['backup/bench/*.bench.ts'],
    environment: 'node',
    testTimeout: 600_000,
  },
});
