"""The updater against a local https server: only signed packages are installed,
and the whole update path runs from the About dialog of the page."""
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

from harness import APP_VERSION, EXE, ShellTestCase, Shell, check, eq, wait_for, setUpModule, tearDownModule  # noqa: F401 (unittest runs these)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import sign_update  # noqa: E402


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


class UpdaterTests(ShellTestCase):
    """A local https server stands in for the update server."""

    def test_updater_installs_only_signed_packages(self):
        d = self.desktop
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
            serve({"version": APP_VERSION, "url": base + "/good.deb", "signature": signature})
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
            srv.server_close()


def newer(version):
    """A version above `version`."""
    x, y, z = (int(p) for p in version.split("."))
    return "%d.%d.%d" % (x, y + 1, 0)


# Page helpers: the app's own controls, found and clicked as a person would.
CLICK_MENU_ENTRY = """
document.querySelector('button.profile-btn').click();
await new Promise((r) => setTimeout(r, 50));
const item = [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent.trim() === %s);
if (!item) return false;
item.click();
return true;
"""
ABOUT_STATE = """
const about = document.querySelector('.upd-about');
if (!about) return null;
const line = about.querySelector('[data-update-status]');
const button = about.querySelector('button[name="update-action"]');
const win = about.querySelector('[data-version="windows"]');
const banner = document.querySelector('.upd-banner');
return {status: line && line.dataset.updateStatus, line: line && line.textContent, button: button && button.textContent,
        disabled: !!(button && button.disabled), windows: win && win.textContent, banner: banner && banner.textContent};
"""
PRESS_ABOUT_BUTTON = "document.querySelector('.upd-about button[name=\"update-action\"]').click(); return true"


class UpdateFromAboutTests(ShellTestCase):
    """The page drives the updater: About → check → refresh → installed → restarted."""

    def test_update_from_the_about_dialog(self):
        d = self.desktop
        keys = os.path.join(d.root, "about-keys")
        setting = sign_update.keygen(keys)
        www = os.path.join(d.root, "about-www")
        os.makedirs(www)
        package = b"!<arch>\n" + os.urandom(200000)
        with open(os.path.join(www, "app.deb"), "wb") as f:
            f.write(package)
        srv, cert = https_server(www, d.root)
        base = "https://127.0.0.1:%d" % srv.server_address[1]
        version = newer(APP_VERSION)
        with open(os.path.join(www, "latest.json"), "w") as f:
            json.dump({"version": version, "notes": "Нове", "pub_date": "2026-12-01T10:00:00Z",
                       "platforms": {"linux-x86_64": {"url": base + "/app.deb",
                                                      "signature": sign_update.sign(os.path.join(keys, "update.key"), package)}}}, f)
        installed = os.path.join(d.root, "about-installed.deb")
        refuse = os.path.join(d.root, "refuse-install")
        installer = os.path.join(d.root, "about-install.sh")
        with open(installer, "w") as f:
            f.write("#!/bin/sh\n[ -e %s ] && { echo 'dpkg: error processing archive' >&2; exit 1; }\ncp \"$1\" %s\n"
                    % (refuse, installed))
        os.chmod(installer, 0o755)
        open(refuse, "w").close()

        s = Shell(d, EXE, name="about-update", extra_env={
            "QUELVO_TEST_UPDATE_ENDPOINT": base + "/latest.json",
            "QUELVO_TEST_UPDATE_CA": cert, "QUELVO_TEST_UPDATE_PUBKEY": setting,
            "QUELVO_TEST_INSTALL_COMMAND": installer})
        pid = s.proc.pid

        def about_when(status, what, timeout=60):
            seen = []

            def probe():
                a = s.eval(ABOUT_STATE)
                seen[:] = [a]
                return a if a and a["status"] == status else None
            try:
                return wait_for(probe, timeout=timeout, what=what)
            except Exception as e:
                raise AssertionError("%s; the dialog showed %r" % (e, seen[0] if seen else None))

        def app_ready():
            return s.eval("return document.documentElement.dataset.ready === '1'", timeout=5)

        try:
            # The interface language is the person's choice; these texts are Ukrainian.
            s.eval("localStorage.setItem('tavlet.lang', 'uk'); setTimeout(() => location.reload(), 10); return 1")
            time.sleep(0.5)
            wait_for(app_ready, timeout=30, what="the app after choosing the language")
            s.eval("window.beforeUpdate = true; return 1")

            # The background check a few seconds after start finds the update and shows the banner.
            banner = wait_for(lambda: s.eval("const b = document.querySelector('.upd-banner'); return b && b.textContent"),
                              timeout=60, what="the update banner")
            check(("Доступна нова версія %s" % version) in banner, "banner: %r" % banner)

            wait_for(lambda: s.eval(CLICK_MENU_ENTRY % json.dumps("Про застосунок")), what="About in the application menu")
            about = wait_for(lambda: (lambda a: a if a and a["windows"] != "v…" else None)(s.eval(ABOUT_STATE)),
                             what="the About dialog")
            check(about["windows"].startswith("v" + APP_VERSION), "shell version in About: %r" % about["windows"])
            eq((about["status"], about["line"], about["button"]),
               ("available", "Доступна версія %s" % version, "Оновити зараз"), "status in About")

            # An installer that fails leaves the running app as it was.
            s.eval(PRESS_ABOUT_BUTTON)
            about = about_when("error", "the failed install")
            check(about["line"].startswith("the update could not be installed") and "dpkg" in about["line"],
                  "error line: %r" % about["line"])
            eq(s.eval("return window.beforeUpdate === true"), True, "the page stayed after a failed install")
            check(not os.path.exists(installed), "the failed installer left a package behind")
            eq(s.proc.pid, pid, "same process")

            # Checked again by hand and installed: the app restarts into the new version.
            os.remove(refuse)
            eq(about["button"], "Перевірити оновлення", "button after a failure")
            s.eval(PRESS_ABOUT_BUTTON)
            about_when("available", "the update found again")
            s.eval(PRESS_ABOUT_BUTTON)
            wait_for(lambda: os.path.exists(installed), timeout=60, what="the installer")

            def restarted():
                try:
                    return s.eval("return document.documentElement.dataset.ready === '1' && !('beforeUpdate' in window)",
                                  timeout=5)
                except Exception:
                    s._disconnect()
                    raise
            wait_for(restarted, timeout=45, what="the app restarted")
            check(s.proc.poll() is None, "the shell ended instead of restarting")
            with open(installed, "rb") as f:
                check(f.read() == package, "installer got other bytes than the verified package")
        finally:
            s.stop()
            srv.shutdown()
            srv.server_close()
