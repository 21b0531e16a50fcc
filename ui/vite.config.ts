import { defineConfig } from 'vite';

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
    __QUELVO_VERSION__: JSON.stringify(process.env.npm_package_version ?? '0.24.1'),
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
