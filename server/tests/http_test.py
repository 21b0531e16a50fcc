#!/usr/bin/python3
"""HTTP-level tests of quelvo-server: the real binary on 127.0.0.1.

Usage: http_test.py BINARY [--store URL --store URL --store URL]
Without --store every server gets its own SQLite directory; with them (three
PostgreSQL databases) the same suite runs against PostgreSQL.
"""
import base64
import http.client
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

from cryptography.hazmat.primitives import hashes, serialization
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

results = []  # (group, name, ok, detail)
current_group = ["?"]


def check(cond, name, detail=""):
    results.append((current_group[0], name, bool(cond), detail))
    if not cond:
        print(f"  FAIL {current_group[0]}: {name} {detail}", flush=True)
    return bool(cond)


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
        self.log = open(os.path.join(self.dir, "server.log"), "ab")

    def start(self):
        args = [self.binary, "--listen", f"127.0.0.1:{self.port}", "--data", self.dir]
        if self.store:
            args += ["--store", self.store]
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

    def kill9(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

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


def expect_error(srv, name, status, message, method, path, body=None, token=None, raw=None):
    st, data, _ = srv.call(method, path, body, token, raw=raw)
    check(st == status, f"{name}: status", f"want {status} got {st} {data}")
    check(isinstance(data, dict) and data.get("error") == message, f"{name}: message",
          f"want {message!r} got {data}")


def note(nid, updated, text="text", **extra):
    n = {"id": nid, "title": "T " + nid, "text": text, "created": 1, "updated": updated,
         "collectionId": "inbox", "tags": [], "meta": {}, "ystate": base64.b64encode(("y" + text).encode()).decode()}
    n.update(extra)
    return n


def snapshot(srv, token):
    data = srv.ok("POST", "/sync", {"since": 0, "counts": True}, token)
    return json.dumps({k: sorted(json.dumps(x, sort_keys=True) for x in data[k])
                       for k in ("notes", "collections", "tombstones", "entries")}, sort_keys=True), data


class Suite:
    def __init__(self, binary, stores, workdir):
        self.binary = binary
        self.stores = stores
        self.workdir = workdir
        self.keys = Keys("k1")
        self.other = Keys("k1")  # same key id, different key: a forgery
        jwks = os.path.join(workdir, "jwks.json")
        with open(jwks, "w") as f:
            json.dump({"keys": [self.keys.jwk()]}, f)
        self.master = b64u(os.urandom(24))
        self.env = {"SYNC_TOKEN": self.master, "GOOGLE_CLIENT_ID": CLIENT_ID, "GOOGLE_KEYS": jwks,
                    "ADMIN_EMAILS": ADMIN + ",second-admin@example.com", "ALLOWED_EMAILS": ",".join([ALICE, BOB] + [f"fresh{i}@example.com" for i in range(1, 30)]),
                    "LIMIT_NOTE": "40K", "LIMIT_NOTES": "1M", "LIMIT_IMAGES": "200K", "LIMIT_FILE": "1M",
                    "LIMIT_FAILED_ATTEMPTS": "1000", "LIMIT_PREFS": "64K"}
        self.servers = []

    def server(self, name, index, env=None):
        e = dict(self.env)
        e.update(env or {})
        s = Server(self.binary, self.workdir, name, self.stores[index] if self.stores else None, e)
        self.servers.append(s)
        return s.start()

    def sign_in(self, srv, email, name="Test device"):
        return srv.ok("POST", "/auth/google", {"idToken": self.keys.token(email), "name": name})

    def run(self):
        main = self.server("main", 0)
        try:
            for test in (self.t_public, self.t_google, self.t_master, self.t_pairing, self.t_devices,
                         self.t_device_signin, self.t_sync_rules, self.t_isolation, self.t_e2e, self.t_quota,
                         self.t_files, self.t_prefs, self.t_paging, self.t_bad_input, self.t_cors,
                         self.t_profile_delete, self.t_refused, self.t_duplicates, self.t_sessions,
                         self.t_http_limits, self.t_shared_commit, self.t_restart):
                current_group[0] = test.__name__[2:]
                print(f"- {current_group[0]}", flush=True)
                try:
                    test(main)
                except Exception as e:  # a crash in one group is one failure, the rest still run
                    check(False, "no exception", f"{e!r}\n{traceback.format_exc()}")
            for test in (self.t_limits, self.t_guess_race):
                current_group[0] = test.__name__[2:]
                print(f"- {current_group[0]}", flush=True)
                try:
                    test()
                except Exception as e:
                    check(False, "no exception", f"{e!r}\n{traceback.format_exc()}")
        finally:
            for s in self.servers:
                s.stop()

    # --- groups ---------------------------------------------------------

    def t_public(self, srv):
        st, data, _ = srv.call("GET", "/version")
        check(st == 200 and isinstance(data.get("version"), str), "version is a string", str(data))
        data = srv.ok("GET", "/auth/config")
        check(data == {"enabled": True, "googleClientId": CLIENT_ID, "e2eDefault": False}, "auth config", str(data))

    def t_google(self, srv):
        a = self.sign_in(srv, ADMIN)
        check(isinstance(a["token"], str) and len(a["token"]) >= 22, "token issued")
        check(a["user"]["email"] == ADMIN and a["user"]["admin"] is True, "admin flag", str(a["user"]))
        check(set(a["user"]) == {"id", "email", "gname", "gphoto", "admin"}, "user fields", str(a["user"]))
        check(a["prefs"] == {}, "new profile has no prefs")
        again = self.sign_in(srv, ADMIN.upper())
        check(again["user"]["id"] == a["user"]["id"], "same account, same profile (address case ignored)")
        me = srv.ok("GET", "/me", token=a["token"])
        check(me["user"]["id"] == a["user"]["id"], "/me answers the user")
        alice = self.sign_in(srv, ALICE)
        check(alice["user"]["admin"] is False, "allowed address is no administrator")
        cases = [
            ("address not allowed", self.keys.token("stranger@example.com"), 403, MSG["access"]),
            ("forged signature", self.other.token(ALICE), 403, MSG["key"]),
            ("other audience", self.keys.token(ALICE, aud="someone-else"), 403, MSG["key"]),
            ("other issuer", self.keys.token(ALICE, iss="https://evil.example.com"), 403, MSG["key"]),
            ("expired", self.keys.token(ALICE, exp_in=-3600), 403, MSG["key"]),
            ("unverified address", self.keys.token(ALICE, verified=False), 403, MSG["key"]),
            ("unknown key id", self.keys.token(ALICE, kid="nope"), 403, MSG["key"]),
            ("not a token", "abc.def", 403, MSG["key"]),
        ]
        for name, tok, status, message in cases:
            expect_error(srv, name, status, message, "POST", "/auth/google", {"idToken": tok, "name": "x"})
        # alg=none with the signature stripped
        tok = self.keys.token(ALICE).split(".")
        header = b64u(json.dumps({"alg": "none", "kid": "k1"}).encode())
        expect_error(srv, "alg none", 403, MSG["key"], "POST", "/auth/google",
                     {"idToken": header + "." + tok[1] + ".", "name": "x"})
        expect_error(srv, "missing idToken", 400, MSG["request"], "POST", "/auth/google", {"name": "x"})

    def t_master(self, srv):
        srv.ok("POST", "/sync", {"notes": [note("m1", 10)]}, self.master)
        data = srv.ok("POST", "/sync", {"since": 0}, self.master)
        check([n["id"] for n in data["notes"]] == ["m1"], "master key syncs its own store")
        expect_error(srv, "/me with master key", 400, MSG["noprofile"], "GET", "/me", token=self.master)
        expect_error(srv, "wrong key", 401, MSG["key"], "POST", "/sync", {}, "wrong-key")
        expect_error(srv, "no key", 401, MSG["key"], "POST", "/sync", {})

    def t_pairing(self, srv):
        a = self.sign_in(srv, ALICE)
        srv.ok("POST", "/sync", {"notes": [note("pair-note", 100)]}, a["token"])
        made = srv.ok("POST", "/pair/create", {}, a["token"])
        check(isinstance(made["code"], str) and made["expires"] > time.time() * 1000, "code and expiry", str(made))
        claimed = srv.ok("POST", "/pair/claim", {"code": made["code"], "name": "Phone"})
        check(isinstance(claimed.get("token"), str), "claim gives a token")
        data = srv.ok("POST", "/sync", {"since": 0}, claimed["token"])
        check(any(n["id"] == "pair-note" for n in data["notes"]), "paired device sees the profile's notes")
        # a page session's own writes do not come back to it, except in a full download
        srv.ok("POST", "/sync", {"session": "tab-1", "notes": [note("from-phone", 200)],
                                 "tombstones": [{"id": "gone", "kind": "note", "at": 5}]}, claimed["token"])
        mine = srv.ok("POST", "/sync", {"since": 1, "session": "tab-1"}, claimed["token"])
        check(not any(n["id"] == "from-phone" for n in mine["notes"]) and mine["tombstones"] == [],
              "own writes not sent back", str(mine)[:200])
        theirs = srv.ok("POST", "/sync", {"since": 1}, a["token"])
        check(any(n["id"] == "from-phone" for n in theirs["notes"]) and len(theirs["tombstones"]) == 1,
              "the other device receives them")
        full = srv.ok("POST", "/sync", {"since": 0}, claimed["token"])
        check(any(n["id"] == "from-phone" for n in full["notes"]), "a full download includes own writes")
        expect_error(srv, "second claim", 400, MSG["code"], "POST", "/pair/claim", {"code": made["code"], "name": "x"})
        # the code as a person types it: lower case, no dashes, surrounding spaces
        made2 = srv.ok("POST", "/pair/create", {}, a["token"])
        typed = "  " + made2["code"].replace("-", "").lower() + " "
        claimed2 = srv.ok("POST", "/pair/claim", {"code": typed, "name": "Laptop"})
        check(isinstance(claimed2.get("token"), str), "typed code works")
        expect_error(srv, "unknown code", 400, MSG["code"], "POST", "/pair/claim", {"code": "AAAA-BBBB", "name": "x"})
        expect_error(srv, "empty code", 400, MSG["code"], "POST", "/pair/claim", {"code": "", "name": "x"})
        # two devices claim one code at the same time: exactly one wins
        made3 = srv.ok("POST", "/pair/create", {}, a["token"])
        outcomes = []

        def claim():
            st, d, _ = srv.call("POST", "/pair/claim", {"code": made3["code"], "name": "race"})
            outcomes.append(st)
        threads = [threading.Thread(target=claim) for _ in range(6)]
        [t.start() for t in threads]
        [t.join() for t in threads]
        check(sorted(outcomes) == [200, 400, 400, 400, 400, 400], "one code, one device", str(outcomes))

    def t_devices(self, srv):
        a = self.sign_in(srv, BOB, name="Desk")
        code = srv.ok("POST", "/pair/create", {}, a["token"])["code"]
        phone = srv.ok("POST", "/pair/claim", {"code": code, "name": "Phone"})["token"]
        listing = srv.ok("GET", "/devices", token=a["token"])
        names = {d["name"] for d in listing["devices"]}
        check({"Desk", "Phone"} <= names, "both devices listed", str(names))
        check(all(set(d) == {"id", "name", "last_seen"} for d in listing["devices"]), "device fields")
        mine = srv.ok("GET", "/devices", token=phone)
        current = mine["current"]
        check(any(d["id"] == current and d["name"] == "Phone" for d in mine["devices"]), "current is this device")
        srv.ok("POST", "/devices/revoke", {"id": current}, a["token"])
        expect_error(srv, "revoked token", 401, MSG["key"], "POST", "/sync", {}, phone)
        expect_error(srv, "revoked token on /me", 401, MSG["key"], "GET", "/me", token=phone)
        expect_error(srv, "revoke without id", 400, MSG["device"], "POST", "/devices/revoke", {}, a["token"])
        expect_error(srv, "revoke unknown id", 404, MSG["device"], "POST", "/devices/revoke", {"id": "zz"}, a["token"])

    def t_device_signin(self, srv):
        start = srv.ok("POST", "/auth/device/start", {"name": "Windows-застосунок"})
        check(set(start) == {"deviceCode", "userCode", "expires"}, "start answer", str(start))
        poll = srv.ok("POST", "/auth/device/poll", {"deviceCode": start["deviceCode"]})
        check(poll == {"status": "pending"}, "pending before approval", str(poll))
        expect_error(srv, "approve unknown code", 400, MSG["usercode"], "POST", "/auth/device/approve",
                     {"userCode": "ZZZZ-ZZZZ", "idToken": self.keys.token(ALICE)})
        expect_error(srv, "approve with a forged token", 403, MSG["key"], "POST", "/auth/device/approve",
                     {"userCode": start["userCode"], "idToken": self.other.token(ALICE)})
        expect_error(srv, "approve for a stranger", 403, MSG["access"], "POST", "/auth/device/approve",
                     {"userCode": start["userCode"], "idToken": self.keys.token("x@example.org")})
        srv.ok("POST", "/auth/device/approve", {"userCode": start["userCode"], "idToken": self.keys.token(ALICE)})
        expect_error(srv, "approve twice", 400, MSG["usercode"], "POST", "/auth/device/approve",
                     {"userCode": start["userCode"], "idToken": self.keys.token(ALICE)})
        poll = srv.ok("POST", "/auth/device/poll", {"deviceCode": start["deviceCode"]})
        check(poll.get("status") == "approved" and isinstance(poll.get("token"), str), "approved with token")
        me = srv.ok("GET", "/me", token=poll["token"])
        check(me["user"]["email"] == ALICE, "token belongs to the approving account")
        expect_error(srv, "poll after collecting", 410, MSG["expired"], "POST", "/auth/device/poll",
                     {"deviceCode": start["deviceCode"]})
        expect_error(srv, "poll unknown", 410, MSG["expired"], "POST", "/auth/device/poll", {"deviceCode": "nope"})

    def t_sync_rules(self, srv):
        t = self.sign_in(srv, ADMIN)["token"]
        ystate = "AQLu2LmQDgAEAQF0BWhlbGxvAA=="
        srv.ok("POST", "/sync", {"notes": [note("r1", 100, "v100", ystate=ystate, custom={"deep": [1, {"x": None}]}),
                                           note("r2", 100, "v100")],
                                 "collections": [{"id": "c1", "name": "Folder", "parentId": None, "created": 5,
                                                  "updated": 50}],
                                 "tombstones": []}, t)
        cases = [("older ignored", "r1", 99, "v100"), ("tie goes to incoming", "r1", 100, "tie"),
                 ("later wins", "r2", 200, "v200")]
        for name, nid, upd, expect in cases:
            srv.ok("POST", "/sync", {"notes": [note(nid, upd, "tie" if name.startswith("tie") else f"v{upd}",
                                                    **({"ystate": ystate} if nid == "r1" else {}))]}, t)
            data = srv.ok("POST", "/sync", {"since": 0}, t)
            got = {n["id"]: n for n in data["notes"]}
            check(got[nid]["text"] == expect, name, str(got[nid]["text"]))
        data = srv.ok("POST", "/sync", {"since": 0}, t)
        r1 = next(n for n in data["notes"] if n["id"] == "r1")
        check(r1["ystate"] == ystate, "ystate untouched")
        check(data["collections"][0]["name"] == "Folder", "folder stored whole")
        # records written by a request are not sent back to it
        echo = srv.ok("POST", "/sync", {"since": 0, "notes": [note("r3", 300)]}, t)
        check(all(n["id"] != "r3" for n in echo["notes"]), "own write not echoed")
        check(any(n["id"] == "r1" for n in echo["notes"]), "other records still answered")
        # tombstones delete what they cover, and counts reflect it
        srv.ok("POST", "/sync", {"tombstones": [{"id": "r2", "kind": "note", "at": 250},
                                                {"id": "r1", "kind": "note", "at": 50}]}, t)
        data = srv.ok("POST", "/sync", {"since": 0, "counts": True, "localOnly": ["r3"]}, t)
        ids = {n["id"] for n in data["notes"]}
        check("r2" not in ids and "r1" in ids, "tombstone deletes only older notes", str(ids))
        check({x["id"] for x in data["tombstones"]} >= {"r2", "r1"}, "tombstones are answered")
        check(data["counts"]["notes"] == len(ids) - 1 and data["counts"]["collections"] == 1,
              "counts leave out local-only notes", str(data["counts"]))
        # a note older than its tombstone is not brought back
        srv.ok("POST", "/sync", {"notes": [note("r2", 240)]}, t)
        data = srv.ok("POST", "/sync", {"since": 0}, t)
        check(all(n["id"] != "r2" for n in data["notes"]), "deleted note stays deleted")
        # now: strictly increasing
        n1 = srv.ok("POST", "/sync", {"notes": [note("r4", 1)]}, t)["now"]
        n2 = srv.ok("POST", "/sync", {"notes": [note("r5", 1)]}, t)["now"]
        check(n2 > n1 and abs(n2 - time.time() * 1000) < 60000, "now increases and is server time")

    def t_isolation(self, srv):
        a = self.sign_in(srv, ALICE)["token"]
        b = self.sign_in(srv, BOB)["token"]
        a_dev = srv.ok("GET", "/devices", token=a)["current"]
        srv.ok("POST", "/sync", {"notes": [note("iso-a", 10, "alice secret")],
                                 "collections": [{"id": "iso-c", "created": 1, "updated": 1}]}, a)
        srv.ok("POST", "/files/put", {"id": "iso-f", "mime": "image/png", "data": base64.b64encode(b"alice").decode()}, a)
        srv.ok("POST", "/profile/sync", {"prefs": {"settings.theme": {"v": "alice-dark", "t": 5}}}, a)
        before, _ = snapshot(srv, a)
        # Bob touches every endpoint with Alice's ids
        data = srv.ok("POST", "/sync", {"since": 0}, b)
        check(not any(n["id"] == "iso-a" for n in data["notes"]), "bob cannot read alice's notes")
        check(not any(c["id"] == "iso-c" for c in data["collections"]), "bob cannot read alice's folders")
        srv.ok("POST", "/sync", {"notes": [note("iso-a", 99999, "bob")],
                                 "collections": [{"id": "iso-c", "updated": 99999}],
                                 "tombstones": [{"id": "iso-a", "kind": "note", "at": 99999}]}, b)
        expect_error(srv, "bob reads alice's file", 404, MSG["nofile"], "POST", "/files/get", {"id": "iso-f"}, b)
        srv.ok("POST", "/files/put", {"id": "iso-f", "mime": "image/png", "data": base64.b64encode(b"bob").decode()}, b)
        got = srv.ok("POST", "/files/get", {"id": "iso-f"}, a)
        check(base64.b64decode(got["data"]) == b"alice", "alice's file unchanged by bob's upload of the same id")
        prefs = srv.ok("POST", "/profile/sync", {"prefs": {"settings.theme": {"v": "bob", "t": 999}}}, b)["prefs"]
        check(prefs["settings.theme"]["v"] == "bob", "bob has his own prefs")
        me = srv.ok("GET", "/me", token=a)
        check(me["prefs"]["settings.theme"]["v"] == "alice-dark", "alice's prefs unchanged")
        devs = srv.ok("GET", "/devices", token=b)["devices"]
        check(all(d["id"] != a_dev for d in devs), "bob does not see alice's devices")
        expect_error(srv, "bob revokes alice's device", 404, MSG["device"], "POST", "/devices/revoke", {"id": a_dev}, b)
        srv.ok("POST", "/e2e/enable", {"keybag": {"v": 1, "salt": "c2FsdA==", "iter": 600000, "wrapped": "x:y",
                                                  "check": "x:z"}}, b)
        check(srv.ok("GET", "/e2e/keybag", token=a)["keybag"] is None, "bob's key bag is not alice's")
        srv.ok("POST", "/e2e/purge", {}, b)
        code = srv.ok("POST", "/pair/create", {}, b)["code"]
        joined = srv.ok("POST", "/pair/claim", {"code": code, "name": "B2"})["token"]
        check(srv.ok("GET", "/me", token=joined)["user"]["email"] == BOB, "bob's code joins bob's profile")
        after, _ = snapshot(srv, a)
        check(before == after, "alice's store untouched by bob")
        srv.ok("POST", "/sync", {}, a)  # alice's token still works

    def t_e2e(self, srv):
        t = self.sign_in(srv, "second-admin@example.com")["token"]
        srv.ok("POST", "/sync", {"notes": [note("e-plain", 10)], "collections": [{"id": "pc", "updated": 1}]}, t)
        srv.ok("POST", "/files/put", {"id": "pf", "mime": "image/png", "data": "cGxhaW4="}, t)
        expect_error(srv, "purge without key bag", 409, MSG["request"], "POST", "/e2e/purge", {}, t)
        check(len(srv.ok("POST", "/sync", {"since": 0}, t)["notes"]) == 1, "purge refused: notes kept")
        check(srv.ok("GET", "/e2e/keybag", token=t) == {"keybag": None}, "no key bag yet")
        kb = {"v": 1, "salt": base64.b64encode(os.urandom(16)).decode(), "iter": 600000, "wrapped": "aXY=:d3JhcA==",
              "check": "aXY=:Y2hr"}
        for bad in ({"v": 2, **{k: v for k, v in kb.items() if k != "v"}}, {"v": 1}, "text", None):
            expect_error(srv, f"bad key bag {str(bad)[:20]}", 400, MSG["request"], "POST", "/e2e/enable",
                         {"keybag": bad}, t)
        srv.ok("POST", "/e2e/enable", {"keybag": kb}, t)
        check(srv.ok("GET", "/e2e/keybag", token=t)["keybag"] == kb, "key bag stored as sent")
        other = dict(kb, salt="b3RoZXI=")
        expect_error(srv, "second key bag", 409, MSG["request"], "POST", "/e2e/enable", {"keybag": other}, t)
        check(srv.ok("GET", "/e2e/keybag", token=t)["keybag"] == kb, "first key bag kept")
        expect_error(srv, "plain note after key bag", 409, MSG["request"], "POST", "/sync",
                     {"notes": [note("e-plain2", 20)]}, t)
        expect_error(srv, "plain folder after key bag", 409, MSG["request"], "POST", "/sync",
                     {"collections": [{"id": "c", "updated": 1}]}, t)

        def entry(nid, eid, upd, sup=(), remind=None):
            e = {"id": nid, "eid": eid, "updated": upd, "enc": "tve1:aXY=:" + eid, "supersedes": list(sup)}
            if remind:
                e["remind"] = remind
            return e
        srv.ok("POST", "/sync", {"notes": [entry("n1", "e1", 1), entry("n1", "e2", 2), entry("n2", "f1", 1)],
                                 "collections": [{"id": "pc", "updated": 5, "enc": "tve1:x"}]}, t)
        srv.ok("POST", "/sync", {"notes": [entry("n1", "e3", 3, ["e1"]), entry("n2", "f2", 2, ["e2"])]}, t)
        data = srv.ok("POST", "/sync", {"since": 0, "counts": True}, t)
        eids = sorted(e["eid"] for e in data["entries"])
        check(eids == ["e2", "e3", "f1", "f2"], "supersedes prunes only that note's named entries", str(eids))
        check(data["counts"]["notes"] == 3, "counts: plain copy plus encrypted notes", str(data["counts"]))
        e3 = next(e for e in data["entries"] if e["eid"] == "e3")
        check(e3["enc"] == "tve1:aXY=:e3" and e3["supersedes"] == ["e1"], "entry stored as sent")
        srv.ok("POST", "/e2e/purge", {}, t)
        data = srv.ok("POST", "/sync", {"since": 0}, t)
        check(data["notes"] == [], "purge removes readable notes")
        check([c.get("enc") for c in data["collections"]] == ["tve1:x"], "purge keeps encrypted folders")
        check(len(data["entries"]) == 4, "purge keeps entries")
        expect_error(srv, "purge removes readable files", 404, MSG["nofile"], "POST", "/files/get", {"id": "pf"}, t)
        # a tombstone removes the entries of the note it covers
        srv.ok("POST", "/sync", {"tombstones": [{"id": "n2", "kind": "note", "at": 10}]}, t)
        data = srv.ok("POST", "/sync", {"since": 0}, t)
        check(sorted(e["eid"] for e in data["entries"]) == ["e2", "e3"], "tombstone clears entries")

    def t_quota(self, srv):
        t = self._new_profile(srv)
        big = note("big", 10, "x" * 50000)
        small = note("small", 10, "ok")
        data = srv.ok("POST", "/sync", {"notes": [big, small]}, t)
        check(data["skipped"] == 1 and data["quota"] is False, "large note skipped", str(data["skipped"]))
        ids = {n["id"] for n in srv.ok("POST", "/sync", {"since": 0}, t)["notes"]}
        check(ids == {"small"}, "small note stored, large one not", str(ids))
        # fill the profile up to its 1M limit with 30K notes
        # each note is about 35K with its text state, under the 40K note limit
        filler = [note(f"fill{i}", 10, "y" * 15000) for i in range(27)]
        data = srv.ok("POST", "/sync", {"notes": filler}, t)
        check(data["quota"] is False and data["skipped"] == 0, "under the limit", str(data))
        more = [note(f"more{i}", 10, "z" * 15000) for i in range(5)]
        before, _ = snapshot(srv, t)
        data = srv.ok("POST", "/sync", {"notes": more, "tombstones": [{"id": "fill0", "kind": "note", "at": 20}]}, t)
        check(data["quota"] is True, "quota set when the limit would be exceeded")
        ids = {n["id"] for n in srv.ok("POST", "/sync", {"since": 0}, t)["notes"]}
        check(not any(i.startswith("more") for i in ids), "nothing of a refused upload stored")
        check("fill0" not in ids, "tombstones still applied under quota")
        # replacing notes with same-sized copies is not growth
        data = srv.ok("POST", "/sync", {"notes": [note(f"fill{i}", 11, "w" * 15000) for i in range(1, 27)]}, t)
        check(data["quota"] is False, "resending the same notes does not hit the limit")

    def _new_profile(self, srv):
        # each call signs in a distinct allowed address so that limits start from zero
        self._count = getattr(self, "_count", 0) + 1
        email = f"fresh{self._count}@example.com"
        return srv.ok("POST", "/auth/google", {"idToken": self.keys.token(email), "name": "q"})["token"]

    def t_files(self, srv):
        t = self._new_profile(srv)
        img = base64.b64encode(os.urandom(1000)).decode()
        srv.ok("POST", "/files/put", {"id": "img_1", "mime": "image/png", "data": img}, t)
        got = srv.ok("POST", "/files/get", {"id": "img_1"}, t)
        check(got["mime"] == "image/png" and got["data"] == img, "file round trip")
        srv.ok("POST", "/files/put", {"id": "enc-1", "mime": "application/x-quelvo-enc", "data": "aXY6Y3Q="}, t)
        cases = [
            ("bad base64", {"id": "f1", "mime": "image/png", "data": "***"}, 400, MSG["badfile"]),
            ("bad id", {"id": "../etc", "mime": "image/png", "data": "AA=="}, 400, MSG["badfile"]),
            ("no data", {"id": "f1", "mime": "image/png"}, 400, MSG["badfile"]),
            ("html refused", {"id": "f1", "mime": "text/html", "data": "AA=="}, 415, MSG["filetype"]),
            ("svg refused", {"id": "f1", "mime": "image/svg+xml", "data": "AA=="}, 415, MSG["filetype"]),
            ("too large", {"id": "f1", "mime": "image/png", "data": base64.b64encode(b"x" * 1100000).decode()},
             413, MSG["badfile"]),
        ]
        for name, body, status, message in cases:
            expect_error(srv, name, status, message, "POST", "/files/put", body, t)
        expect_error(srv, "missing file", 404, MSG["nofile"], "POST", "/files/get", {"id": "nope"}, t)
        chunk = base64.b64encode(os.urandom(99999)).decode()  # ~133K stored, no padding
        srv.ok("POST", "/files/put", {"id": "p1", "mime": "image/jpeg", "data": chunk}, t)
        expect_error(srv, "images over their limit", 413, MSG["images"], "POST", "/files/put",
                     {"id": "p2", "mime": "image/jpeg", "data": chunk + chunk[:4]}, t)
        srv.ok("POST", "/files/put", {"id": "p1", "mime": "image/jpeg", "data": chunk}, t)  # same size again: fine
        srv.ok("POST", "/files/put", {"id": "a1", "mime": "audio/webm", "data": chunk}, t)  # other kind: own limit

    def t_prefs(self, srv):
        t = self._new_profile(srv)
        out = srv.ok("POST", "/profile/sync", {"prefs": {"settings.theme": {"v": "dark", "t": 100},
                                                         "settings.modules": {"v": {"diary": True}, "t": 100}}}, t)
        check(out["prefs"]["settings.modules"] == {"v": {"diary": True}, "t": 100}, "prefs stored and answered")
        cases = [("older ignored", 50, "old", "dark"), ("tie to incoming", 100, "tie", "tie"),
                 ("newer wins", 200, "new", "new")]
        for name, ts, value, expect in cases:
            out = srv.ok("POST", "/profile/sync", {"prefs": {"settings.theme": {"v": value, "t": ts}}}, t)
            check(out["prefs"]["settings.theme"]["v"] == expect, name, str(out["prefs"]["settings.theme"]))
        check(srv.ok("POST", "/profile/sync", {}, t)["prefs"]["settings.theme"]["v"] == "new", "empty upload reads")
        expect_error(srv, "too large", 413, MSG["prefs"], "POST", "/profile/sync",
                     {"prefs": {"profile.photo": {"v": "x" * 70000, "t": 300}}}, t)
        expect_error(srv, "entry without t", 400, MSG["request"], "POST", "/profile/sync",
                     {"prefs": {"a": {"v": 1}}}, t)
        check("profile.photo" not in srv.ok("POST", "/profile/sync", {}, t)["prefs"], "refused prefs not stored")

    def t_paging(self, srv):
        t = self._new_profile(srv)
        code = srv.ok("POST", "/pair/create", {}, t)["code"]
        reader = srv.ok("POST", "/pair/claim", {"code": code, "name": "reader"})["token"]
        acked = set()
        lock = threading.Lock()
        stop = threading.Event()

        def writer(w):
            i = 0
            while not stop.is_set():
                batch = [note(f"w{w}-{i}-{k}", 1000 + i) for k in range(3)]
                st, d, _ = srv.call("POST", "/sync", {"notes": batch}, t)
                if st == 200:
                    with lock:
                        acked.update(n["id"] for n in batch)
                i += 1
        seen = set()
        since = 0
        threads = [threading.Thread(target=writer, args=(w,)) for w in range(4)]
        [th.start() for th in threads]
        deadline = time.time() + 4
        # the reader pages with exactly the `now` it was given, no overlap
        while time.time() < deadline:
            d = srv.ok("POST", "/sync", {"since": since}, reader)
            seen.update(n["id"] for n in d["notes"])
            since = d["now"]
        stop.set()
        [th.join() for th in threads]
        d = srv.ok("POST", "/sync", {"since": since}, reader)
        seen.update(n["id"] for n in d["notes"])
        check(len(acked) > 30, "writers made progress", str(len(acked)))
        missing = acked - seen
        check(not missing, "no acknowledged record missed by since/now paging", f"{len(missing)} missing")

    def t_bad_input(self, srv):
        t = self._new_profile(srv)
        srv.ok("POST", "/sync", {"notes": [note("keep", 10)], "collections": [{"id": "kc", "updated": 1}]}, t)
        srv.ok("POST", "/files/put", {"id": "kf", "mime": "image/png", "data": "AAAA"}, t)
        srv.ok("POST", "/profile/sync", {"prefs": {"k": {"v": 1, "t": 1}}}, t)
        before, _ = snapshot(srv, t)
        deep = "[" * 100 + "]" * 100
        cases = [
            ("malformed JSON", "/sync", '{"notes": [', 400, MSG["json"]),
            ("not JSON", "/sync", "hello", 400, MSG["json"]),
            ("invalid UTF-8", "/sync", b'{"notes":[{"id":"\xff","updated":1}]}', 400, MSG["json"]),
            ("too deep", "/sync", '{"notes":[{"id":"d","updated":1,"meta":' + deep + '}]}', 400, MSG["json"]),
            ("array body", "/sync", "[]", 400, MSG["request"]),
            ("notes not a list", "/sync", '{"notes":"x"}', 400, MSG["request"]),
            ("since not a number", "/sync", '{"since":"abc"}', 400, MSG["request"]),
            ("session a number", "/sync", '{"session":5}', 400, MSG["request"]),
            ("session too long", "/sync", json.dumps({"session": "s" * 65}), 400, MSG["request"]),
            ("session with a control character", "/sync", '{"session":"a\\u0001b"}', 400, MSG["request"]),
            ("localOnly numbers", "/sync", '{"localOnly":[1]}', 400, MSG["request"]),
            ("counts a string", "/sync", '{"counts":"yes"}', 400, MSG["request"]),
            ("prefs a list", "/profile/sync", '{"prefs":[]}', 400, MSG["request"]),
            ("file id a list", "/files/put", '{"id":[],"mime":"image/png","data":"AA=="}', 400, MSG["request"]),
            ("confirm a string", "/profile/delete", '{"confirm":"true"}', 400, MSG["request"]),
        ]
        for name, path, raw, status, message in cases:
            expect_error(srv, name, status, message, "POST", path, token=t,
                         raw=raw if isinstance(raw, bytes) else raw.encode())
        expect_error(srv, "unknown path", 404, MSG["request"], "POST", "/nope", {}, t)
        expect_error(srv, "unknown path without token", 404, MSG["request"], "GET", "/admin/secret")
        expect_error(srv, "wrong method", 404, MSG["request"], "GET", "/sync", token=t)
        st, data, _ = srv.call("POST", "/pair/claim", raw=b"x" * 300000)
        check(st == 413 and data and data.get("error") == MSG["request"], "oversized body refused", f"{st} {data}")
        st, data, _ = srv.call("POST", "/sync", token=t, raw=b" " * (70 << 20))
        check(st == 413 and data and data.get("error"), "body over the server limit refused", f"{st}")
        after, _ = snapshot(srv, t)
        check(before == after, "store unchanged by bad input")
        check(srv.ok("POST", "/profile/sync", {}, t)["prefs"] == {"k": {"v": 1, "t": 1}}, "prefs unchanged")

    def t_cors(self, srv):
        pre = {"Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "authorization,content-type"}
        for origin in ("http://127.0.0.1:5173", "http://localhost:4173", "quelvo://app"):
            st, _, h = srv.call("OPTIONS", "/sync", headers=dict(pre, Origin=origin))
            check(st == 204 and h.get("access-control-allow-origin") == origin, f"preflight {origin}", f"{st} {h}")
            allowed = h.get("access-control-allow-headers", "").lower()
            check("authorization" in allowed and "content-type" in allowed, f"headers allowed for {origin}")
            check("POST" in h.get("access-control-allow-methods", ""), f"POST allowed for {origin}")
        st, _, h = srv.call("OPTIONS", "/sync", headers=dict(pre, Origin="https://evil.example.com"))
        check(st == 403 and "access-control-allow-origin" not in h, "foreign origin refused", f"{st}")
        st, _, h = srv.call("OPTIONS", "/sync", headers=dict(pre, Origin="http://127.0.0.1.evil.com:80"))
        check("access-control-allow-origin" not in h, "look-alike origin refused")
        st, _, h = srv.call("GET", "/version", headers={"Origin": "http://localhost:5173"})
        check(h.get("access-control-allow-origin") == "http://localhost:5173", "answers carry the origin")
        st, _, h = srv.call("POST", "/sync", {}, "bad", headers={"Origin": "quelvo://app"})
        check(st == 401 and h.get("access-control-allow-origin") == "quelvo://app", "errors readable cross-origin")

    def t_profile_delete(self, srv):
        t = self._new_profile(srv)
        me = srv.ok("GET", "/me", token=t)
        srv.ok("POST", "/sync", {"notes": [note("del", 1)]}, t)
        expect_error(srv, "no confirmation", 400, MSG["confirm"], "POST", "/profile/delete", {}, t)
        expect_error(srv, "master key cannot delete", 400, MSG["noprofile"], "POST", "/profile/delete",
                     {"confirm": True}, self.master)
        srv.ok("POST", "/profile/delete", {"confirm": True}, t)
        expect_error(srv, "token gone with the profile", 401, MSG["key"], "POST", "/sync", {}, t)
        again = srv.ok("POST", "/auth/google", {"idToken": self.keys.token(me["user"]["email"]), "name": "n"})
        data = srv.ok("POST", "/sync", {"since": 0}, again["token"])
        check(data["notes"] == [] and again["user"]["id"] != me["user"]["id"], "signing in again starts empty")

    def t_restart(self, srv):
        t = self._new_profile(srv)
        acked = {}
        lock = threading.Lock()
        stop = threading.Event()

        def burst(w):
            i = 0
            while not stop.is_set():
                n = note(f"k{w}-{i}", 5000 + i, "burst " * 20)
                try:
                    st, d, _ = srv.call("POST", "/sync", {"since": 2**50, "notes": [n]}, t, timeout=5)
                except (OSError, http.client.HTTPException):
                    return
                if st == 200:
                    with lock:
                        acked[n["id"]] = n["updated"]
                i += 1
        threads = [threading.Thread(target=burst, args=(w,)) for w in range(6)]
        [th.start() for th in threads]
        time.sleep(1.5)
        srv.kill9()
        stop.set()
        [th.join() for th in threads]
        srv.start()
        data = srv.ok("POST", "/sync", {"since": 0}, t)
        stored = {n["id"]: n["updated"] for n in data["notes"]}
        check(len(acked) > 20, "burst made progress", str(len(acked)))
        lost = [k for k, v in acked.items() if stored.get(k) != v]
        check(not lost, "every acknowledged write survives kill -9", f"{len(lost)} lost")

    # --- hostile traffic and per-record refusal ---------------------------

    def t_refused(self, srv):
        t = self._new_profile(srv)
        big = "x" * (41 << 10)
        # Each bad record is refused alone, by id; the good ones around it are stored.
        cases = [  # (name, raw JSON of one record, list, expected refusal or None when stored)
            ("lone high surrogate", '{"id":"s1","updated":5,"text":"a\\ud800b"}', "notes", ("s1", "note", "invalid")),
            ("lone low surrogate", '{"id":"s2","updated":5,"title":"\\udc00"}', "notes", ("s2", "note", "invalid")),
            ("surrogate in a key", '{"id":"s3","updated":5,"meta":{"\\ud83d":1}}', "notes", ("s3", "note", "invalid")),
            ("proper pair kept", '{"id":"s4","updated":5,"text":"\\ud83d\\ude00"}', "notes", None),
            ("id a number", '{"id":5,"updated":1}', "notes", (None, "note", "invalid")),
            ("without updated", '{"id":"u1","text":"gone"}', "notes", ("u1", "note", "invalid")),
            ("updated a string", '{"id":"u2","updated":"y"}', "notes", ("u2", "note", "invalid")),
            ("id with NUL", '{"id":"z\\u0000a","updated":1}', "notes", ("z\x00a", "note", "invalid")),
            ("id with a newline", '{"id":"z\\nb","updated":1}', "notes", ("z\nb", "note", "invalid")),
            ("note not an object", '"text"', "notes", (None, "note", "invalid")),
            ("over the size limit", json.dumps(note("big", 1, big)), "notes", ("big", "note", "size")),
            ("folder with NUL id", '{"id":"c\\u0000","updated":1}', "collections", ("c\x00", "collection", "invalid")),
            ("folder time a string", '{"id":"cf","updated":"x"}', "collections", ("cf", "collection", "invalid")),
            ("folder with a surrogate", '{"id":"cs","name":"\\udfff"}', "collections", ("cs", "collection", "invalid")),
            ("tombstone kind", '{"id":"keep","kind":"x","at":99}', "tombstones", ("keep", "note", "invalid")),
        ]
        good_note = json.dumps(note("good", 7, "stays"))
        for name, raw, lst, want in cases:
            body = '{"notes":[%s],"collections":[%s],"tombstones":[%s]}' % (
                ",".join(x for x in (good_note, raw if lst == "notes" else "") if x),
                raw if lst == "collections" else '{"id":"gc","updated":3}',
                raw if lst == "tombstones" else "")
            st, data, _ = srv.call("POST", "/sync", token=t, raw=body.encode())
            if not check(st == 200 and isinstance(data, dict), f"{name}: batch accepted", f"{st} {data}"):
                continue
            got = [(r["id"], r["kind"], r["reason"]) for r in data["refused"]]
            check(got == ([want] if want else []), f"{name}: refused by id", str(data["refused"]))
            if want and want[2] == "size":
                check(data["skipped"] == 1, f"{name}: counted as skipped")
        data = srv.ok("POST", "/sync", {"since": 0}, t)
        ids = {n["id"] for n in data["notes"]}
        check(ids == {"good", "s4"}, "only the good notes are stored", str(ids))
        check({c["id"] for c in data["collections"]} == {"gc"}, "only the good folder is stored")
        s4 = next(n for n in data["notes"] if n["id"] == "s4")
        check(s4["text"] == "\U0001F600", "a proper surrogate pair is stored as its character")
        # PostgreSQL would cut these at NUL and keep one note for three.
        st, data, _ = srv.call("POST", "/sync", token=t, raw=(
            '{"notes":[{"id":"n\\u0000a","updated":1},{"id":"n\\u0000b","updated":1},{"id":"n","updated":1}]}').encode())
        check(st == 200 and len(data["refused"]) == 2, "ids with NUL refused", str(data))
        again = srv.ok("POST", "/sync", {"since": 0}, t)
        check(sum(1 for n in again["notes"] if n["id"].startswith("n")) == 1, "one note, not a merge of three")

    def t_duplicates(self, srv):
        t = self._new_profile(srv)
        cases = [  # copies in array order -> the text that must be stored
            ("newer first", [(200, "new"), (100, "old")], "new"),
            ("newer last", [(100, "old"), (200, "new")], "new"),
            ("tie: later copy", [(100, "first"), (100, "second")], "second"),
            ("three copies", [(50, "a"), (300, "b"), (120, "c")], "b"),
        ]
        for i, (name, copies, want) in enumerate(cases):
            srv.ok("POST", "/sync", {"notes": [note(f"d{i}", u, txt) for u, txt in copies],
                                     "collections": [{"id": f"f{i}", "name": txt, "updated": u} for u, txt in copies]}, t)
            data = srv.ok("POST", "/sync", {"since": 0}, t)
            n = next(x for x in data["notes"] if x["id"] == f"d{i}")
            f = next(x for x in data["collections"] if x["id"] == f"f{i}")
            check(n["text"] == want, f"note {name}", n["text"])
            check(f["name"] == want, f"folder {name}", f["name"])
        # a large batch (grouped writes, with a remainder) stores every note once
        many = [note(f"m{i}", 10 + i % 7, f"t{i}") for i in range(1037)] + [note("m5", 999, "last")]
        r = srv.ok("POST", "/sync", {"notes": many, "counts": True}, t)
        data = srv.ok("POST", "/sync", {"since": 0, "counts": True}, t)
        got = {n["id"]: n["text"] for n in data["notes"] if n["id"].startswith("m")}
        check(len(got) == 1037 and got["m5"] == "last" and got["m1036"] == "t1036", "large batch stored whole",
              f"{len(got)} {r.get('refused')}")

    def t_sessions(self, srv):
        t = self._new_profile(srv)
        base = srv.ok("POST", "/sync", {}, t)["now"]
        srv.ok("POST", "/sync", {"session": "tab-A", "notes": [note("sa", 1)],
                                 "collections": [{"id": "sc", "updated": 1}],
                                 "tombstones": [{"id": "st", "kind": "note", "at": 1}]}, t)
        cases = [  # (request session, since, echoed?)
            ("same tab", "tab-A", base, False),
            ("other tab of the same device", "tab-B", base, True),
            ("no session", None, base, True),
            ("full download", "tab-A", 0, True),
        ]
        for name, session, since, echoed in cases:
            body = {"since": since}
            if session:
                body["session"] = session
            d = srv.ok("POST", "/sync", body, t)
            seen = (any(n["id"] == "sa" for n in d["notes"]), any(c["id"] == "sc" for c in d["collections"]),
                    any(x["id"] == "st" for x in d["tombstones"]))
            check(seen == (echoed,) * 3, f"{name}: echoed={echoed}", str(seen))
        # another device with the same session name is another writer
        other = srv.ok("POST", "/pair/claim", {"code": srv.ok("POST", "/pair/create", {}, t)["code"], "name": "o"})
        d = srv.ok("POST", "/sync", {"since": base, "session": "tab-A"}, other["token"])
        check(any(n["id"] == "sa" for n in d["notes"]), "same session name on another device is echoed")

    def _read_answer(self, sock, timeout):
        sock.settimeout(timeout)
        data = b""
        while b"\r\n\r\n" not in data:
            part = sock.recv(65536)
            if not part:
                break
            data += part
        head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
        status = int(head.split(" ")[1]) if head.startswith("HTTP/") else 0
        return status, head

    def _hwm(self, srv):
        with open(f"/proc/{srv.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) // 1024
        return 0

    def t_http_limits(self, srv):
        t = self._new_profile(srv)
        before = self._hwm(srv)

        def send_then_read(head, body_chunks, timeout=20):
            s = socket.create_connection(("127.0.0.1", srv.port))
            result = {}

            def reader():
                try:
                    result["answer"] = self._read_answer(s, timeout)
                except OSError as e:
                    result["answer"] = (0, repr(e))
            th = threading.Thread(target=reader)
            th.start()
            try:
                s.sendall(head)
                for c in body_chunks:
                    s.sendall(c)
            except OSError:
                pass  # the server stopped reading: what matters is its answer
            th.join(timeout + 5)
            s.close()
            return result.get("answer", (0, "no answer"))

        mib = b"x" * (1 << 20)
        chunk = b"100000\r\n" + mib + b"\r\n"
        st, _ = send_then_read(b"GET /version HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
                               (chunk for _ in range(64)))
        check(st == 413, "chunked body over the limit refused without a key", str(st))
        many = b"".join(b"X-H%d: v\r\n" % i for i in range(20000))
        st, _ = send_then_read(b"GET /version HTTP/1.1\r\nHost: x\r\n" + many + b"\r\n", [])
        check(st == 431, "20,000 headers refused", str(st))
        st, _ = send_then_read(b"GET /version HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 200000 + b"\r\n\r\n", [])
        check(st == 431, "one 200 KB header refused", str(st))
        # the key is checked before the body: the answer comes while the body is still unsent
        for name, framing in (("declared length", b"Content-Length: 16777216\r\n"),
                              ("chunked", b"Transfer-Encoding: chunked\r\n")):
            st, _ = send_then_read(b"POST /sync HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer wrong-key\r\n" + framing +
                                   b"\r\n", [], timeout=10)
            check(st == 401, f"wrong key refused before the body ({name})", str(st))
        st, _ = send_then_read(b"POST /sync HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
                               [], timeout=10)
        check(st == 400, "length and chunked together refused", str(st))
        grown = self._hwm(srv) - before
        check(grown < 24, "hostile bodies and headers cost little memory", f"peak grew by {grown} MiB")
        # with a good key a chunked body may grow to the body limit, and no further
        st, _ = send_then_read(b"POST /sync HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + t.encode() +
                               b"\r\nTransfer-Encoding: chunked\r\n\r\n", (chunk for _ in range(80)))
        check(st == 413, "chunked /sync body over the limit refused", str(st))
        # a chunked body within the limits works, and so does Expect: 100-continue
        body = json.dumps({"notes": [note("chunky", 3, "in pieces")]}).encode()
        pieces = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 7]), body[i:i + 7]) for i in range(0, len(body), 7))
        st, _ = send_then_read(b"POST /sync HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + t.encode() +
                               b"\r\nTransfer-Encoding: chunked\r\n\r\n", [pieces + b"0\r\n\r\n"])
        check(st == 200, "chunked body accepted", str(st))
        s = socket.create_connection(("127.0.0.1", srv.port))
        s.sendall(b"POST /sync HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + t.encode() +
                  b"\r\nExpect: 100-continue\r\nContent-Length: %d\r\n\r\n" % len(body))
        st, _ = self._read_answer(s, 10)
        s.sendall(body)
        st2, _ = self._read_answer(s, 10)
        s.close()
        check((st, st2) == (100, 200), "100-continue, then the answer", f"{st} {st2}")
        data = srv.ok("POST", "/sync", {"since": 0}, t)
        check(any(n["id"] == "chunky" and n["text"] == "in pieces" for n in data["notes"]), "chunked note stored")

    def t_guess_race(self):
        srv = self.server("race", 2, {"LIMIT_FAILED_ATTEMPTS": "20", "TRUST_PROXY": "true"})
        statuses = []
        lock = threading.Lock()
        go = threading.Event()

        def guess(i):
            go.wait()
            st, _, _ = srv.call("POST", "/sync", {}, f"guess-{i}", headers={"X-Forwarded-For": "10.7.7.7"})
            with lock:
                statuses.append(st)
        threads = [threading.Thread(target=guess, args=(i,)) for i in range(200)]
        [th.start() for th in threads]
        go.set()
        [th.join() for th in threads]
        compared = statuses.count(401)
        check(compared == 20 and statuses.count(429) == 180, "200 concurrent guesses: exactly 20 compared",
              f"401: {compared}, 429: {statuses.count(429)}, other: {len(statuses) - compared - statuses.count(429)}")
        srv.stop()

    def t_shared_commit(self, srv):
        # Writes that arrive together are committed together; one refused
        # request undoes only its own work.
        plain = [self._new_profile(srv) for _ in range(3)]
        enc = self._new_profile(srv)
        srv.ok("POST", "/e2e/enable", {"keybag": {"v": 1, "salt": "c2FsdA==", "iter": 1000, "wrapped": "x:y",
                                                  "check": "z"}}, enc)
        results_by = {}
        lock = threading.Lock()

        def writer(key, token, entries):
            for i in range(15):
                n = (note(f"g{key}-{i}", 10 + i) if not entries else
                     {"id": f"e{i}", "eid": f"x{key}-{i}", "updated": 10 + i, "enc": "ct"}) if key != "bad" else \
                    note(f"plain-{i}", 10 + i)
                st, _, _ = srv.call("POST", "/sync", {"notes": [n]}, token)
                with lock:
                    results_by.setdefault(key, []).append(st)
        threads = [threading.Thread(target=writer, args=(str(i), t, False)) for i, t in enumerate(plain)]
        threads += [threading.Thread(target=writer, args=("bad", enc, False)),
                    threading.Thread(target=writer, args=("enc", enc, True))]
        [th.start() for th in threads]
        [th.join() for th in threads]
        check(all(st == 200 for k, v in results_by.items() if k != "bad" for st in v), "concurrent writers succeed",
              str({k: set(v) for k, v in results_by.items()}))
        check(set(results_by["bad"]) == {409}, "plain notes for an encrypted profile refused", str(results_by["bad"]))
        for i, t in enumerate(plain):
            data = srv.ok("POST", "/sync", {"since": 0}, t)
            check(len(data["notes"]) == 15, f"profile {i}: every write stored", str(len(data["notes"])))
        data = srv.ok("POST", "/sync", {"since": 0}, enc)
        check(data["notes"] == [] and len(data["entries"]) == 15, "encrypted profile: entries only, no plain note",
              f"{len(data['notes'])} {len(data['entries'])}")

    def t_limits(self):
        srv = self.server("limits", 1, {"LIMIT_FAILED_ATTEMPTS": "5", "PAIR_TTL": "1", "SIGNIN_TTL": "1",
                                        "LIMIT_PENDING_SIGNINS": "3"})
        t = srv.ok("POST", "/auth/google", {"idToken": self.keys.token(ALICE), "name": "x"})["token"]
        code = srv.ok("POST", "/pair/create", {}, t)["code"]
        start = srv.ok("POST", "/auth/device/start", {"name": "w"})
        time.sleep(2.1)
        expect_error(srv, "expired pairing code", 400, MSG["code"], "POST", "/pair/claim", {"code": code, "name": "x"})
        expect_error(srv, "expired sign-in request", 410, MSG["expired"], "POST", "/auth/device/poll",
                     {"deviceCode": start["deviceCode"]})
        expect_error(srv, "approve expired user code", 400, MSG["usercode"], "POST", "/auth/device/approve",
                     {"userCode": start["userCode"], "idToken": self.keys.token(ALICE)})
        for i in range(3):
            srv.ok("POST", "/auth/device/start", {"name": "w"})
        expect_error(srv, "too many unfinished sign-ins", 429, MSG["signins"], "POST", "/auth/device/start", {})
        # failed claims: after the limit even a good code is refused
        for i in range(4):
            srv.call("POST", "/pair/claim", {"code": f"BAD{i}", "name": "x"})
        good = srv.ok("POST", "/pair/create", {}, t)["code"]
        expect_error(srv, "claims limited", 429, MSG["failures"], "POST", "/pair/claim", {"code": good, "name": "x"})
        # failed keys: the master key is not even compared any more
        for i in range(5):
            srv.call("POST", "/sync", {}, f"guess{i}")
        expect_error(srv, "key guesses limited", 429, MSG["failures"], "POST", "/sync", {}, self.master)
        srv.ok("POST", "/sync", {}, t)  # a real device token still works
        # the counters live in the store: a restart does not reset them
        srv.stop()
        srv.start()
        expect_error(srv, "limits survive a restart", 429, MSG["failures"], "POST", "/sync", {}, self.master)
        # a server with neither master key nor Google sign-in
        bare = self.server("bare", 2, {"SYNC_TOKEN": "", "GOOGLE_CLIENT_ID": ""})
        expect_error(bare, "server not set up", 503, MSG["config"], "POST", "/sync", {}, "anything")
        check(bare.ok("GET", "/auth/config")["enabled"] is False, "sign-in reported off")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    stores = [sys.argv[i + 1] for i, a in enumerate(sys.argv) if a == "--store"]
    if stores and len(stores) < 3:
        print("need three --store addresses")
        return 2
    workdir = tempfile.mkdtemp(prefix="quelvo-http-")
    label = "PostgreSQL" if stores else "SQLite"
    print(f"HTTP suite on {label}", flush=True)
    try:
        Suite(binary, stores, workdir).run()
    finally:
        failed = [r for r in results if not r[2]]
        groups = sorted({r[0] for r in results})
        print(f"\n{label}: {len(results) - len(failed)}/{len(results)} checks passed in {len(groups)} groups")
        for g, name, _, detail in failed:
            print(f"  FAILED {g}: {name} {detail[:500]}")
        if not failed:
            shutil.rmtree(workdir, ignore_errors=True)
        else:
            print(f"server logs kept in {workdir}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
