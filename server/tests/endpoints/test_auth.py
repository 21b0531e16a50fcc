"""Reading the server's set-up, Google sign-in, the master key and device sign-in."""
import json

from harness import HttpCase, ADMIN, ALICE, CLIENT_ID, MSG, note, b64u


class Auth(HttpCase):
    def test_public(self):
        srv = self.main()
        st, data, _ = srv.call("GET", "/version")
        self.check(st == 200 and isinstance(data.get("version"), str), "version is a string", str(data))
        data = srv.ok("GET", "/auth/config")
        self.check(data == {"enabled": True, "googleClientId": CLIENT_ID, "e2eDefault": False}, "auth config", str(data))

    def test_google(self):
        srv = self.main()
        a = self.sign_in(srv, ADMIN)
        self.check(isinstance(a["token"], str) and len(a["token"]) >= 22, "token issued")
        self.check(a["user"]["email"] == ADMIN and a["user"]["admin"] is True, "admin flag", str(a["user"]))
        self.check(set(a["user"]) == {"id", "email", "gname", "gphoto", "admin"}, "user fields", str(a["user"]))
        self.check(a["prefs"] == {}, "new profile has no prefs")
        again = self.sign_in(srv, ADMIN.upper())
        self.check(again["user"]["id"] == a["user"]["id"], "same account, same profile (address case ignored)")
        me = srv.ok("GET", "/me", token=a["token"])
        self.check(me["user"]["id"] == a["user"]["id"], "/me answers the user")
        alice = self.sign_in(srv, ALICE)
        self.check(alice["user"]["admin"] is False, "allowed address is no administrator")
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
            self.expect_error(srv, name, status, message, "POST", "/auth/google", {"idToken": tok, "name": "x"})
        # alg=none with the signature stripped
        tok = self.keys.token(ALICE).split(".")
        header = b64u(json.dumps({"alg": "none", "kid": "k1"}).encode())
        self.expect_error(srv, "alg none", 403, MSG["key"], "POST", "/auth/google",
                          {"idToken": header + "." + tok[1] + ".", "name": "x"})
        self.expect_error(srv, "missing idToken", 400, MSG["request"], "POST", "/auth/google", {"name": "x"})

    def test_master(self):
        srv = self.main()
        srv.ok("POST", "/sync", {"notes": [note("m1", 10)]}, self.master)
        data = srv.ok("POST", "/sync", {"since": 0}, self.master)
        self.check([n["id"] for n in data["notes"]] == ["m1"], "master key syncs its own store")
        self.expect_error(srv, "/me with master key", 400, MSG["noprofile"], "GET", "/me", token=self.master)
        self.expect_error(srv, "wrong key", 401, MSG["key"], "POST", "/sync", {}, "wrong-key")
        self.expect_error(srv, "no key", 401, MSG["key"], "POST", "/sync", {})

    def test_device_signin(self):
        srv = self.main()
        start = srv.ok("POST", "/auth/device/start", {"name": "Windows-застосунок"})
        self.check(set(start) == {"deviceCode", "userCode", "expires"}, "start answer", str(start))
        poll = srv.ok("POST", "/auth/device/poll", {"deviceCode": start["deviceCode"]})
        self.check(poll == {"status": "pending"}, "pending before approval", str(poll))
        self.expect_error(srv, "approve unknown code", 400, MSG["usercode"], "POST", "/auth/device/approve",
                          {"userCode": "ZZZZ-ZZZZ", "idToken": self.keys.token(ALICE)})
        self.expect_error(srv, "approve with a forged token", 403, MSG["key"], "POST", "/auth/device/approve",
                          {"userCode": start["userCode"], "idToken": self.other.token(ALICE)})
        self.expect_error(srv, "approve for a stranger", 403, MSG["access"], "POST", "/auth/device/approve",
                          {"userCode": start["userCode"], "idToken": self.keys.token("x@example.org")})
        srv.ok("POST", "/auth/device/approve", {"userCode": start["userCode"], "idToken": self.keys.token(ALICE)})
        self.expect_error(srv, "approve twice", 400, MSG["usercode"], "POST", "/auth/device/approve",
                          {"userCode": start["userCode"], "idToken": self.keys.token(ALICE)})
        poll = srv.ok("POST", "/auth/device/poll", {"deviceCode": start["deviceCode"]})
        self.check(poll.get("status") == "approved" and isinstance(poll.get("token"), str), "approved with token")
        me = srv.ok("GET", "/me", token=poll["token"])
        self.check(me["user"]["email"] == ALICE, "token belongs to the approving account")
        self.expect_error(srv, "poll after collecting", 410, MSG["expired"], "POST", "/auth/device/poll",
                          {"deviceCode": start["deviceCode"]})
        self.expect_error(srv, "poll unknown", 410, MSG["expired"], "POST", "/auth/device/poll", {"deviceCode": "nope"})
