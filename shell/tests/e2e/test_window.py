"""The window: size, frame, moving and maximising, and a second instance."""
import time

from harness import APP_VERSION, EXE, ShellTestCase, Failure, Shell, check, eq, wait_for, setUpModule, tearDownModule  # noqa: F401 (unittest runs these)


class WindowTests(ShellTestCase):
    """Each test starts a shell of its own."""

    def test_window_geometry_and_frame(self):
        d = self.desktop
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
            eq(s.invoke("app.version"), ("ok", APP_VERSION), "app.version")
            # Shrinking below the minimum is refused by the window manager.
            d.x("xdotool", "windowsize", wid, "300", "200")
            time.sleep(0.8)
            g = s.geometry(wid)
            check(int(g["Width"]) >= 520 and int(g["Height"]) >= 480, "shrunk below minimum: %sx%s" % (g["Width"], g["Height"]))
            d.x("xdotool", "windowsize", wid, "900", "600")
            wait_for(lambda: s.geometry(wid)["Width"] == "900", what="resize to 900")
            # the page hears of the new size from the web process, after the X server
            wait_for(lambda: s.eval("return [innerWidth, innerHeight]") == [900, 600], what="page viewport after resize")
            # Maximise through the bridge, as the title bar does.
            s.eval("window.__resized = 0; window.quelvoShell.listen('window:resized', () => window.__resized++); return 1")
            s.invoke("window.toggleMaximize")
            wait_for(lambda: s.invoke("window.isMaximized") == ("ok", True), what="maximised")
            wait_for(lambda: s.eval("return window.__resized") > 0, what="window:resized event")
            s.invoke("window.toggleMaximize")
            wait_for(lambda: s.invoke("window.isMaximized") == ("ok", False), what="restored")
        finally:
            s.stop()

    def test_title_bar_drags_and_double_click_maximises(self):
        d = self.desktop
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
            s.eval("window.__pressed = false; addEventListener('mousedown', () => { window.__pressed = true; }, { capture: true, once: true }); return 1")
            d.x("xdotool", "mousedown", "1")
            # the move starts from the page's press; on a busy machine it arrives late
            wait_for(lambda: s.eval("return window.__pressed"), what="the press reaching the page")
            time.sleep(0.3)
            for step in range(1, 11):
                d.x("xdotool", "mousemove", str(x0 + int(spot[0]) - 12 * step), str(y0 + int(spot[1]) + 8 * step))
                time.sleep(0.05)
            d.x("xdotool", "mouseup", "1")

            def moved():
                g = s.geometry(wid)
                return abs(int(g["Absolute upper-left X"]) - (x0 - 120)) <= 8 and \
                    abs(int(g["Absolute upper-left Y"]) - (y0 + 80)) <= 8
            try:
                wait_for(moved, timeout=15, what="window moved by dragging the title bar")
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

    def test_second_instance_opens_its_own_window(self):
        d = self.desktop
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
