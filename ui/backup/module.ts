import { defineSetup } from '../base/builtin-modules';
import { points, type ModuleApi } from '../base/modules';
import { state } from '../base/state';
import { backupRestore } from '../transfer/points';
import { startCopies } from './auto';
import { restoreArchive, restoreJson, restoreSummary, saveJsonBackup } from './backup';
import { BackupBlock, CopiesBlock } from './views/DataBlocks';
import './backup.css';

// The `backup` core module: the JSON and ZIP backups and their restore (which
// the import hands over to), the data section of the settings, and the timer
// of the automatic copies on this device.

function setupBackup(api: ModuleApi): () => void {
  api.contribute(points.fileActions, { backup: saveJsonBackup });
  api.contribute(backupRestore, { archive: restoreArchive, json: restoreJson, summary: restoreSummary });
  api.addSettingsBlock('data', BackupBlock);
  api.addSettingsBlock('data', CopiesBlock);

  // The copies work from the loaded notes: the timer starts once they are in.
  let stop: (() => void) | null = null;
  const begin = () => {
    if (!stop) stop = startCopies();
  };
  if (state.ready.peek() && !state.loadFailed.peek()) begin();
  else api.on('app:ready', begin);
  return () => stop?.();
}

defineSetup('backup', setupBackup);
