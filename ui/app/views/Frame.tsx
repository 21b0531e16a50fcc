import { inShell } from '../../base/shell';
import { modules } from '../../base/modules';
import { state } from '../../base/state';
import { DesktopLayout } from './DesktopLayout';
import { DialogHost } from './DialogHost';
import { NotesOverlays } from '../../notes/views/NotesOverlays';
import { ModulesWindow } from './ModulesWindow';
import { PhoneLayout } from './PhoneLayout';
import { SettingsWindow } from './SettingsWindow';
import { Skeleton } from './Skeleton';
import { StatusLine } from './StatusLine';
import { TitleBar } from './TitleBar';
import { TooltipLayer } from './TooltipLayer';
import { CaptureWindow } from './CaptureWindow';
import { KeysWindow } from './KeysWindow';
import { Palette } from './Palette';
import '../commands';

function Overlays() {
  return (
    <>
      {modules.overlays.value.map((o, i) => {
        const View = o.view;
        return <View key={`${o.module}:${o.id ?? i}`} />;
      })}
    </>
  );
}

export function Frame() {
  const phone = state.phone.value;
  return (
    <div class={`app-root ${phone ? 'phone' : 'desk'}`}>
      {inShell && <TitleBar />}
      <div class="app-body">
        {!state.ready.value ? (
          <Skeleton />
        ) : (
          <>
            {phone ? <PhoneLayout /> : <DesktopLayout />}
            <Overlays />
            <NotesOverlays />
            {state.modulesOpen.value && <ModulesWindow />}
            {state.settingsOpen.value !== null && <SettingsWindow />}
            {state.paletteOpen.value && <Palette />}
            {state.keysOpen.value && <KeysWindow />}
            {state.captureOpen.value && <CaptureWindow />}
          </>
        )}
      </div>
      <TooltipLayer />
      <DialogHost />
      <StatusLine />
    </div>
  );
}
