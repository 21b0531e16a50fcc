// Offline cache for the web app. Inside the desktop shell every run must start
// from the build compiled into the executable, so there the worker removes
// itself and every cache instead of serving anything.
const CACHE = 'tavlet-v4';
const SHELL_SCHEME = 'quelvo:';
const SHELL_HOST = 'app';

// Decided by the worker's own origin: the shell serves the app as quelvo://app/.
function inShell() {
  const { protocol, hostname } = self.location;
  return protocol === SHELL_SCHEME || (hostname === SHELL_HOST && protocol !== 'http:' && protocol !== 'https:');
}

self.addEventListener('install', () => {
  self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  if (inShell()) {
    event.waitUntil(
      (async () => {
        const names = await caches.keys();
        await Promise.all(names.map((n) => caches.delete(n)));
        await self.registration.unregister();
        const windows = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
        await Promise.all(windows.map((w) => w.navigate(w.url).catch(() => undefined)));
      })(),
    );
    return;
  }
  event.waitUntil(
    (async () => {
      const names = await caches.keys();
      await Promise.all(names.filter((n) => n !== CACHE).map((n) => caches.delete(n)));
      await self.clients.claim();
    })(),
  );
});

function cacheable(response) {
  // An HTML page answered in place of a missing script must never be kept.
  return response && response.ok && !(response.headers.get('content-type') || '').includes('text/html');
}

async function navigation(event) {
  const request = event.request;
  let response;
  try {
    response = await fetch(request);
  } catch (err) {
    const cache = await caches.open(CACHE);
    const cached = (await cache.match(request, { ignoreSearch: true })) || (await cache.match('./'));
    if (cached) return cached;
    throw err;
  }
  // The page is answered first; the copy for offline use is written after,
  // so the cache write never sits between the user and the first paint.
  if (response.ok) {
    const copy = response.clone();
    event.waitUntil(
      caches
        .open(CACHE)
        .then((cache) => cache.put(request, copy))
        .catch(() => undefined),
    );
  }
  return response;
}

async function asset(event) {
  const request = event.request;
  const cache = await caches.open(CACHE);
  const cached = await cache.match(request, { ignoreSearch: true });
  const refresh = fetch(request).then(
    async (response) => {
      if (cacheable(response)) await cache.put(request, response.clone()).catch(() => undefined);
      return response;
    },
    () => undefined,
  );
  if (cached) {
    // Answer at once; a failed refresh leaves the cached copy in place.
    event.waitUntil(refresh);
    return cached;
  }
  const response = await refresh;
  if (response) return response;
  return fetch(request);
}

self.addEventListener('fetch', (event) => {
  if (inShell()) return;
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  if (url.pathname.endsWith('/version.json')) return;
  if (request.mode === 'navigate') {
    event.respondWith(navigation(event));
    return;
  }
  event.respondWith(asset(event));
});

// A click on a reminder brings the app forward; the page that showed the
// notification runs what the click means (opening the note).
self.addEventListener('notificationclick', (event) => {
  const note = event.notification;
  note.close();
  const key = note.data && typeof note.data.click === 'string' ? note.data.click : null;
  event.waitUntil(
    (async () => {
      const windows = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
      const win = windows[0];
      if (!win) {
        await self.clients.openWindow('./');
        return;
      }
      await win.focus().catch(() => undefined);
      if (key) for (const w of windows) w.postMessage({ type: 'notification-click', key });
    })(),
  );
});
