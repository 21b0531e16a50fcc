// End-to-end encryption plugs in here: the engine's encryption point, the
// dialog and the account settings row. Not a module: a profile that is
// encrypted must never sync without it, so it cannot be switched off.
import { points } from '../base/modules';
import { contribute } from '../base/points';
import { encryptionPoint } from '../sync/engine';
import { hooks } from './keys';
import { EncryptDialog } from './views/EncryptDialog';
import { EncryptSettings } from './views/EncryptSettings';

contribute(encryptionPoint, hooks);
contribute(points.overlays, { id: 'encrypt-dialog', view: EncryptDialog });
contribute(points.settingsBlocks, { section: 'profile', view: EncryptSettings });
