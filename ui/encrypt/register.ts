// End-to-end encryption plugs in here: the engine's encryption point, the
// dialog and the account settings row. Not a module: a profile that is
// encrypted must never sync without it, so it cannot be switched off.
import { points } from '../base/modules';
import { contribute } from '../base/points';
import { afterSuccessfulRun, encryptionPoint } from '../sync/engine';
import { hooks, purgeCheck } from './keys';
import { EncryptDialog } from './views/EncryptDialog';
import { EncryptSettings } from './views/EncryptSettings';

contribute(encryptionPoint, hooks);
// The purge also waits for notes still going up (day pages made meanwhile,
// say); when the last of them goes with a run and not with a file, the run ends the wait.
contribute(afterSuccessfulRun, () => void purgeCheck());
contribute(points.overlays, { id: 'encrypt-dialog', view: EncryptDialog });
contribute(points.settingsBlocks, { section: 'profile', view: EncryptSettings });
