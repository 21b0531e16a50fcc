"""Drives the real shell under Xvfb: a private display, window manager,
notification daemon and XDG folders per test module, and the test build's
control socket to run scripts in the page. The test modules (test_*.py) run on
the standard unittest runner; see ShellTestCase at the end."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest


class Failure(AssertionError):
    """A check that did not hold; unittest counts it as a failure."""


def wait_for(predicate, timeout=15.0, interval=0.1, what="condition"):
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        try:
            last = predicate()
            if last:
                return last
        except Exception as e:  # the thing may not be up yet
            last = e
        time.sleep(interval)
    raise Failure("timed out waiting for %s (last: %r)" % (what, last))


def run(*args, check=True, env=None):
    r = subprocess.run(args, capture_output=True, text=True, env=env)
    if check and r.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(args), r.stderr.strip()))
    return r.stdout


class Desktop:
    """Xvfb + openbox + dunst + private XDG folders and a fake default
    handler for web addresses that only records what it was given."""

    def __init__(self, width=1920, height=1080):
        self.root = tempfile.mkdtemp(prefix="quelvo-e2e-")
        self.procs = []
        self.width, self.height = width, height
        for d in ("data", "config", "cache", "runtime", "shots"):
            os.makedirs(os.path.join(self.root, d), mode=0o700)
        self.opened_log = os.path.join(self.root, "opened.txt")
        apps = os.path.join(self.root, "data", "applications")
        os.makedirs(apps)
        recorder = os.path.join(self.root, "record-opened.sh")
        with open(recorder, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % self.opened_log)
        os.chmod(recorder, 0o755)
        with open(os.path.join(apps, "quelvo-test-opener.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                    "Exec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                    "x-scheme-handler/tel;\nNoDisplay=true\n" % recorder)
        with open(os.path.join(self.root, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for s in ("http", "https", "mailto", "tel"):
                f.write("x-scheme-handler/%s=quelvo-test-opener.desktop\n" % s)
        self.env = dict(os.environ)
        for k in ("WAYLAND_DISPLAY", "QUELVO_TEST_CONTROL", "QUELVO_TEST_PAINT_FILE"):
            self.env.pop(k, None)
        self.env.update({
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "XDG_SESSION_TYPE": "x11",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        })
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0",
                                 "%dx%dx24" % (width, height), "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(xvfb)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise Failure("Xvfb did not start")
            display += chunk
        os.close(r)
        self.env["DISPLAY"] = ":" + display.decode().strip()
        self.spawn(["openbox", "--sm-disable"])
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK" in run("xprop", "-root", env=self.env), what="openbox")
        self.spawn(["dunst"])
        wait_for(lambda: "org.freedesktop.Notifications" in run(
            "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.ListNames", env=self.env), what="notification daemon")

    def spawn(self, args, **kw):
        p = subprocess.Popen(args, env=kw.pop("env", self.env), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, **kw)
        self.procs.append(p)
        return p

    def x(self, *args, check=True):
        return run(*args, check=check, env=self.env)

    def screenshot(self, name):
        path = os.path.join(self.root, "shots", name + ".png")
        self.x("import", "-window", "root", path)
        keep = os.environ.get("QUELVO_E2E_SHOTS")
        if keep:
            os.makedirs(keep, exist_ok=True)
            shutil.copy(path, os.path.join(keep, name + ".png"))
        return path

    def opened(self):
        try:
            with open(self.opened_log) as f:
                return [l.strip() for l in f if l.strip()]
        except FileNotFoundError:
            return []

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.root, ignore_errors=True)


class Shell:
    """One run of the shell's test build."""

    def __init__(self, desktop, exe, extra_env=None, name="shell"):
        self.desktop = desktop
        self.control = os.path.join(desktop.root, "runtime", name + ".sock")
        env = dict(desktop.env)
        env["QUELVO_TEST_CONTROL"] = self.control
        env.update(extra_env or {})
        self.log_path = os.path.join(desktop.root, name + ".log")
        self.log = open(self.log_path, "ab")
        self.started = time.time()
        self.proc = subprocess.Popen([exe], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.sock = None
        wait_for(lambda: self.eval("return document.readyState === 'complete' && !!window.quelvoShell",
                                   timeout=5), timeout=30, what="page loaded in the shell")

    def _connect(self):
        if self.sock is None:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect(self.control)
            except OSError:
                s.close()
                raise
            self.sock = s
            self.reader = s.makefile("r")
        return self.sock

    def _disconnect(self):
        if self.sock is not None:
            try:
                self.reader.close()
                self.sock.close()
            except OSError:
                pass
            self.sock = None

    def eval(self, script, timeout=30):
        """Runs `script` as the body of an async function in the page."""
        if self.proc.poll() is not None:
            raise Failure("shell exited with %s" % self.proc.returncode)
        try:
            s = self._connect()
            s.settimeout(timeout)
            s.sendall((json.dumps({"script": script}) + "\n").encode())
            line = self.reader.readline()
        except OSError:
            self._disconnect()
            raise
        if not line:
            self._disconnect()
            raise Failure("control socket closed")
        answer = json.loads(line)
        if not answer.get("ok"):
            raise Failure("script failed: %s" % answer.get("error"))
        return answer.get("value")

    def invoke(self, op, args=None):
        """Calls the bridge from the page; returns ("ok", value) or ("error", message)."""
        return tuple(self.eval(
            "try { return ['ok', await window.quelvoShell.invoke(%s, %s)]; }"
            " catch (e) { return ['error', String(e && e.message)]; }" % (json.dumps(op), json.dumps(args or {}))))

    def window_id(self):
        out = wait_for(lambda: self.desktop.x("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                                              "--name", "^Quelvo Note$", check=False).split(),
                       what="the window")
        return out[0]

    def geometry(self, wid=None):
        info = self.desktop.x("xwininfo", "-id", wid or self.window_id())
        vals = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height", "Map State"):
                if line.startswith(key + ":"):
                    vals[key] = line.split(":", 1)[1].strip()
        return vals

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("shell did not exit within %ss" % timeout)

    def stop(self):
        self._disconnect()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


# ---- unittest glue: one desktop per test module, shared by its tests ----

# The app's version, written once for the shell and the web UI.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "VERSION")) as _f:
    APP_VERSION = _f.read().strip()

BUILD = os.path.abspath(os.environ.get("QUELVO_SHELL_BUILD") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "build", "shell"))
EXE = os.path.join(BUILD, "quelvo-note-test")
PROD_EXE = os.path.join(BUILD, "quelvo-note")

_desktop = None


def setUpModule():
    """Each test module runs on a display of its own; import this into it."""
    global _desktop
    _desktop = Desktop()


def tearDownModule():
    global _desktop
    if _desktop:
        _desktop.close()
        _desktop = None


def check(cond, message):
    if not cond:
        raise Failure(message)


def eq(actual, expected, what):
    if actual != expected:
        raise Failure("%s: expected %r, got %r" % (what, expected, actual))


class ShellTestCase(unittest.TestCase):
    """A test against the real shell on the module's desktop. A failing test
    leaves a screenshot and prints the tails of the shells' logs."""

    # Tests of a class that sets this share one shell (shared_shell()); each
    # shell start costs seconds on a busy machine.
    uses_shared_shell = False
    _shared = None

    @property
    def desktop(self):
        if _desktop is None:
            raise Failure("no desktop: import setUpModule and tearDownModule from harness into the test module")
        return _desktop

    def shared_shell(self):
        cls = type(self)
        if not cls.uses_shared_shell:
            raise Failure("%s does not share a shell" % cls.__name__)
        s = cls._shared
        if s is None or s.proc.poll() is not None:
            s = cls._shared = Shell(self.desktop, EXE, name="shared")
        return s

    @classmethod
    def tearDownClass(cls):
        # The next class needs the display, the shortcut and the storage alone.
        if cls._shared is not None:
            cls._shared.stop()
            cls._shared = None
        super().tearDownClass()

    def run(self, result=None):
        if result is None:
            return super().run(result)
        before = len(result.failures) + len(result.errors)
        outcome = super().run(result)
        if len(result.failures) + len(result.errors) > before:
            self._leave_traces()
        return outcome

    def _leave_traces(self):
        d = _desktop
        if d is None:
            return
        try:
            d.screenshot("fail-" + self._testMethodName)
        except Exception:
            pass
        for name in sorted(os.listdir(d.root)):
            if name.endswith(".log"):
                with open(os.path.join(d.root, name), errors="replace") as f:
                    tail = f.read()[-2000:]
                if tail.strip():
                    print("--- %s ---\n%s" % (name, tail), file=sys.stderr)
