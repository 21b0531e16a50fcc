"""Profiles kept apart, end-to-end encryption, synced settings and deleting a profile."""
import base64
import os

from harness import HttpCase, ALICE, BOB, MSG, note, snapshot


class Profiles(HttpCase):
    def test_isolation(self):
        srv = self.main()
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
        self.check(not any(n["id"] == "iso-a" for n in data["notes"]), "bob cannot read alice's notes")
        self.check(not any(c["id"] == "iso-c" for c in data["collections"]), "bob cannot read alice's folders")
        srv.ok("POST", "/sync", {"notes": [note("iso-a", 99999, "bob")],
                                 "collections": [{"id": "iso-c", "updated": 99999}],
                                 "tombstones": [{"id": "iso-a", "kind": "note", "at": 99999}]}, b)
        self.expect_error(srv, "bob reads alice's file", 404, MSG["nofile"], "POST", "/files/get", {"id": "iso-f"}, b)
        srv.ok("POST", "/files/put", {"id": "iso-f", "mime": "image/png", "data": base64.b64encode(b"bob").decode()}, b)
        got = srv.ok("POST", "/files/get", {"id": "iso-f"}, a)
        self.check(base64.b64decode(got["data"]) == b"alice", "alice's file unchanged by bob's upload of the same id")
        prefs = srv.ok("POST", "/profile/sync", {"prefs": {"settings.theme": {"v": "bob", "t": 999}}}, b)["prefs"]
        self.check(prefs["settings.theme"]["v"] == "bob", "bob has his own prefs")
        me = srv.ok("GET", "/me", token=a)
        self.check(me["prefs"]["settings.theme"]["v"] == "alice-dark", "alice's prefs unchanged")
        devs = srv.ok("GET", "/devices", token=b)["devices"]
        self.check(all(d["id"] != a_dev for d in devs), "bob does not see alice's devices")
        self.expect_error(srv, "bob revokes alice's device", 404, MSG["device"], "POST", "/devices/revoke", {"id": a_dev}, b)
        srv.ok("POST", "/e2e/enable", {"keybag": {"v": 1, "salt": "c2FsdA==", "iter": 600000, "wrapped": "x:y",
                                                  "check": "x:z"}}, b)
        self.check(srv.ok("GET", "/e2e/keybag", token=a)["keybag"] is None, "bob's key bag is not alice's")
        srv.ok("POST", "/e2e/purge", {}, b)
        code = srv.ok("POST", "/pair/create", {}, b)["code"]
        joined = srv.ok("POST", "/pair/claim", {"code": code, "name": "B2"})["token"]
        self.check(srv.ok("GET", "/me", token=joined)["user"]["email"] == BOB, "bob's code joins bob's profile")
        after, _ = snapshot(srv, a)
        self.check(before == after, "alice's store untouched by bob")
        srv.ok("POST", "/sync", {}, a)  # alice's token still works

    def test_e2e(self):
        srv = self.main()
        t = self.sign_in(srv, "second-admin@example.com")["token"]
        srv.ok("POST", "/sync", {"notes": [note("e-plain", 10)], "collections": [{"id": "pc", "updated": 1}]}, t)
        srv.ok("POST", "/files/put", {"id": "pf", "mime": "image/png", "data": "cGxhaW4="}, t)
        self.expect_error(srv, "purge without key bag", 409, MSG["request"], "POST", "/e2e/purge", {}, t)
        self.check(len(srv.ok("POST", "/sync", {"since": 0}, t)["notes"]) == 1, "purge refused: notes kept")
        self.check(srv.ok("GET", "/e2e/keybag", token=t) == {"keybag": None}, "no key bag yet")
        kb = {"v": 1, "salt": base64.b64encode(os.urandom(16)).decode(), "iter": 600000, "wrapped": "aXY=:d3JhcA==",
              "check": "aXY=:Y2hr"}
        for bad in ({"v": 2, **{k: v for k, v in kb.items() if k != "v"}}, {"v": 1}, "text", None):
            self.expect_error(srv, f"bad key bag {str(bad)[:20]}", 400, MSG["request"], "POST", "/e2e/enable",
                              {"keybag": bad}, t)
        srv.ok("POST", "/e2e/enable", {"keybag": kb}, t)
        self.check(srv.ok("GET", "/e2e/keybag", token=t)["keybag"] == kb, "key bag stored as sent")
        other = dict(kb, salt="b3RoZXI=")
        self.expect_error(srv, "second key bag", 409, MSG["request"], "POST", "/e2e/enable", {"keybag": other}, t)
        self.check(srv.ok("GET", "/e2e/keybag", token=t)["keybag"] == kb, "first key bag kept")
        self.expect_error(srv, "plain note after key bag", 409, MSG["request"], "POST", "/sync",
                          {"notes": [note("e-plain2", 20)]}, t)
        self.expect_error(srv, "plain folder after key bag", 409, MSG["request"], "POST", "/sync",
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
        self.check(eids == ["e2", "e3", "f1", "f2"], "supersedes prunes only that note's named entries", str(eids))
        self.check(data["counts"]["notes"] == 3, "counts: plain copy plus encrypted notes", str(data["counts"]))
        e3 = next(e for e in data["entries"] if e["eid"] == "e3")
        self.check(e3["enc"] == "tve1:aXY=:e3" and e3["supersedes"] == ["e1"], "entry stored as sent")
        srv.ok("POST", "/e2e/purge", {}, t)
        data = srv.ok("POST", "/sync", {"since": 0}, t)
        self.check(data["notes"] == [], "purge removes readable notes")
        self.check([c.get("enc") for c in data["collections"]] == ["tve1:x"], "purge keeps encrypted folders")
        self.check(len(data["entries"]) == 4, "purge keeps entries")
        self.expect_error(srv, "purge removes readable files", 404, MSG["nofile"], "POST", "/files/get", {"id": "pf"}, t)
        # a tombstone removes the entries of the note it covers
        srv.ok("POST", "/sync", {"tombstones": [{"id": "n2", "kind": "note", "at": 10}]}, t)
        data = srv.ok("POST", "/sync", {"since": 0}, t)
        self.check(sorted(e["eid"] for e in data["entries"]) == ["e2", "e3"], "tombstone clears entries")

    def test_prefs(self):
        srv = self.main()
        t = self._new_profile(srv)
        out = srv.ok("POST", "/profile/sync", {"prefs": {"settings.theme": {"v": "dark", "t": 100},
                                                         "settings.modules": {"v": {"diary": True}, "t": 100}}}, t)
        self.check(out["prefs"]["settings.modules"] == {"v": {"diary": True}, "t": 100}, "prefs stored and answered")
        cases = [("older ignored", 50, "old", "dark"), ("tie to incoming", 100, "tie", "tie"),
                 ("newer wins", 200, "new", "new")]
        for name, ts, value, expect in cases:
            out = srv.ok("POST", "/profile/sync", {"prefs": {"settings.theme": {"v": value, "t": ts}}}, t)
            self.check(out["prefs"]["settings.theme"]["v"] == expect, name, str(out["prefs"]["settings.theme"]))
        self.check(srv.ok("POST", "/profile/sync", {}, t)["prefs"]["settings.theme"]["v"] == "new", "empty upload reads")
        self.expect_error(srv, "too large", 413, MSG["prefs"], "POST", "/profile/sync",
                          {"prefs": {"profile.photo": {"v": "x" * 70000, "t": 300}}}, t)
        self.expect_error(srv, "entry without t", 400, MSG["request"], "POST", "/profile/sync",
                          {"prefs": {"a": {"v": 1}}}, t)
        self.check("profile.photo" not in srv.ok("POST", "/profile/sync", {}, t)["prefs"], "refused prefs not stored")

    def test_profile_delete(self):
        srv = self.main()
        t = self._new_profile(srv)
        me = srv.ok("GET", "/me", token=t)
        srv.ok("POST", "/sync", {"notes": [note("del", 1)]}, t)
        self.expect_error(srv, "no confirmation", 400, MSG["confirm"], "POST", "/profile/delete", {}, t)
        self.expect_error(srv, "master key cannot delete", 400, MSG["noprofile"], "POST", "/profile/delete",
                          {"confirm": True}, self.master)
        srv.ok("POST", "/profile/delete", {"confirm": True}, t)
        self.expect_error(srv, "token gone with the profile", 401, MSG["key"], "POST", "/sync", {}, t)
        again = srv.ok("POST", "/auth/google", {"idToken": self.keys.token(me["user"]["email"]), "name": "n"})
        data = srv.ok("POST", "/sync", {"since": 0}, again["token"])
        self.check(data["notes"] == [] and again["user"]["id"] != me["user"]["id"], "signing in again starts empty")
