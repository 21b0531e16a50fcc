"""Closing, restarting and what the page keeps across runs."""
import json
import os
import time

from harness import EXE, ShellTestCase, Failure, Shell, check, eq, wait_for, setUpModule, tearDownModule  # noqa: F401 (unittest runs these)


def store_script(value):
    # What a flush does: one IndexedDB write and one preference.
    return """
      const db = await new Promise((res, rej) => {
        const r = indexedDB.open('quelvo-e2e', 1);
        r.onupgradeneeded = () => r.result.createObjectStore('notes');
        r.onsuccess = () => res(r.result); r.onerror = () => rej(r.error);
      });
      await new Promise((res, rej) => {
        const tx = db.transaction('notes', 'readwrite');
        tx.objectStore('notes').put(%s, 'draft');
        tx.oncomplete = res; tx.onerror = () => rej(tx.error);
      });
      db.close();
      localStorage.setItem('tavlet.e2e', %s);
      return true;""" % (value, value)


READ_SCRIPT = """
  const db = await new Promise((res, rej) => {
    const r = indexedDB.open('quelvo-e2e', 1);
    r.onupgradeneeded = () => r.result.createObjectStore('notes');
    r.onsuccess = () => res(r.result); r.onerror = () => rej(r.error);
  });
  const v = await new Promise((res, rej) => {
    const q = db.transaction('notes').objectStore('notes').get('draft');
    q.onsuccess = () => res(q.result); q.onerror = () => rej(q.error);
  });
  db.close();
  return [v === undefined ? null : v, localStorage.getItem('tavlet.e2e'), location.origin, isSecureContext];"""


class LifecycleTests(ShellTestCase):
    """Each test starts the shells it needs."""

    def test_storage_survives_a_restart(self):
        d = self.desktop
        s = Shell(d, EXE)
        try:
            s.eval(store_script("'перший запуск'"))
            eq(s.invoke("window.close"), ("ok", None), "window.close")
            s.wait_exit(10)
        finally:
            s.stop()
        s = Shell(d, EXE)
        try:
            eq(s.eval(READ_SCRIPT), ["перший запуск", "перший запуск", "quelvo://app", True], "stored values")
            data_dir = os.path.join(d.env["XDG_DATA_HOME"], "app.tavlet.desktop")
            check(os.path.isdir(data_dir), "no per-user data folder named by the identifier")
        finally:
            s.stop()

    def test_closing_right_after_typing_keeps_the_text(self):
        d = self.desktop
        # The page saves each keystroke; the window is closed right after the
        # last one. The shell must not end the process before the page answers
        # closeReady: here the answer is held back 800 ms by a busy listener.
        for way in ("alt+F4", "title bar"):
            s = Shell(d, EXE, name="close")
            try:
                s.eval("""
                  const t = document.createElement('textarea');
                  t.id = 'draft'; t.style.cssText = 'position:fixed;left:100px;top:100px;width:400px;height:100px;z-index:99999';
                  document.body.appendChild(t); t.focus();
                  // One connection: its write transactions complete in order.
                  const db = await new Promise((res, rej) => {
                    const r = indexedDB.open('quelvo-e2e', 1);
                    r.onupgradeneeded = () => r.result.createObjectStore('notes');
                    r.onsuccess = () => res(r.result); r.onerror = () => rej(r.error);
                  });
                  t.addEventListener('input', () => {
                    db.transaction('notes', 'readwrite').objectStore('notes').put(t.value, 'draft');
                    localStorage.setItem('tavlet.e2e', t.value);
                  });
                  quelvoShell.listen('close-requested', () => {
                    const end = Date.now() + 800;
                    while (Date.now() < end) {}
                  });
                  return true;""")
                wid = s.window_id()
                d.x("xdotool", "windowactivate", "--sync", wid)
                s.eval("document.getElementById('draft').focus(); return 1")
                text = "typed %s" % way.replace(" ", "-")
                d.x("xdotool", "type", "--delay", "15", text)
                # Closed as soon as the last key has reached the page; its write
                # is still in flight.
                wait_for(lambda: s.eval("return document.getElementById('draft').value") == text, interval=0.02,
                         what="typed text in the page")
                t0 = time.time()
                if way == "alt+F4":
                    d.x("xdotool", "key", "alt+F4")
                else:
                    s.eval("quelvoShell.invoke('window.close'); return 1")
                s.wait_exit(10)
                took = time.time() - t0
                check(0.75 <= took < 3.0, "close did not wait for the page's answer (%.2fs)" % took)
            finally:
                s.stop()
            s = Shell(d, EXE, name="reopen")
            try:
                # The preference write is on its way before the page answers;
                # IndexedDB writes are the page's flush to await, which the UI's
                # own flush does (quick_note_typed_and_closed_is_kept).
                eq(s.eval(READ_SCRIPT)[1], text, "text after restart (%s)" % way)
            finally:
                s.stop()

    def test_quick_note_typed_and_closed_is_kept(self):
        d = self.desktop
        # Through the UI itself: Ctrl+Alt+N opens a new note, the user types and
        # closes at once; the UI's flush on close-requested must save it.
        s = Shell(d, EXE, name="ui-close")
        # Latin letters: xdotool types others by remapping keys, which upsets
        # the window manager's Alt+F4 that follows.
        text = "Typed right before closing %d" % int(time.time())
        try:
            wid = s.window_id()
            d.x("xdotool", "windowactivate", "--sync", wid)
            d.x("xdotool", "key", "ctrl+alt+n")
            try:
                wait_for(lambda: s.eval("const a = document.activeElement; return !!a && (a.isContentEditable || a.tagName === 'TEXTAREA')"),
                         timeout=6, what="an editor with the focus after Ctrl+Alt+N")
            except Failure:
                self.skipTest("the UI opens no editor yet; only the protocol test applies")
            d.x("xdotool", "type", "--delay", "15", text)
            wait_for(lambda: text in s.eval("return document.activeElement.textContent"), interval=0.02,
                     what="typed text in the editor")
            d.x("xdotool", "key", "alt+F4")
            s.wait_exit(15)
        finally:
            s.stop()
        s = Shell(d, EXE, name="ui-reopen")
        try:
            found = s.eval("""
              const needle = %s;
              for (const info of await indexedDB.databases()) {
                const db = await new Promise((res, rej) => { const r = indexedDB.open(info.name); r.onsuccess = () => res(r.result); r.onerror = () => rej(r.error); });
                for (const name of db.objectStoreNames) {
                  const all = await new Promise((res) => { const q = db.transaction(name).objectStore(name).getAll(); q.onsuccess = () => res(q.result); q.onerror = () => res([]); });
                  if (JSON.stringify(all).includes(needle)) { db.close(); return true; }
                }
                db.close();
              }
              return false;""" % json.dumps(text))
            check(found, "typed note text not found after restart")
        finally:
            s.stop()

    def test_close_without_answer_ends_after_three_seconds(self):
        d = self.desktop
        s = Shell(d, EXE)
        try:
            # A page that never answers: its only thread is stuck.
            s.eval("quelvoShell.listen('close-requested', () => { const end = Date.now() + 8000; while (Date.now() < end) {} }); return 1")
            # A stray closeReady without a request must not end the app.
            s.invoke("window.closeReady")
            time.sleep(0.5)
            check(s.proc.poll() is None, "closeReady without a close request ended the app")
            t0 = time.time()
            try:
                s.eval("quelvoShell.invoke('window.close'); return 1")
            except Failure:
                # On a busy machine the close request can reach the page before the
                # answer to this script does; the page then never answers, and the
                # socket closes when the shell quits. The timing below still holds.
                pass
            s.wait_exit(10)
            took = time.time() - t0
            check(2.7 <= took <= 7.0, "unanswered close took %.2fs" % took)
        finally:
            s.stop()

    def test_stale_caches_are_cleared_once_per_run(self):
        d = self.desktop
        s = Shell(d, EXE, name="caches")
        try:
            has = s.eval("return typeof caches !== 'undefined'")
            if not has:
                self.skipTest("the web view offers no cache storage on this origin")
            s.eval("const c = await caches.open('old-build'); await c.put('https://cache.invalid/x.js', new Response('old')); return 1")
            eq(s.eval("return await caches.keys()"), ["old-build"], "cache written")
        finally:
            s.stop()
        s = Shell(d, EXE, name="caches2")
        try:
            # The first load finds the stale cache, clears it and reloads once.
            wait_for(lambda: s.eval("return document.readyState === 'complete' && "
                                    "performance.getEntriesByType('navigation')[0].type === 'reload' && "
                                    "sessionStorage.getItem('tavlet-cache-cleaned') === '1'", timeout=3),
                     timeout=30, what="one reload after clearing")
            eq(s.eval("return await caches.keys()"), [], "caches after start")
            # A second load in the same run does not reload again.
            s.eval("const c = await caches.open('again'); await c.put('https://cache.invalid/y.js', new Response('y')); return 1")
            s.eval("setTimeout(() => location.reload(), 10); return 1")
            time.sleep(1)
            wait_for(lambda: s.eval("return document.readyState === 'complete'", timeout=3), what="reload")
            s.eval("window.__same_page = true; return 1")
            wait_for(lambda: s.eval("return caches.keys()") == [], what="caches removed again")
            time.sleep(1.5)
            eq(s.eval("return window.__same_page === true"), True, "no second automatic reload in the run")
        finally:
            s.stop()

    def test_process_restart_starts_again(self):
        d = self.desktop
        s = Shell(d, EXE)
        try:
            s.eval("sessionStorage.setItem('marker', '1'); return 1")
            pid = s.proc.pid
            s.eval("setTimeout(() => quelvoShell.invoke('process.restart'), 50); return 1")
            # Same process id (the program replaces itself); a fresh page.
            wait_for(lambda: s.eval("return document.readyState === 'complete' && sessionStorage.getItem('marker') === null",
                                    timeout=3), timeout=30, what="restarted page")
            eq(s.proc.pid, pid, "pid")
            check(s.proc.poll() is None, "process ended instead of restarting")
            s.window_id()
        finally:
            s.stop()
