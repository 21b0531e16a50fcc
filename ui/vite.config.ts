import { defineConfig } from 'vite';
import pkg from './package.json' with { type: 'json' };

// The build must be fully self-contained: the desktop shell serves these
// files from a table compiled into its executable, with no network at all.
const defaultServer = process.env.QUELVO_DEFAULT_SERVER ?? 'http://127.0.0.1:8787';
const webApp = process.env.QUELVO_WEB_APP ?? 'http://127.0.0.1:5173/';

export default defineConfig({
  base: './',
  publicDir: 'public',
  define: {
    __QUELVO_DEFAULT_SERVER__: JSON.stringify(defaultServer),
    __QUELVO_WEB_APP__: JSON.stringify(webApp),
    // The web UI's version is written once, in package.json.
    __QUELVO_VERSION__: JSON.stringify(pkg.version),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    target: 'es2022',
  },
  server: { host: '127.0.0.1' },
  preview: { host: '127.0.0.1' },
});
