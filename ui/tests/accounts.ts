import { createSign, generateKeyPairSync, randomUUID, type KeyObject } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import { appReady } from './browser';
import { startSyncServer, type SyncServer } from './sync-server';

// The real sync server with Google sign-in switched on, and Google itself
// played by the test: an RSA key made here signs the ID tokens, its public
// half is the key set the server reads from a file, and the page's sign-in
// client script is answered by a stub that hands the token over.

export const CLIENT_ID = 'quelvo-e2e.apps.example';
/** The address the build loads Google's sign-in client from (a build setting). */
export const GOOGLE_SCRIPT = process.env.QUELVO_GOOGLE_SCRIPT ?? 'https://accounts.google.com/gsi/client';

export interface AccountServer extends SyncServer {
  clientId: string;
  /** A Google ID token for `email`, signed now, valid for an hour. */
  idToken(email: string, opts?: { name?: string; picture?: string; aud?: string }): string;
}

const b64u = (b: Buffer | string) => Buffer.from(b).toString('base64url');

function signer(key: KeyObject, kid: string) {
  return (email: string, opts: { name?: string; picture?: string; aud?: string } = {}) => {
    const now = Math.floor(Date.now() / 1000);
    const header = { alg: 'RS256', kid, typ: 'JWT' };
    const payload = {
      iss: 'https://accounts.google.com',
      aud: opts.aud ?? CLIENT_ID,
      sub: 'sub-' + email,
      email,
      email_verified: true,
      name: opts.name ?? email.split('@')[0],
      picture: opts.picture ?? '',
      iat: now,
      exp: now + 3600,
    };
    const signing = b64u(JSON.stringify(header)) + '.' + b64u(JSON.stringify(payload));
    const sig = createSign('RSA-SHA256').update(signing).sign(key);
    return signing + '.' + b64u(sig);
  };
}

/** Starts the server with Google sign-in open to any account (and the master key as well). */
export async function startAccountServer(env: Record<string, string> = {}): Promise<AccountServer> {
  const { publicKey, privateKey } = generateKeyPairSync('rsa', { modulusLength: 2048 });
  const kid = 'k-' + randomUUID().slice(0, 8);
  const dir = mkdtempSync(join(tmpdir(), 'quelvo-google-'));
  const jwks = join(dir, 'jwks.json');
  writeFileSync(jwks, JSON.stringify({ keys: [{ ...publicKey.export({ format: 'jwk' }), kid, alg: 'RS256', use: 'sig' }] }));
  const server = await startSyncServer({ GOOGLE_CLIENT_ID: CLIENT_ID, GOOGLE_KEYS: jwks, OPEN_SIGNUP: 'true', ...env });
  return {
    ...server,
    clientId: CLIENT_ID,
    idToken: signer(privateKey, kid),
    stop: async () => {
      await server.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** `server.idToken(email)`, as a function. */
export function idToken(server: AccountServer, email: string): string {
  return server.idToken(email);
}

// Stands in for Google's client: the button hands over whatever token the
// test left on the page, and records the client id the app initialised it with.
const STUB_CLIENT = `(() => {
  let callback = null, clientId = '';
  window.google = { accounts: { id: {
    initialize(o) { callback = o.callback; clientId = o.client_id; },
    renderButton(el) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'google-stub';
      b.dataset.clientId = clientId;
      b.textContent = 'Google';
      b.onclick = () => callback && callback({ credential: window.__googleStubToken });
      el.appendChild(b);
    },
  } } };
})();`;

/** Answers the page's requests for Google's sign-in client with the stub (no network involved). */
export async function stubGoogle(page: Page): Promise<void> {
  await page.context().route(GOOGLE_SCRIPT, (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: STUB_CLIENT }));
}

/** Clicks the (stub) Google button of the open dialog as `email`. */
export async function pressGoogleButton(page: Page, server: AccountServer, email: string): Promise<void> {
  const button = page.locator('.google-stub').first();
  await button.waitFor({ timeout: 20_000 });
  expect(await button.getAttribute('data-client-id')).toBe(server.clientId);
  await page.evaluate((tok) => ((window as unknown as { __googleStubToken: string }).__googleStubToken = tok), server.idToken(email));
  await button.click();
}

/** In the open sync dialog of a device without a connection, names the server to sign in to. */
export async function chooseServer(page: Page, server: SyncServer): Promise<void> {
  const dialog = page.locator('.sync-window');
  await dialog.waitFor();
  const connected = await page.evaluate(() => document.querySelector('[data-sync-status]')?.getAttribute('data-sync-status') !== 'off');
  if (connected) return;
  const toggle = dialog.locator('button[name="sync-advanced"]');
  const url = dialog.locator('input[name="sync-url"]');
  // The fields open by themselves once the default server turns out to offer
  // no Google sign-in; until then the toggle opens them.
  await expect
    .poll(
      async () => {
        if (await url.isVisible()) return true;
        if ((await toggle.getAttribute('aria-expanded')) === 'false') await toggle.click();
        return url.isVisible();
      },
      { timeout: 20_000 },
    )
    .toBe(true);
  await dialog.locator('input[name="sync-url"]').fill(server.url);
}

/**
 * Signs the page in as `email` the way a person does: the account menu's
 * sign-in, Google's button, and the reload into the profile. Resolves once
 * the page runs as that profile.
 */
export async function signIn(page: Page, server: AccountServer, email: string): Promise<void> {
  await stubGoogle(page);
  await page.locator('.profile-btn').click();
  await page.locator('.menu-item', { hasText: /Увійти через Google|Sign in with Google/ }).click();
  await chooseServer(page, server);
  const reloaded = page.waitForEvent('load', { timeout: 30_000 });
  await pressGoogleButton(page, server, email);
  await reloaded;
  await appReady(page);
  await expect
    .poll(() => page.evaluate(() => {
      const reg = JSON.parse(localStorage.getItem('tavlet.profiles') ?? '{}');
      return reg.active ? reg.info?.[reg.active]?.email : null;
    }))
    .toBe(email);
}
