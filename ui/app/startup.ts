import { preloadEditorLater } from '../editor/load';
import { flushSaves, loadAll, retryUnsaved, saveBeforeLeaving } from '../notes/database';
import { quickCapture } from '../notes/actions';
import { startNoteStore } from '../notes/store';
import { applyStartParameters, openCapture, quickNoteFromShell } from './capture';
import { FRAME_TITLE_BUTTONS, noteMenuItems, startGlobalKeys } from './commands';
import { followSystemScheme } from '../base/appearance';
import { inShell, listen, startShellWindow } from '../base/shell';
import { state } from '../base/state';
import { contribute } from '../base/points';
import { points } from '../base/modules';
import { noteRowMenu } from '../notes/views/NoteList';

// The root's timers and listeners. Each start returns its undo, so unmounting
// the root leaves no timer or listener behind.

export const PHONE_QUERY = '(max-width: 900px)';
export const WIDE_QUERY = '(min-width: 1360px)';

type Stop = () => void;

function trackLayout(): Stop {
  const phone = matchMedia(PHONE_QUERY);
  const wide = matchMedia(WIDE_QUERY);
  const update = () => {
    state.phone.value = phone.matches;
    state.wide.value = wide.matches;
  };
  update();
  phone.addEventListener('change', update);
  wide.addEventListener('change', update);
  window.addEventListener('resize', update);
  return () => {
    phone.removeEventListener('change', update);
    wide.removeEventListener('change', update);
    window.removeEventListener('resize', update);
  };
}

/** Keeps the application inside the visible viewport (above a phone's keyboard). */
function trackViewport(): Stop {
  const root = document.documentElement;
  const vv = window.visualViewport;
  const update = () => {
    const h = vv ? vv.height : window.innerHeight;
    const top = vv ? vv.offsetTop : 0;
    root.style.setProperty('--app-h', `${Math.round(h)}px`);
    root.style.setProperty('--app-top', `${Math.round(top)}px`);
  };
  update();
  vv?.addEventListener('resize', update);
  vv?.addEventListener('scroll', update);
  window.addEventListener('resize', update);
  return () => {
    vv?.removeEventListener('resize', update);
    vv?.removeEventListener('scroll', update);
    window.removeEventListener('resize', update);
  };
}

/**
 * Whenever the page may be about to go away, every unsaved change is first
 * journaled synchronously and then written. A teardown can abort the
 * database write at any of these events (a closed tab may get only pagehide),
 * so each of them journals on its own.
 */
function saveOnHide(): Stop {
  const leave = () => {
    try {
      saveBeforeLeaving();
    } catch (err) {
      console.error('saving before leaving failed', err);
    }
  };
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') leave();
    else void retryUnsaved();
  };
  // Coming back online or to the page is a good moment to try failed writes again.
  const onBack = () => void retryUnsaved();
  window.addEventListener('beforeunload', leave);
  window.addEventListener('pagehide', leave);
  window.addEventListener('online', onBack);
  document.addEventListener('visibilitychange', onVisibility);
  return () => {
    window.removeEventListener('beforeunload', leave);
    window.removeEventListener('pagehide', leave);
    window.removeEventListener('online', onBack);
    document.removeEventListener('visibilitychange', onVisibility);
  };
}

/**
 * The global keys that belong to the frame itself. Escape leaves focus mode,
 * but only when nothing else (a dialog, a menu, the editor) handled it first.
 */
function frameKeys(): Stop {
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape' && !e.defaultPrevented && state.focus.peek()) {
      state.focus.value = false;
      e.preventDefault();
    }
  };
  window.addEventListener('keydown', onKey);
  return () => window.removeEventListener('keydown', onKey);
}

export function startRoot(): Stop {
  const stops: Stop[] = [];
  let alive = true;
  // Before the load, which ends by saying the app is ready.
  stops.push(startNoteStore());
  loadAll()
    .then(() => {
      if (!alive) return;
      // On a phone, with no note open, the folder tree is the first pane.
      if (state.phone.peek() && !state.selectedId.peek()) state.pane.value = 'tree';
      applyStartParameters();
    })
    .catch((err) => console.error('start-up load failed', err));
  // The system-wide shortcut opens a fresh note to type into.
  if (inShell) stops.push(listen('quick-note', () => quickNoteFromShell()));
  stops.push(contribute(quickCapture, () => openCapture('')));
  stops.push(contribute(noteRowMenu, noteMenuItems));
  for (const button of FRAME_TITLE_BUTTONS) stops.push(contribute(points.titleButtons, button));
  stops.push(startGlobalKeys());
  stops.push(trackLayout());
  stops.push(trackViewport());
  stops.push(frameKeys());
  stops.push(saveOnHide());
  stops.push(startShellWindow(flushSaves));
  // The first opened note should not wait for the editor's code.
  stops.push(preloadEditorLater());
  for (const start of points.rootServices.peek()) {
    try {
      stops.push(start());
    } catch (err) {
      console.error('a root service did not start', err);
    }
  }
  followSystemScheme();
  return () => {
    alive = false;
    for (const stop of stops.reverse()) {
      try {
        stop();
      } catch (err) {
        console.error('stopping the root failed', err);
      }
    }
  };
}
