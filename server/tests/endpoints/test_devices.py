"""Pairing devices with a code, and listing and revoking a profile's devices."""
import threading
import time

from harness import HttpCase, ALICE, BOB, MSG, note


class Devices(HttpCase):
    def test_pairing(self):
        srv = self.main()
        a = self.sign_in(srv, ALICE)
        srv.ok("POST", "/sync", {"notes": [note("pair-note", 100)]}, a["token"])
        made = srv.ok("POST", "/pair/create", {}, a["token"])
        self.check(isinstance(made["code"], str) and made["expires"] > time.time() * 1000, "code and expiry", str(made))
        claimed = srv.ok("POST", "/pair/claim", {"code": made["code"], "name": "Phone"})
        self.check(isinstance(claimed.get("token"), str), "claim gives a token")
        data = srv.ok("POST", "/sync", {"since": 0}, claimed["token"])
        self.check(any(n["id"] == "pair-note" for n in data["notes"]), "paired device sees the profile's notes")
        # a page session's own writes do not come back to it, except in a full download
        srv.ok("POST", "/sync", {"session": "tab-1", "notes": [note("from-phone", 200)],
                                 "tombstones": [{"id": "gone", "kind": "note", "at": 5}]}, claimed["token"])
        mine = srv.ok("POST", "/sync", {"since": 1, "session": "tab-1"}, claimed["token"])
        self.check(not any(n["id"] == "from-phone" for n in mine["notes"]) and mine["tombstones"] == [],
                   "own writes not sent back", str(mine)[:200])
        theirs = srv.ok("POST", "/sync", {"since": 1}, a["token"])
        self.check(any(n["id"] == "from-phone" for n in theirs["notes"]) and len(theirs["tombstones"]) == 1,
                   "the other device receives them")
        full = srv.ok("POST", "/sync", {"since": 0}, claimed["token"])
        self.check(any(n["id"] == "from-phone" for n in full["notes"]), "a full download includes own writes")
        self.expect_error(srv, "second claim", 400, MSG["code"], "POST", "/pair/claim", {"code": made["code"], "name": "x"})
        # the code as a person types it: lower case, no dashes, surrounding spaces
        made2 = srv.ok("POST", "/pair/create", {}, a["token"])
        typed = "  " + made2["code"].replace("-", "").lower() + " "
        claimed2 = srv.ok("POST", "/pair/claim", {"code": typed, "name": "Laptop"})
        self.check(isinstance(claimed2.get("token"), str), "typed code works")
        self.expect_error(srv, "unknown code", 400, MSG["code"], "POST", "/pair/claim", {"code": "AAAA-BBBB", "name": "x"})
        self.expect_error(srv, "empty code", 400, MSG["code"], "POST", "/pair/claim", {"code": "", "name": "x"})
        # two devices claim one code at the same time: exactly one wins
        made3 = srv.ok("POST", "/pair/create", {}, a["token"])
        outcomes = []

        def claim():
            st, d, _ = srv.call("POST", "/pair/claim", {"code": made3["code"], "name": "race"})
            outcomes.append(st)
        threads = [threading.Thread(target=claim) for _ in range(6)]
        [t.start() for t in threads]
        [t.join() for t in threads]
        self.check(sorted(outcomes) == [200, 400, 400, 400, 400, 400], "one code, one device", str(outcomes))

    def test_devices(self):
        srv = self.main()
        a = self.sign_in(srv, BOB, name="Desk")
        code = srv.ok("POST", "/pair/create", {}, a["token"])["code"]
        phone = srv.ok("POST", "/pair/claim", {"code": code, "name": "Phone"})["token"]
        listing = srv.ok("GET", "/devices", token=a["token"])
        names = {d["name"] for d in listing["devices"]}
        self.check({"Desk", "Phone"} <= names, "both devices listed", str(names))
        self.check(all(set(d) == {"id", "name", "last_seen"} for d in listing["devices"]), "device fields")
        mine = srv.ok("GET", "/devices", token=phone)
        current = mine["current"]
        self.check(any(d["id"] == current and d["name"] == "Phone" for d in mine["devices"]), "current is this device")
        srv.ok("POST", "/devices/revoke", {"id": current}, a["token"])
        self.expect_error(srv, "revoked token", 401, MSG["key"], "POST", "/sync", {}, phone)
        self.expect_error(srv, "revoked token on /me", 401, MSG["key"], "GET", "/me", token=phone)
        self.expect_error(srv, "revoke without id", 400, MSG["device"], "POST", "/devices/revoke", {}, a["token"])
        self.expect_error(srv, "revoke unknown id", 404, MSG["device"], "POST", "/devices/revoke", {"id": "zz"}, a["token"])
