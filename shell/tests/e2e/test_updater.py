"""The updater against a local https server: only signed packages are installed."""
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading

from harness import EXE, ShellTestCase, Shell, check, eq, wait_for, setUpModule, tearDownModule  # noqa: F401 (unittest runs these)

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
            srv.server_close()
