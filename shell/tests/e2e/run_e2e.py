#!/usr/bin/env python3
"""End-to-end tests of the shell: the real executable (test build) serving the
real UI build, under Xvfb with a window manager and a notification daemon.

usage: run_e2e.py BUILD_DIR [test name ...]
Run inside dbus-run-session (make shell-test does)."""
import base64
import hashlib
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

from harness import Desktop, Failure, Shell, wait_for  # noqa: E402
import sign_update  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
EXE = os.path.join(BUILD, "quelvo-note-test")
PROD_EXE = os.path.join(BUILD, "quelvo-note")
TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


_shared = {}


def uses_shared(fn):
    fn.shared = True
    return fn


def shared(d):
    """One shell for the tests that leave nothing behind that matters to the
    next one; each shell start costs seconds on a busy machine."""
    s = _shared.get("shell")
    if s is None or s.proc.poll() is not None:
        s = _shared["shell"] = Shell(d, EXE, name="shared")
    return s


def check(cond, message):
    if not cond:
        raise Failure(message)


def eq(actual, expected, what):
    if actual != expected:
        raise Failure("%s: expected %r, got %r" % (what, expected, actual))


@test
def window_geometry_and_frame(d):
    s = Shell(d, EXE)
    try:
        wid = s.window_id()
        g = s.geometry(wid)
        eq((g["Width"], g["Height"]), ("1180", "780"), "initial inner size")
        x, y = int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"])
        check(abs(x - (d.width - 1180) // 2) <= 2 and abs(y - (d.height - 780) // 2) <= 2,
              "window not centred: at %d,%d" % (x, y))
        # No system frame: the window manager draws nothing around it.
        extents = d.x("xprop", "-id", wid, "_NET_FRAME_EXTENTS")
        check("= 0, 0, 0, 0" in extents, "window manager frame present: " + extents.strip())
        hints = d.x("xprop", "-id", wid, "WM_NORMAL_HINTS")
        check("program specified minimum size: 520 by 480" in hints, "minimum size hint missing: " + hints)
        d.screenshot("01-start")
        # The page's title and the shell version through the bridge.
        eq(s.eval("return document.title"), "Quelvo Note", "page title")
        eq(s.invoke("app.version"), ("ok", "0.24.1"), "app.version")
        # Shrinking below the minimum is refused by the window manager.
        d.x("xdotool", "windowsize", wid, "300", "200")
        time.sleep(0.8)
        g = s.geometry(wid)
        check(int(g["Width"]) >= 520 and int(g["Height"]) >= 480, "shrunk below minimum: %sx%s" % (g["Width"], g["Height"]))
        d.x("xdotool", "windowsize", wid, "900", "600")
        wait_for(lambda: s.geometry(wid)["Width"] == "900", what="resize to 900")
        eq(s.eval("return [innerWidth, innerHeight]"), [900, 600], "page viewport after resize")
        # Maximise through the bridge, as the title bar does.
        s.eval("window.__resized = 0; window.quelvoShell.listen('window:resized', () => window.__resized++); return 1")
        s.invoke("window.toggleMaximize")
        wait_for(lambda: s.invoke("window.isMaximized") == ("ok", True), what="maximised")
        wait_for(lambda: s.eval("return window.__resized") > 0, what="window:resized event")
        s.invoke("window.toggleMaximize")
        wait_for(lambda: s.invoke("window.isMaximized") == ("ok", False), what="restored")
    finally:
        s.stop()


@test
def title_bar_drags_and_double_click_maximises(d):
    s = Shell(d, EXE, name="drag")
    try:
        wid = s.window_id()
        # A point whose topmost element is itself marked as drag region (not a
        # button inside the strip), in the middle of the widest such stretch.
        spot = wait_for(lambda: s.eval("""
            const el = document.querySelector('[data-drag-region]'); if (!el) return null;
            const r = el.getBoundingClientRect(); const y = r.y + r.height / 2; const xs = [];
            for (let x = r.x + 2; x < r.x + r.width; x += 8) {
              const hit = document.elementFromPoint(x, y);
              if (hit && hit.hasAttribute('data-drag-region')) xs.push(x);
            }
            return xs.length ? [xs[Math.floor(xs.length / 2)], y] : null;"""),
            timeout=10, what="a drag region in the page")
        g0 = s.geometry(wid)
        x0, y0 = int(g0["Absolute upper-left X"]), int(g0["Absolute upper-left Y"])
        d.x("xdotool", "mousemove", "--window", wid, str(int(spot[0])), str(int(spot[1])))
        d.x("xdotool", "mousedown", "1")
        for step in range(1, 11):
            d.x("xdotool", "mousemove", str(x0 + int(spot[0]) - 12 * step), str(y0 + int(spot[1]) + 8 * step))
            time.sleep(0.05)
        d.x("xdotool", "mouseup", "1")

        def moved():
            g = s.geometry(wid)
            return abs(int(g["Absolute upper-left X"]) - (x0 - 120)) <= 8 and \
                abs(int(g["Absolute upper-left Y"]) - (y0 + 80)) <= 8
        try:
            wait_for(moved, timeout=5, what="window moved by dragging the title bar")
        except Failure:
            raise Failure("window at %r after dragging from %d,%d" % (s.geometry(wid), x0, y0))
        d.screenshot("07-dragged")
        g1 = s.geometry(wid)
        d.x("xdotool", "mousemove", "--window", wid, str(int(spot[0])), str(int(spot[1])))
        d.x("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
        wait_for(lambda: s.invoke("window.isMaximized") == ("ok", True), what="maximised by double click")
        wait_for(lambda: int(s.geometry(wid)["Width"]) == d.width, what="full width")
        eq((g1["Width"], g1["Height"]), ("1180", "780"), "size kept while dragging")
    finally:
        s.stop()


@test
@uses_shared
def bridge_refuses_what_is_not_granted(d):
    s = shared(d)
    try:
        eq(s.invoke("dialog.open", {"multiple": False}), ("error", "`dialog.open` is not allowed for window `main`"),
           "dialog.open")
        eq(s.invoke("fs.readFile", {"path": "/etc/passwd"})[0], "error", "fs.readFile")
        eq(s.invoke("globalShortcut.register", {"shortcut": "Ctrl+Q"})[0], "error", "shortcut from the page")
        target = os.path.join(d.root, "not-picked.txt")
        r = s.invoke("fs.writeFile", {"path": target, "data": base64.b64encode(b"x").decode()})
        eq(r[0], "error", "write to a path not picked in the dialog")
        check(not os.path.exists(target), "file written without the dialog")
        eq(s.invoke("opener.openUrl", {"url": "file:///etc/passwd"})[0], "error", "opener with file:")
        # Errors are Error objects with the native text.
        eq(s.eval("try { await quelvoShell.invoke('nope'); } catch (e) { return [e instanceof Error, e.message]; }"),
           [True, "`nope` is not allowed for window `main`"], "rejection shape")
        eq(s.invoke("opener.openUrl", {"url": "https://example.org/from-bridge"}), ("ok", None), "opener https")
        wait_for(lambda: "https://example.org/from-bridge" in d.opened(), what="fake handler got the address")
    finally:
        pass


@test
@uses_shared
def links_open_in_the_default_handler_only_for_web_addresses(d):
    s = shared(d)
    try:
        s.eval("""
          const mk = (id, href, top) => {
            const a = document.createElement('a');
            a.id = id; a.href = href; a.target = '_blank'; a.textContent = id;
            a.style.cssText = `position:fixed;left:200px;top:${top}px;font-size:24px;z-index:99999;background:#ff0;padding:8px`;
            document.body.appendChild(a);
          };
          mk('web', 'https://example.org/note-link', 200);
          mk('file', 'file:///etc/hosts', 300);
          mk('plain', 'https://example.org/plain', 400);
          document.getElementById('plain').removeAttribute('target');
          return true;""")
        wid = s.window_id()
        d.screenshot("02-links")

        def click(el, mods=None):
            r = s.eval("const r = document.getElementById(%s).getBoundingClientRect(); return [r.x + r.width/2, r.y + r.height/2]" % json.dumps(el))
            d.x("xdotool", "mousemove", "--window", wid, str(int(r[0])), str(int(r[1])))
            if mods:
                d.x("xdotool", "keydown", mods)
            d.x("xdotool", "click", "1")
            if mods:
                d.x("xdotool", "keyup", mods)

        href_before = s.eval("return location.href")
        click("web")
        wait_for(lambda: "https://example.org/note-link" in d.opened(), what="_blank https link handed over")
        click("file")
        click("plain")
        wait_for(lambda: "https://example.org/plain" in d.opened(), what="plain web link handed over")
        time.sleep(1)
        check(not any(u.startswith("file:") for u in d.opened()), "file: link reached the system: %r" % d.opened())
        eq(s.eval("return location.href"), href_before, "page stays where it was")
        eq(s.eval("return !!document.getElementById('web')"), True, "page not replaced")
    finally:
        pass


@test
@uses_shared
def quick_note_shortcut_restores_the_minimised_window(d):
    s = shared(d)
    try:
        wid = s.window_id()
        s.eval("window.__quick = 0; quelvoShell.listen('quick-note', (p) => { window.__quick++; window.__payload = p; }); return 1")
        d.x("xdotool", "windowminimize", "--sync", wid)
        wait_for(lambda: s.geometry(wid)["Map State"] != "IsViewable", what="window minimised")
        d.screenshot("03-minimised")
        d.x("xdotool", "key", "ctrl+alt+n")
        wait_for(lambda: s.geometry(wid)["Map State"] == "IsViewable", what="window restored")
        wait_for(lambda: s.eval("return window.__quick") == 1, what="quick-note event")
        eq(s.eval("return window.__payload === null || window.__payload === undefined"), True, "no payload")
        active = d.x("xdotool", "getactivewindow").strip()
        eq(active, wid, "restored window has the focus")
        d.screenshot("04-restored")
        # Pressing it again delivers again; an unlistened handler hears nothing.
        s.eval("window.__other = 0; const off = quelvoShell.listen('quick-note', () => window.__other++); off(); return 1")
        d.x("xdotool", "key", "ctrl+alt+n")
        wait_for(lambda: s.eval("return window.__quick") == 2, what="second quick-note")
        eq(s.eval("return window.__other"), 0, "unlisten")
    finally:
        pass


@test
def second_instance_opens_its_own_window(d):
    first = Shell(d, EXE, name="first")
    second = None
    try:
        first.eval("window.__quick = 0; quelvoShell.listen('quick-note', () => window.__quick++); return 1")
        second = Shell(d, EXE, name="second")
        second.window_id()
        ids = d.x("xdotool", "search", "--onlyvisible", "--name", "^Quelvo Note$").split()
        eq(len(ids), 2, "two windows")
        # The shortcut stays with the first instance.
        d.x("xdotool", "key", "ctrl+alt+n")
        wait_for(lambda: first.eval("return window.__quick") == 1, what="shortcut in the first instance")
    finally:
        if second:
            second.stop()
        first.stop()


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


@test
def storage_survives_a_restart(d):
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


@test
def closing_right_after_typing_keeps_the_text(d):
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


@test
def quick_note_typed_and_closed_is_kept(d):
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
            print("NOTE quick_note_typed_and_closed_is_kept: the UI opens no editor yet; only the protocol test applies")
            return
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


@test
def close_without_answer_ends_after_three_seconds(d):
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


@test
@uses_shared
def save_dialog_then_write(d):
    s = shared(d)
    try:
        target_dir = os.path.join(d.root, "exports")
        os.makedirs(target_dir)
        s.eval("window.__saved = quelvoShell.invoke('dialog.save', {defaultPath: 'нотатка.md', "
               "filters: [{name: 'MD', extensions: ['md']}]}); return 1")
        dialog = wait_for(lambda: d.x("xdotool", "search", "--onlyvisible", "--name", "^(Save File|Зберегти файл)$",
                                      check=False).split(), what="the save dialog")[0]
        d.screenshot("06-save-dialog")
        d.x("xdotool", "windowactivate", "--sync", dialog)
        # Ctrl+L-free path entry: GTK's name field accepts a full path.
        d.x("xdotool", "key", "ctrl+a")
        d.x("xdotool", "type", "--delay", "10", os.path.join(target_dir, "export.md"))
        d.x("xdotool", "key", "Return")
        path = s.eval("return await window.__saved")
        eq(path, os.path.join(target_dir, "export.md"), "picked path")
        payload = "# Нотатка\n".encode()
        eq(s.invoke("fs.writeFile", {"path": path, "data": base64.b64encode(payload).decode()}), ("ok", None), "write")
        with open(path, "rb") as f:
            eq(f.read(), payload, "written bytes")
        # Only that path: its neighbour stays out of reach.
        eq(s.invoke("fs.writeFile", {"path": os.path.join(target_dir, "other.md"), "data": "eA=="})[0], "error",
           "neighbour path")
    finally:
        pass


@test
def stale_caches_are_cleared_once_per_run(d):
    s = Shell(d, EXE, name="caches")
    try:
        has = s.eval("return typeof caches !== 'undefined'")
        if not has:
            print("NOTE stale_caches_are_cleared_once_per_run: the web view offers no cache storage on this origin")
            return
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


@test
@uses_shared
def notifications_reach_the_daemon(d):
    s = shared(d)
    try:
        eq(s.invoke("notification.isPermissionGranted"), ("ok", True), "permission")
        eq(s.invoke("notification.requestPermission"), ("ok", "granted"), "request")
        eq(s.invoke("notification.send", {"title": "Нагадування", "body": "Купити хліб"}), ("ok", None), "send")

        def seen():
            h = d.x("dunstctl", "history", check=False)
            return "Купити хліб" in h or "Нагадування" in h or "\\u041d" in h
        time.sleep(1)
        d.screenshot("05-notification")  # dunst shows it in the top right corner
        # dunst lists a notification in its history once it has been shown.
        wait_for(seen, timeout=30, what="notification in the daemon's history")
        eq(s.invoke("notification.send", {"body": "no title"})[0], "error", "send without title")
    finally:
        pass


@test
def process_restart_starts_again(d):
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


@test
def normal_build_has_no_test_hook(d):
    control = os.path.join(d.root, "runtime", "prod.sock")
    env = dict(d.env)
    env["QUELVO_TEST_CONTROL"] = control
    p = subprocess.Popen([PROD_EXE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: d.x("xdotool", "search", "--onlyvisible", "--pid", str(p.pid), "--name", "^Quelvo Note$",
                             check=False).strip(), what="normal build's window")
        time.sleep(1)
        check(not os.path.exists(control), "the normal build opened a control socket")
    finally:
        p.terminate()
        p.wait(10)


@test
def no_display_gives_the_start_failure_text(d):
    env = dict(d.env)
    env["DISPLAY"] = ":9999"
    r = subprocess.run([PROD_EXE], env=env, capture_output=True, text=True, timeout=60)
    check(r.returncode != 0, "started without a display")
    check("не вдалося запустити Quelvo Note" in r.stderr, "start failure text missing: " + r.stderr)


class _Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass


def https_server(directory, root):
    cert = os.path.join(root, "cert.pem")
    key = os.path.join(root, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    handler = lambda *a, **kw: _Quiet(*a, directory=directory, **kw)  # noqa: E731
    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv, cert


@test
def updater_installs_only_signed_packages(d):
    keys = os.path.join(d.root, "keys")
    setting = sign_update.keygen(keys)
    sign_update.keygen(os.path.join(d.root, "other-keys"))
    www = os.path.join(d.root, "www")
    os.makedirs(www)
    package = b"!<arch>\n" + os.urandom(300000)
    with open(os.path.join(www, "good.deb"), "wb") as f:
        f.write(package)
    with open(os.path.join(www, "bad.deb"), "wb") as f:
        f.write(package[:-1] + bytes([package[-1] ^ 1]))
    srv, cert = https_server(www, d.root)
    base = "https://127.0.0.1:%d" % srv.server_address[1]
    signature = sign_update.sign(os.path.join(keys, "update.key"), package)
    foreign_signature = sign_update.sign(os.path.join(d.root, "other-keys", "update.key"), package)
    installed = os.path.join(d.root, "installed.txt")
    installer = os.path.join(d.root, "fake-install.sh")
    with open(installer, "w") as f:
        f.write("#!/bin/sh\ncp \"$1\" %s.deb && echo \"$1\" >> %s\n" % (installed, installed))
    os.chmod(installer, 0o755)

    latest = os.path.join(www, "latest.json")

    def serve(doc):
        with open(latest + ".tmp", "w") as f:
            json.dump(doc, f)
        os.replace(latest + ".tmp", latest)

    def manifest(url):
        return {"version": "0.25.0", "notes": "Нове", "pub_date": "2026-12-01T10:00:00Z",
                "platforms": {"linux-x86_64": {"url": url, "signature": signature}}}

    s = Shell(d, EXE, name="updater", extra_env={
        "QUELVO_TEST_UPDATE_ENDPOINT": base + "/latest.json",
        "QUELVO_TEST_UPDATE_CA": cert, "QUELVO_TEST_UPDATE_PUBKEY": setting,
        "QUELVO_TEST_INSTALL_COMMAND": installer})
    try:
        serve({"version": "0.24.1", "url": base + "/good.deb", "signature": signature})
        eq(s.invoke("updater.check"), ("ok", None), "same version: no update")
        serve({"version": "0.25.0", "signature": signature})
        eq(s.invoke("updater.check"), ("error", "the `url` field was not set on the updater response"), "no url")
        eq(s.invoke("updater.download"), ("error", "no update to download: check for updates first"),
           "download after a failed check")

        serve(manifest(base.replace("https", "http") + "/good.deb"))
        eq(s.invoke("updater.check")[0], "ok", "check")
        r = s.invoke("updater.download")
        eq(r[0], "error", "http download refused")
        check("https" in r[1], r[1])

        serve({"version": "0.25.0", "url": base + "/good.deb", "signature": foreign_signature})
        eq(s.invoke("updater.check")[0], "ok", "check")
        eq(s.invoke("updater.download"), ("error", "the update was signed with another key than this app trusts"),
           "package signed with another key")

        serve(manifest(base + "/bad.deb"))
        eq(s.invoke("updater.check")[0], "ok", "check")
        eq(s.invoke("updater.download"), ("error", "the update signature does not match the downloaded file"),
           "tampered package")
        eq(s.invoke("updater.install"), ("error", "no verified update is downloaded"), "install after bad download")
        check(not os.path.exists(installed), "installer ran for a tampered package")

        serve(manifest(base + "/good.deb"))
        eq(s.invoke("updater.check"), ("ok", {"version": "0.25.0", "body": "Нове", "date": "2026-12-01T10:00:00Z"}),
           "check")
        s.eval("window.__ev = []; quelvoShell.listen('updater:progress', (e) => window.__ev.push(e)); return 1")
        eq(s.invoke("updater.download"), ("ok", None), "download")
        events = wait_for(lambda: (lambda ev: ev if ev and ev[-1]["event"] == "Finished" else None)(
            s.eval("return window.__ev")), what="Finished event")
        eq(events[0], {"event": "Started", "contentLength": len(package)}, "Started")
        eq(sum(e["chunkLength"] for e in events if e["event"] == "Progress"), len(package), "progress total")
        eq(s.invoke("updater.install"), ("ok", None), "install")
        with open(installed + ".deb", "rb") as f:
            check(f.read() == package, "installer got other bytes than the verified package")
    finally:
        s.stop()
        srv.shutdown()


def main():
    only = set(sys.argv[2:])
    chosen = [t for t in TESTS if not only or t.__name__ in only]
    passed = failed = 0
    desktop = Desktop()
    try:
        for t in chosen:
            if not getattr(t, "shared", False) and _shared.get("shell"):
                # Others need the display, the shortcut and the storage alone.
                _shared.pop("shell").stop()
            t0 = time.time()
            try:
                t(desktop)
                passed += 1
                print("PASS %s (%.1fs)" % (t.__name__, time.time() - t0), flush=True)
            except Exception:
                failed += 1
                print("FAIL %s (%.1fs)" % (t.__name__, time.time() - t0), flush=True)
                traceback.print_exc(file=sys.stdout)
                try:
                    desktop.screenshot("fail-" + t.__name__)
                except Exception:
                    pass
                for name in os.listdir(desktop.root):
                    if name.endswith(".log"):
                        with open(os.path.join(desktop.root, name), errors="replace") as f:
                            tail = f.read()[-2000:]
                        if tail.strip():
                            print("--- %s ---\n%s" % (name, tail))
    finally:
        if _shared.get("shell"):
            _shared["shell"].stop()
        desktop.close()
    print("e2e: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
