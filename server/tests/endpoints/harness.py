"""Shared parts of the HTTP tests of quelvo-server: the real binary on 127.0.0.1.

The binary comes from QUELVO_SERVER. Without QUELVO_STORES every server gets
its own SQLite directory; with it (three PostgreSQL addresses separated by
spaces) the same tests run against PostgreSQL.

Every test method is one group of checks. A check that fails is reported as a
failed subtest and the group goes on, so one fault does not hide the others;
the number of checks run and passed is printed when the run ends.
"""
import atexit
import base64
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding, rsa

CLIENT_ID = "test-client.apps.example"
ADMIN = "admin@example.com"
ALICE = "alice@example.com"
BOB = "bob@example.com"

MSG = {
    "json": "Некоректний JSON",
    "request": "Некоректний запит",
    "config": "Сервер ще не налаштований: немає ні SYNC_TOKEN, ні GOOGLE_CLIENT_ID",
    "key": "Невірний ключ",
    "noprofile": "Цей пристрій підключено без профілю",
    "access": "Цей акаунт Google не має доступу до цього сервера. Попросіть адміністратора додати вашу адресу",
    "failures": "Забагато невдалих спроб. Зачекайте кілька хвилин",
    "signins": "Забагато незавершених входів. Зачекайте кілька хвилин",
    "usercode": "Код входу недійсний або застарів. Створіть новий у застосунку",
    "expired": "Запит на вхід застарів. Почніть знову",
    "code": "Код недійсний або застарів",
    "device": "Не вказано пристрій",
    "prefs": "Налаштування профілю завеликі",
    "confirm": "Потрібне підтвердження",
    "nofile": "Файл не знайдено",
    "badfile": "Некоректний файл",
    "filetype": "Такий тип файлу не підтримується",
    "images": "Закінчилося місце для картинок",
}

def b64u(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Keys:
    def __init__(self, kid):
        self.kid = kid
        self.key = rsa.generate_private_key(public_exponent=65537, key_size=2048)

    def jwk(self):
        nums = self.key.public_key().public_numbers()
        n = nums.n.to_bytes((nums.n.bit_length() + 7) // 8, "big")
        e = nums.e.to_bytes((nums.e.bit_length() + 7) // 8, "big")
        return {"kty": "RSA", "kid": self.kid, "use": "sig", "alg": "RS256", "n": b64u(n), "e": b64u(e)}

    def token(self, email, aud=CLIENT_ID, iss="https://accounts.google.com", exp_in=3600, alg="RS256",
              verified=True, name="Test User", kid=None):
        now = int(time.time())
        header = {"alg": alg, "kid": kid or self.kid, "typ": "JWT"}
        payload = {"iss": iss, "aud": aud, "sub": "sub-" + email, "email": email, "email_verified": verified,
                   "name": name, "picture": "https://example.com/p.png", "iat": now, "exp": now + exp_in}
        signing = b64u(json.dumps(header).encode()) + "." + b64u(json.dumps(payload).encode())
        sig = self.key.sign(signing.encode(), padding.PKCS1v15(), hashes.SHA256())
        return signing + "." + b64u(sig)


class Server:
    def __init__(self, binary, workdir, name, store=None, env=None):
        self.binary = binary
        self.dir = os.path.join(workdir, name)
        os.makedirs(self.dir, exist_ok=True)
        self.port = free_port()
        self.store = store
        self.env = dict(os.environ)
        for k in list(self.env):
            if k in ("SYNC_TOKEN", "GOOGLE_CLIENT_ID", "ADMIN_EMAILS") or k.startswith("LIMIT_"):
                del self.env[k]
        self.env.update(env or {})
        self.proc = None
        self.log = None

    def start(self):
        args = [self.binary, "--listen", f"127.0.0.1:{self.port}", "--data", self.dir]
        if self.store:
            args += ["--store", self.store]
        if self.log is None or self.log.closed:
            self.log = open(os.path.join(self.dir, "server.log"), "ab")
        self.proc = subprocess.Popen(args, env=self.env, stdout=self.log, stderr=self.log)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                status, _, _ = self.call("GET", "/version")
                if status == 200:
                    return self
            except OSError:
                pass
            if self.proc.poll() is not None:
                raise RuntimeError(f"server exited with {self.proc.returncode}, see {self.dir}/server.log")
            time.sleep(0.05)
        raise RuntimeError("server did not start")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.log:
            self.log.close()

    def kill9(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        self.log.close()

    def call(self, method, path, body=None, token=None, raw=None, headers=None, timeout=30):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        h = {"content-type": "application/json"}
        if token:
            h["authorization"] = "Bearer " + token
        h.update(headers or {})
        data = raw if raw is not None else (None if method in ("GET", "OPTIONS") else json.dumps(body or {}))
        try:
            conn.request(method, path, body=data, headers=h)
            r = conn.getresponse()
            text = r.read()
            try:
                parsed = json.loads(text) if text else None
            except ValueError:
                parsed = None
            return r.status, parsed, dict((k.lower(), v) for k, v in r.getheaders())
        finally:
            conn.close()

    def ok(self, method, path, body=None, token=None):
        status, data, _ = self.call(method, path, body, token)
        if status != 200:
            raise AssertionError(f"{method} {path} -> {status} {data}")
        return data


def note(nid, updated, text="text", **extra):
    n = {"id": nid, "title": "T " + nid, "text": text, "created": 1, "updated": updated,
         "collectionId": "inbox", "tags": [], "meta": {}, "ystate": base64.b64encode(("y" + text).encode()).decode()}
    n.update(extra)
    return n


def snapshot(srv, token):
    data = srv.ok("POST", "/sync", {"since": 0, "counts": True}, token)
    return json.dumps({k: sorted(json.dumps(x, sort_keys=True) for x in data[k])
                       for k in ("notes", "collections", "tombstones", "entries")}, sort_keys=True), data


class Context:
    """What every group shares in one run: signing keys, the master key, the
    main server (started on first use) and the servers' working directory."""

    def __init__(self):
        binary = os.environ.get("QUELVO_SERVER")
        if not binary:
            raise RuntimeError("QUELVO_SERVER must name the server binary")
        self.binary = os.path.abspath(binary)
        self.stores = os.environ.get("QUELVO_STORES", "").split()
        if self.stores and len(self.stores) < 3:
            raise RuntimeError("QUELVO_STORES needs three PostgreSQL addresses")
        self.label = "PostgreSQL" if self.stores else "SQLite"
        self.workdir = tempfile.mkdtemp(prefix="quelvo-http-")
        self.keys = Keys("k1")
        self.other = Keys("k1")  # same key id, different key: a forgery
        jwks = os.path.join(self.workdir, "jwks.json")
        with open(jwks, "w") as f:
            json.dump({"keys": [self.keys.jwk()]}, f)
        self.master = b64u(os.urandom(24))
        self.env = {"SYNC_TOKEN": self.master, "GOOGLE_CLIENT_ID": CLIENT_ID, "GOOGLE_KEYS": jwks,
                    "ADMIN_EMAILS": ADMIN + ",second-admin@example.com",
                    "ALLOWED_EMAILS": ",".join([ALICE, BOB] + [f"fresh{i}@example.com" for i in range(1, 60)]),
                    "LIMIT_NOTE": "40K", "LIMIT_NOTES": "1M", "LIMIT_IMAGES": "200K", "LIMIT_FILE": "1M",
                    "LIMIT_FAILED_ATTEMPTS": "1000", "LIMIT_PREFS": "64K"}
        self.servers = []
        self.main = None
        self.profiles = 0
        self.results = []  # (group, name, ok, detail)
        atexit.register(self.finish)

    def server(self, name, index, env=None):
        e = dict(self.env)
        e.update(env or {})
        s = Server(self.binary, self.workdir, name, self.stores[index] if self.stores else None, e)
        self.servers.append(s)
        return s.start()

    def main_server(self):
        if self.main is None:
            self.main = self.server("main", 0)
        return self.main

    def finish(self):
        for s in self.servers:
            s.stop()
        failed = [r for r in self.results if not r[2]]
        groups = {r[0] for r in self.results}
        print(f"\n{self.label}: {len(self.results) - len(failed)}/{len(self.results)} checks passed "
              f"in {len(groups)} groups", flush=True)
        if failed:
            print(f"server logs kept in {self.workdir}", flush=True)
        else:
            shutil.rmtree(self.workdir, ignore_errors=True)


_context = None


def context():
    global _context
    if _context is None:
        _context = Context()
    return _context


class HttpCase(unittest.TestCase):
    """A group of checks against the real server."""

    maxDiff = None

    @classmethod
    def setUpClass(cls):
        ctx = context()
        cls.ctx = ctx
        cls.keys = ctx.keys
        cls.other = ctx.other
        cls.master = ctx.master

    def main(self):
        return self.ctx.main_server()

    def server(self, name, index, env=None):
        return self.ctx.server(name, index, env)

    def check(self, cond, name, detail=""):
        ok = bool(cond)
        group = self._testMethodName[len("test_"):]
        self.ctx.results.append((group, name, ok, detail))
        with self.subTest(check=name):
            self.assertTrue(ok, f"{name} {str(detail)[:500]}")
        return ok

    def expect_error(self, srv, name, status, message, method, path, body=None, token=None, raw=None):
        st, data, _ = srv.call(method, path, body, token, raw=raw)
        self.check(st == status, f"{name}: status", f"want {status} got {st} {data}")
        self.check(isinstance(data, dict) and data.get("error") == message, f"{name}: message",
                   f"want {message!r} got {data}")

    def sign_in(self, srv, email, name="Test device"):
        return srv.ok("POST", "/auth/google", {"idToken": self.keys.token(email), "name": name})

    def _new_profile(self, srv):
        # each call signs in a distinct allowed address so that limits start from zero
        self.ctx.profiles += 1
        email = f"fresh{self.ctx.profiles}@example.com"
        return srv.ok("POST", "/auth/google", {"idToken": self.keys.token(email), "name": "q"})["token"]
