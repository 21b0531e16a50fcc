"""Page calls to native services, on one running shell: refusals, the opener and
links, the quick-note shortcut, the save dialog and notifications."""
import base64
import json
import os
import time

from harness import ShellTestCase, check, eq, wait_for, setUpModule, tearDownModule  # noqa: F401 (unittest runs these)


class BridgeTests(ShellTestCase):
    """Share one shell: none of them leaves behind anything that matters to the next."""
    uses_shared_shell = True

    def test_bridge_refuses_what_is_not_granted(self):
        d = self.desktop
        s = self.shared_shell()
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

    def test_links_open_in_the_default_handler_only_for_web_addresses(self):
        d = self.desktop
        s = self.shared_shell()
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

    def test_quick_note_shortcut_restores_the_minimised_window(self):
        d = self.desktop
        s = self.shared_shell()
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

    def test_save_dialog_then_write(self):
        d = self.desktop
        s = self.shared_shell()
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

    def test_notifications_reach_the_daemon(self):
        d = self.desktop
        s = self.shared_shell()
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
