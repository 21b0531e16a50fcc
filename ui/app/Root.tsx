import { useEffect } from 'preact/hooks';
import { registerBuiltinModules } from '../base/builtin-modules';
import { unregisterAllModules } from '../base/modules';
import { startRoot } from './startup';
import { state } from '../base/state';
import { Frame } from './views/Frame';

let registered = false;

export function Root() {
  // Modules register before the first render so their tools and commands are
  // in place when the frame first draws.
  if (!registered) {
    registered = true;
    registerBuiltinModules();
  }

  useEffect(() => {
    const stop = startRoot();
    return () => {
      stop();
      // A later mount registers and starts them afresh.
      unregisterAllModules();
      registered = false;
    };
  }, []);

  // Tests and benchmarks wait for this mark rather than for any one element.
  const ready = state.ready.value;
  useEffect(() => {
    if (ready) document.documentElement.dataset.ready = '1';
  }, [ready]);

  return <Frame />;
}
