import { createSign, generateKeyPairSync, randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { appReady } from '../../tests/browser';
import { startSyncServer, type SyncServer } from '../../tests/sync-server';

// A real server with Google sign-in switched on, its signing keys made here
// and read from a file, and devices signed in to one profile through it.

const CLIENT_ID = 'e2e-client.apps.example';
const b64u = (b: Buffer | string) => Buffer.from(b).toString('base64url');

export interface AccountServer extends SyncServer {
  /** Signs a device in; its token and the profile id. */
  signIn(email: string, device: string): Promise<{ token: string; profileId: string }>;
}

export async function startAccountServer(env: Record<string, string> = {}): Promise<AccountServer> {
  const { privateKey, publicKey } = generateKeyPairSync('rsa', { modulusLength: 2048 });
  const jwk = publicKey.export({ format: 'jwk' });
  const dir = mkdtempSync(join(tmpdir(), 'quelvo-e2e-keys-'));
  const keys = join(dir, 'jwks.json');
  writeFileSync(keys, JSON.stringify({ keys: [{ ...jwk, kid: 'k1', use: 'sig', alg: 'RS256' }] }));
  const server = await startSyncServer({ GOOGLE_CLIENT_ID: CLIENT_ID, GOOGLE_KEYS: keys, ...env });
  const idToken = (email: string) => {
    const now = Math.floor(Date.now() / 1000);
    const head = b64u(JSON.stringify({ alg: 'RS256', kid: 'k1', typ: 'JWT' }));
    const body = b64u(
      JSON.stringify({ iss: 'https://accounts.google.com', aud: CLIENT_ID, sub: 'sub-' + email, email, email_verified: true, name: 'Test', iat: now, exp: now + 3600 }),
    );
    const sig = createSign('RSA-SHA256').update(`${head}.${body}`).sign(privateKey);
    return `${head}.${body}.${b64u(sig)}`;
  };
  return {
    ...server,
    async signIn(email, device) {
      const res = await fetch(server.url + '/auth/google', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ idToken: idToken(email), name: device + '-' + randomUUID().slice(0, 4) }),
      });
      const ans = (await res.json()) as { token: string; user: { id: string } };
      if (!res.ok) throw new Error('sign-in failed: ' + JSON.stringify(ans));
      return { token: ans.token, profileId: ans.user.id };
    },
    stop: async () => {
      await server.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Makes the page a device of the profile, with the registry and connection a sign-in leaves, and reloads it. */
export async function becomeDevice(p: Page, web: string, server: SyncServer, s: { token: string; profileId: string }): Promise<void> {
  await p.evaluate(
    ([url, token, pid]) => {
      localStorage.setItem('tavlet.profiles', JSON.stringify({ active: pid, adopted: true, dbs: { [pid]: 'tavlet' }, info: {} }));
      localStorage.setItem('tavlet.sync.' + pid, JSON.stringify({ url, token, pulled: 0, pushed: 0 }));
    },
    [server.url, s.token, s.profileId] as const,
  );
  await p.goto(web);
  await appReady(p);
}

/** Calls the server as a device. */
export async function call<T>(server: { url: string }, token: string, path: string, body?: unknown): Promise<T> {
  const res = await fetch(server.url + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'content-type': 'application/json', authorization: 'Bearer ' + token },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${path}: ${res.status}`);
  return (await res.json()) as T;
}
