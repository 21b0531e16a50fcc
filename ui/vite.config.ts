import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, renameSync, statSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import { identityDefines, webIdentity, type WebIdentity } from './build-identity.ts';

// The colour emoji font is the npm package's, rewritten so that Chromium also
// draws the sequences it shapes without their U+FE0F (tools/emoji-font.py).
// Made once per machine, and again when the package or the tool changes.
const here = fileURLToPath(new URL('.', import.meta.url));
const EMOJI_SOURCE = resolve(here, 'node_modules/twemoji-colr-font/twemoji.woff2');
const EMOJI_TOOL = resolve(here, 'tools/emoji-font.py');
const EMOJI_FONT = resolve(here, 'app/styles/generated/twemoji.woff2');

function makeEmojiFont(): void {
  const mtime = (p: string) => (existsSync(p) ? statSync(p).mtimeMs : 0);
  if (mtime(EMOJI_FONT) >= Math.max(mtime(EMOJI_SOURCE), mtime(EMOJI_TOOL))) return;
  mkdirSync(dirname(EMOJI_FONT), { recursive: true });
  // Debian's interpreter, which has the font tools of scripts/apt-packages.txt.
  const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  const partial = EMOJI_FONT + '.partial';
  execFileSync(python, [EMOJI_TOOL, EMOJI_SOURCE, partial], { stdio: 'inherit' });
  renameSync(partial, EMOJI_FONT);
}

// The build must be fully self-contained: the desktop shell serves these
// files from a table compiled into its executable, with no network at all.
const defaultServer = process.env.QUELVO_DEFAULT_SERVER ?? 'http://127.0.0.1:8787';
const webApp = process.env.QUELVO_WEB_APP ?? 'http://127.0.0.1:5173/';
// Google's published sign-in client; only a browser page loads it.
const googleScript = process.env.QUELVO_GOOGLE_SCRIPT ?? 'https://accounts.google.com/gsi/client';
const identity = webIdentity();

/**
 * `version.json` beside the page, from the same identity the code is compiled
 * with: a page that finds another `build` there knows a newer one is out.
 */
function versionFile(id: WebIdentity): Plugin {
  const body = JSON.stringify(id) + '\n';
  return {
    name: 'quelvo-version-file',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'version.json', source: body });
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        if ((req.url ?? '').split('?')[0] !== '/version.json') return next();
        res.setHeader('content-type', 'application/json');
        res.setHeader('cache-control', 'no-cache');
        res.end(body);
      });
    },
  };
}

export default defineConfig({
  base: './',
  publicDir: 'public',
  plugins: [{ name: 'quelvo-emoji-font', buildStart: makeEmojiFont }, versionFile(identity)],
  define: {
    __QUELVO_DEFAULT_SERVER__: JSON.stringify(defaultServer),
    __QUELVO_WEB_APP__: JSON.stringify(webApp),
    __QUELVO_GOOGLE_SCRIPT__: JSON.stringify(googleScript),
    ...identityDefines(identity),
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
