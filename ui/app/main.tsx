// First: the modules below store notes from their start.
import './start-database';
import { render } from 'preact';
import './styles/index.css';
import { followSystemScheme, loadAppearance } from '../base/appearance';
import * as dialogs from '../base/dialogs';
import { language } from '../base/i18n';
import { registerModule } from '../base/modules';
import { sharedTarget } from './lib/mount';
import { Root } from './Root';
// Core modules fill in their start-up bodies when imported.
import '../sync/module';
import '../transfer/module';
import '../backup/module';
import '../media/module';
import '../lock/module';
import '../templates/module';
import '../board/module';
import '../diary/module';
import '../update/module';
// Features that are not modules plug into the frame when imported.
import '../remind/register';
import '../links/register';
import '../server/register';
import '../encrypt/register';
import { inShell } from '../base/shell';
import { SharedView } from './views/SharedView';

// Importing i18n has chosen the language and set it on the document. The
// appearance is applied now so even the skeleton has the right colours.
document.documentElement.lang = language;
// The title bar's room is reserved before the first paint, skeleton included.
document.documentElement.classList.toggle('in-shell', inShell);
loadAppearance();
followSystemScheme();

// Browser tests drive the dialog queue directly; the dialogs reach no data.
(window as unknown as { quelvoDialogs: typeof dialogs }).quelvoDialogs = dialogs;
// They also plug a module in the way a feature does, to watch the frame
// follow its switch; a module runs nothing that the page's own code could not.
(window as unknown as { quelvoModules: { registerModule: typeof registerModule } }).quelvoModules = { registerModule };

const mountPoint = document.getElementById('app')!;
const shared = sharedTarget(location.hash, __QUELVO_DEFAULT_SERVER__);
if (shared) render(<SharedView token={shared.token} server={shared.server} />, mountPoint);
else render(<Root />, mountPoint);

// Inside the shell every run starts from the build compiled into it, so no
// service worker may survive; in a browser the worker gives offline use.
if ('serviceWorker' in navigator) {
  if (inShell) {
    navigator.serviceWorker
      .getRegistrations()
      .then((regs) => Promise.all(regs.map((r) => r.unregister())))
      .catch(() => {});
  } else {
    navigator.serviceWorker.register('./sw.js').catch(() => {});
  }
}
