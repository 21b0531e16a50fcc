"""Usage and administration: who may sign in (an address removed loses its
devices at once), roles with the last administrator kept, and limits set
from the app that /sync and /files/put enforce. Each group that changes the
server's settings runs on a server of its own and puts them back."""
import base64
import json

from harness import ADMIN, ALICE, HttpCase, MSG, note

ADMIN_ONLY = "Це дія адміністратора"
IMAGES_FULL = "Закінчилося місце для картинок"
MiB = 1 << 20


def stored_size(record):
    # The server stores each record as compact JSON with sorted keys.
    return len(json.dumps(record, separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode())


class Admin(HttpCase):
    def fresh(self, srv):
        self.ctx.profiles += 1
        return self.sign_in(srv, f"fresh{self.ctx.profiles}@example.com")["token"]

    def test_only_administrators(self):
        srv = self.main()
        alice = self.sign_in(srv, ALICE)["token"]
        admin = self.sign_in(srv, ADMIN)["token"]
        calls = [("GET", "/admin/state", None), ("POST", "/admin/allow", {"email": "x@example.com"}),
                 ("POST", "/admin/unallow", {"email": ALICE}), ("POST", "/admin/open", {"open": True}),
                 ("POST", "/admin/role", {"id": "x", "admin": True}), ("GET", "/admin/limits", None),
                 ("POST", "/admin/limits", {"limits": None})]
        for method, path, body in calls:
            self.expect_error(srv, f"{path} by a user", 403, ADMIN_ONLY, method, path, body, alice)
            self.expect_error(srv, f"{path} by the master key", 403, ADMIN_ONLY, method, path, body, self.master)
            self.expect_error(srv, f"{path} without a key", 401, MSG["key"], method, path, body, None)
        state = srv.ok("GET", "/admin/state", token=admin)
        self.check(state["admins"] == [ADMIN, "second-admin@example.com"] and state["open"] is False,
                   "the configured administrators", state)
        self.check(ALICE in [a["email"] for a in state["allowed"]], "the configured allow list", state["allowed"])
        users = {u["email"]: u for u in state["users"]}
        self.check(users[ADMIN]["admin"] and users[ADMIN]["bootstrap"] and not users[ALICE]["admin"]
                   and not users[ALICE]["bootstrap"], "users with their roles", users)
        self.check(set(users[ALICE]) == {"id", "name", "email", "notes", "lastLogin", "admin", "bootstrap"},
                   "user fields", users[ALICE])
        self.expect_error(srv, "/usage without a key", 401, MSG["key"], "GET", "/usage", None, None)
        self.check("database" not in srv.ok("GET", "/usage", token=alice), "no database figure for a user")
        db = srv.ok("GET", "/usage", token=admin).get("database", {})
        self.check(db.get("size", 0) > 0 and "limit" in db, "the whole store for an administrator", db)

    def test_usage_is_what_is_stored(self):
        srv = self.main()
        token = self.fresh(srv)
        notes = [note("use-1", 1, "first text"), note("use-2", 1, "друга")]
        folder = {"id": "use-f", "name": "Folder", "updated": 1}
        srv.ok("POST", "/sync", {"notes": notes, "collections": [folder]}, token)
        files = {"image/png": base64.b64encode(b"p" * 3000).decode(), "audio/ogg": base64.b64encode(b"a" * 999).decode(),
                 "application/pdf": base64.b64encode(b"f" * 1500).decode(),
                 "application/x-quelvo-enc": base64.b64encode(b"e" * 10).decode()}
        for i, (mime, data) in enumerate(files.items()):
            srv.ok("POST", "/files/put", {"id": f"use_file{i}", "mime": mime, "data": data}, token)
        share = srv.ok("POST", "/share/create", {"noteId": "use-1", "title": "T", "text": "![](tv:use_file0)"}, token)
        srv.ok("POST", "/share/file", {"token": share["token"], "id": "use_file0", "mime": "image/png",
                                       "data": files["image/png"]}, token)
        got = srv.ok("GET", "/usage", token=token)
        expected = {"notes": sum(map(stored_size, notes + [folder])) + len("T") + len("![](tv:use_file0)"),
                    "images": 2 * len(files["image/png"]), "audio": len(files["audio/ogg"]),
                    "files": len(files["application/pdf"]), "encrypted": len(files["application/x-quelvo-enc"]),
                    "count": 2}
        self.check(got["used"] == expected, "used, as stored (a share counts with notes and pictures)",
                   f"{got['used']} vs {expected}")
        self.check(got["limits"] == {"notes": MiB, "images": 200 * 1024, "files": 2 << 30, "audio": 2 << 30,
                                     "count": 0}, "the configured limits in bytes", got["limits"])
        self.check("limitBytes" not in got, "no total limit configured", got)

    def test_allow_list_and_open_sign_up(self):
        srv = self.server("admin-list", 2)
        admin = self.sign_in(srv, ADMIN)["token"]
        carol = "carol@example.com"
        self.expect_error(srv, "not allowed yet", 403, MSG["access"], "POST", "/auth/google",
                          {"idToken": self.keys.token(carol), "name": "x"})
        state = srv.ok("POST", "/admin/allow", {"email": "  Carol@Example.com "}, admin)
        self.check(carol in [a["email"] for a in state["allowed"]], "added, as the new state", state["allowed"])
        device = self.sign_in(srv, carol)["token"]
        srv.ok("POST", "/sync", {"notes": [note("carol-1", 1)]}, device)
        try:
            srv.ok("POST", "/admin/unallow", {"email": carol}, admin)
            self.expect_error(srv, "the removed address's device, next call", 401, MSG["key"], "POST", "/sync", {},
                              device)
            self.expect_error(srv, "and its sign-in", 403, MSG["access"], "POST", "/auth/google",
                              {"idToken": self.keys.token(carol), "name": "x"})
            self.check(srv.ok("POST", "/admin/open", {"open": True}, admin)["open"] is True, "open sign-up on")
            self.check(srv.call("POST", "/sync", {}, device)[0] == 200, "open sign-up lets the device in again")
            srv.ok("POST", "/admin/open", {"open": False}, admin)
            self.check(srv.call("POST", "/sync", {}, device)[0] == 401, "closed again")
            # An address of the configuration, removed here, stays removed after a restart.
            alice = self.sign_in(srv, ALICE)["token"]
            srv.ok("POST", "/admin/unallow", {"email": ALICE}, admin)
            srv.stop()
            srv.start()
            self.check(srv.call("POST", "/sync", {}, alice)[0] == 401, "removed across a restart")
            for name, email, message in (("no address", " ", "Не вказано адресу"),
                                         ("not an address", "carol", "Вкажіть правильну адресу пошти")):
                self.expect_error(srv, name, 400, message, "POST", "/admin/allow", {"email": email}, admin)
            self.expect_error(srv, "open without a switch", 400, MSG["request"], "POST", "/admin/open", {"open": 1},
                              admin)
            srv.ok("POST", "/admin/allow", {"email": ALICE}, admin)
            self.check(srv.call("POST", "/sync", {}, alice)[0] == 200, "allowed again")
        finally:
            srv.ok("POST", "/admin/open", {"open": False}, admin)
            srv.ok("POST", "/admin/allow", {"email": ALICE}, admin)

    def test_roles_and_the_last_administrator(self):
        srv = self.server("admin-roles", 2)
        admin = self.sign_in(srv, ADMIN)["token"]
        alice = self.sign_in(srv, ALICE)["token"]
        second = self.sign_in(srv, "second-admin@example.com")["token"]
        ids = {u["email"]: u["id"] for u in srv.ok("GET", "/admin/state", token=admin)["users"]}
        try:
            state = srv.ok("POST", "/admin/role", {"id": ids[ALICE], "admin": True}, admin)
            self.check(ALICE in state["admins"], "made an administrator", state["admins"])
            self.check(srv.call("GET", "/admin/state", token=alice)[0] == 200, "who may administer")
            self.expect_error(srv, "the main administrator", 403, "Головного адміністратора змінити не можна", "POST",
                              "/admin/role", {"id": ids[ADMIN], "admin": False}, alice)
            state = srv.ok("POST", "/admin/role", {"id": ids["second-admin@example.com"], "admin": False}, alice)
            self.check("second-admin@example.com" not in state["admins"], "a configured one taken away")
            self.check(srv.call("POST", "/sync", {}, second)[0] == 200, "no longer administrator, still welcome")
            self.expect_error(srv, "no longer administers", 403, ADMIN_ONLY, "GET", "/admin/state", None, second)
            # Started again without administrators in its settings, the one made here is the last.
            srv.stop()
            srv.env["ADMIN_EMAILS"] = ""
            srv.start()
            self.expect_error(srv, "the last administrator", 409, "Останнього адміністратора прибрати не можна",
                              "POST", "/admin/role", {"id": ids[ALICE], "admin": False}, alice)
            self.check(srv.call("GET", "/admin/state", token=alice)[0] == 200, "still an administrator")
        finally:
            srv.stop()
            srv.env["ADMIN_EMAILS"] = ADMIN + ",second-admin@example.com"
            srv.start()
            for email in (ALICE, "second-admin@example.com"):
                srv.ok("POST", "/admin/role", {"id": ids[email], "admin": email != ALICE}, admin)

    def test_limits_set_here(self):
        srv = self.server("admin-limits", 2)
        admin = self.sign_in(srv, ADMIN)["token"]
        token = self.fresh(srv)
        picture = base64.b64encode(b"i" * 450000).decode()  # 600,000 bytes stored
        self.expect_error(srv, "the configured 200K", 413, IMAGES_FULL, "POST", "/files/put",
                          {"id": "big_one", "mime": "image/png", "data": picture}, token)
        try:
            got = srv.ok("POST", "/admin/limits", {"limits": {"notes": 0, "images": 1, "files": 0, "audio": 0,
                                                              "count": 3}}, admin)
            self.check(got["limits"] == {"notes": 0, "images": 1, "files": 0, "audio": 0, "count": 3}, "saved", got)
            self.check(srv.ok("GET", "/admin/limits", token=admin) == got, "read back")
            srv.ok("POST", "/files/put", {"id": "big_one", "mime": "image/png", "data": picture}, token)
            self.expect_error(srv, "over 1 MB of pictures", 413, IMAGES_FULL, "POST", "/files/put",
                              {"id": "big_two", "mime": "image/png", "data": picture}, token)
            srv.ok("POST", "/files/put", {"id": "sound", "mime": "audio/ogg", "data": picture}, token)
            srv.ok("POST", "/sync", {"notes": [note(f"cnt-{i}", 1) for i in range(3)]}, token)
            over = srv.ok("POST", "/sync", {"notes": [note("cnt-3", 1)]}, token)
            self.check(over["quota"] is True, "a fourth note over a count of three", over)
            edit = srv.ok("POST", "/sync", {"notes": [note("cnt-0", 2, "edited")]}, token)
            self.check(edit["quota"] is False, "an edit adds no note", edit)
            usage = srv.ok("GET", "/usage", token=token)
            self.check(usage["limits"]["images"] == MiB and usage["limits"]["count"] == 3
                       and usage["used"]["count"] == 3, "usage against the limits set here", usage)
            for name, limits in (("negative", {"images": -1}), ("fraction", {"images": 1.5}),
                                 ("text", {"count": "3"}), ("not an object", "x")):
                self.expect_error(srv, f"a {name} limit", 400, MSG["request"], "POST", "/admin/limits",
                                  {"limits": limits}, admin)
        finally:
            back = srv.ok("POST", "/admin/limits", {"limits": None}, admin)
        self.check(back["limits"] == {"notes": 1, "images": 1, "files": 2048, "audio": 2048, "count": 0},
                   "the server's own, in whole megabytes", back)
        self.expect_error(srv, "the configured limit again", 413, IMAGES_FULL, "POST", "/files/put",
                          {"id": "small", "mime": "image/png", "data": "AAAA"}, token)
