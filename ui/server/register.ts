// Features that live on the sync server plug into the frame here: the
// versions and share windows of a note, the read-only page of a shared note,
// the server space in the sync settings, and administration for those the
// server names administrators. Loaded once by the entry page.
import { effect, signal } from '@preact/signals';
import { points } from '../base/modules';
import { contribute } from '../base/points';
import { state } from '../base/state';
import { friendlyError, serverCall } from '../sync/api';
import { configuredConnection, syncStatus } from '../sync/connection';
import { loadSharedNote } from './share';
import { AdminSection } from './views/AdminSection';
import { openShareWindow, ShareWindow } from './views/ShareWindow';
import { UsageBlock } from './views/UsageBlock';
import { openVersionsWindow, VersionsWindow } from './views/VersionsWindow';

contribute(points.noteWindows, { versions: openVersionsWindow, share: openShareWindow });
contribute(points.overlays, { id: 'versions-window', view: VersionsWindow });
contribute(points.overlays, { id: 'share-window', view: ShareWindow });
contribute(points.sharedLoader, async (token, server) => {
  try {
    return await loadSharedNote(token, server);
  } catch (err) {
    throw new Error(friendlyError(err));
  }
});

/** Whether the server names the signed-in person an administrator. */
export const serverAdmin = signal(false);

async function checkAdmin(): Promise<void> {
  const c = configuredConnection();
  if (!c) {
    serverAdmin.value = false;
    return;
  }
  try {
    const ans = await serverCall<{ user?: { admin?: unknown } }>(c.url, '/me', { method: 'GET', token: c.token });
    // only the answer for the connection still in place counts
    const now = configuredConnection();
    if (now && now.url === c.url && now.token === c.token) serverAdmin.value = ans?.user?.admin === true;
  } catch {
    // a guest connection (no profile) or an unreachable server: no administration
    serverAdmin.value = false;
  }
}

// Asked when the app has started and again each time the settings open, so a
// role given or taken on the server shows without a restart.
contribute(points.rootServices, () => {
  // after the sync module's own block, which the root's modules add first
  const withdrawUsage = contribute(points.settingsBlocks, { section: 'sync', view: UsageBlock });
  let withdraw: (() => void) | null = null;
  const stopBlock = effect(() => {
    if (serverAdmin.value && !withdraw) withdraw = contribute(points.settingsBlocks, { section: 'admin', view: AdminSection });
    else if (!serverAdmin.value && withdraw) {
      withdraw();
      withdraw = null;
    }
  });
  let seen: { conn: string; open: boolean } | null = null;
  const stopCheck = effect(() => {
    if (!state.ready.value) return;
    const s = syncStatus.value;
    const conn = s.configured ? s.url : '';
    const open = state.settingsOpen.value !== null;
    const ask = !seen || seen.conn !== conn || (open && !seen.open);
    seen = { conn, open };
    if (ask) void checkAdmin();
  });
  return () => {
    stopCheck();
    stopBlock();
    withdraw?.();
    withdrawUsage();
    serverAdmin.value = false;
  };
});
