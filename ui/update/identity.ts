import { fetchServerVersion } from '../sync/api';

/** The web build this page runs; both come from the build (see build-identity.ts). */
export const WEB_VERSION: string = __QUELVO_VERSION__;
export const WEB_BUILD: string = __QUELVO_BUILD__;

/** The sync server's version from its `/version`, or null for any failure. */
export function serverVersion(server: string): Promise<string | null> {
  return fetchServerVersion(server);
}
