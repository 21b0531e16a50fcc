"""Share links: a snapshot read without a key, its pictures (only those a
page can show), renewal, expiry by the server's clock, turning it off, and
only ever the caller's own."""
import base64
import time

from harness import HttpCase, MSG

LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
PNG = base64.b64encode(b"\x89PNG\r\n\x1a\n" + b"\0" * 24).decode()
JPEG = base64.b64encode(b"\xff\xd8\xff\xe0" + b"\0" * 24).decode()
LINK_OFF = "Посилання недійсне або вимкнене"
EXPIRED = "Термін дії посилання минув"
ONLY_IMAGES = "Підтримуються лише зображення"
TEXT = "Photo ![a](tv:pic_one1) and ![b](tv:pic-two2), again ![a](tv:pic_one1); not one: (tv:short)"


class Share(HttpCase):
    def fresh(self, srv):
        self.ctx.profiles += 1
        return self.sign_in(srv, f"fresh{self.ctx.profiles}@example.com")["token"]

    def test_snapshot_and_its_pictures(self):
        srv = self.main()
        token = self.fresh(srv)
        before = int(time.time() * 1000)
        made = srv.ok("POST", "/share/create", {"noteId": "sh-1", "title": "Trip", "text": TEXT, "ttlDays": 7}, token)
        link = made["token"]
        self.check(len(base64.urlsafe_b64decode(link + "=" * (-len(link) % 4))) >= 16, "at least 128 random bits",
                   link)
        self.check(before + 7 * 86400000 <= made["expires"] <= int(time.time() * 1000) + 7 * 86400000,
                   "expires in seven days", made)
        self.check(made.get("needFiles") == ["pic_one1", "pic-two2"], "asks for the pictures the text shows", made)
        file = {"token": link, "id": "pic_one1", "mime": "image/png", "data": PNG}
        cases = [
            ("svg", dict(file, mime="image/svg+xml"), 415, ONLY_IMAGES),
            ("html", dict(file, mime="text/html"), 415, ONLY_IMAGES),
            ("an attached file", dict(file, mime="application/octet-stream"), 415, ONLY_IMAGES),
            ("not base64", dict(file, data="<script>"), 400, MSG["badfile"]),
            ("a picture the text does not show", dict(file, id="other_pic"), 400, MSG["badfile"]),
            ("no token", dict(file, token=""), 400, "Посилання недійсне"),
        ]
        for name, body, status, message in cases:
            self.expect_error(srv, name, status, message, "POST", "/share/file", body, token)
        srv.ok("POST", "/share/file", file, token)
        srv.ok("POST", "/share/file", dict(file, id="pic-two2", mime="image/jpeg", data=JPEG), token)
        st, got, _ = srv.call("POST", "/share/get", {"token": link})  # no key
        self.check(st == 200, "read without a key", got)
        self.check(got["title"] == "Trip" and got["text"] == TEXT and before <= got["created"],
                   "the snapshot", got)
        self.check(got["images"] == {"pic_one1": {"mime": "image/png", "data": PNG},
                                     "pic-two2": {"mime": "image/jpeg", "data": JPEG}}, "its pictures", got)
        # Renewing keeps the link people hold and replaces what it shows.
        again = srv.ok("POST", "/share/create", {"noteId": "sh-1", "title": "Trip", "text": "changed",
                                                 "ttlDays": None}, token)
        self.check(again["token"] == link and again["expires"] is None and "needFiles" not in again,
                   "renewed: same link, no expiry, no pictures asked", again)
        got = srv.ok("POST", "/share/get", {"token": link})
        self.check(got["text"] == "changed" and got["images"] == {}, "the renewed snapshot", got)
        bad = [
            ("without a note", "/share/create", {"text": "x"}, 400, "Не вказано нотатку"),
            ("without text", "/share/create", {"noteId": "sh-2"}, 400, MSG["request"]),
            ("a duration of no days", "/share/create", {"noteId": "sh-2", "text": "x", "ttlDays": 0}, 400,
             MSG["request"]),
            ("a duration as text", "/share/create", {"noteId": "sh-2", "text": "x", "ttlDays": "7"}, 400,
             MSG["request"]),
            ("a text over the note limit", "/share/create", {"noteId": "sh-2", "text": "x" * 41000}, 413,
             MSG["request"]),
            ("revoke without a note", "/share/revoke", {}, 400, "Не вказано нотатку"),
        ]
        for name, path, body, status, message in bad:
            self.expect_error(srv, name, status, message, "POST", path, body, token)
        self.expect_error(srv, "a link never made", 404, LINK_OFF, "POST", "/share/get", {"token": "A" * 32})

    def test_turned_off_and_only_the_owners(self):
        srv = self.main()
        mine, theirs = self.fresh(srv), self.fresh(srv)
        link = srv.ok("POST", "/share/create", {"noteId": "iso-s", "title": "", "text": "![](tv:pic_one1)",
                                                "ttlDays": 30}, mine)["token"]
        self.expect_error(srv, "another profile adds a picture to my link", 404, LINK_OFF, "POST", "/share/file",
                          {"token": link, "id": "pic_one1", "mime": "image/png", "data": PNG}, theirs)
        srv.ok("POST", "/share/revoke", {"noteId": "iso-s"}, theirs)
        self.check(srv.call("POST", "/share/get", {"token": link})[0] == 200, "their revoke of that id is theirs")
        for path in ("/share/create", "/share/file", "/share/revoke"):
            for name, key in (("no key", None), ("wrong key", "not-a-key")):
                self.expect_error(srv, f"{path} with {name}", 401, MSG["key"], "POST", path,
                                  {"noteId": "iso-s", "text": "x", "token": link}, key)
        self.check(srv.ok("POST", "/share/get", {"token": link})["images"] == {}, "refused calls added nothing")
        srv.ok("POST", "/share/revoke", {"noteId": "iso-s"}, mine)
        self.expect_error(srv, "a turned-off link", 404, LINK_OFF, "POST", "/share/get", {"token": link})

    def test_a_one_day_link_expires_by_the_server_clock(self):
        srv = self.server("share-clock", 2)
        token = self.fresh(srv)
        daily = srv.ok("POST", "/share/create", {"noteId": "day", "text": "for a day", "ttlDays": 1}, token)["token"]
        lasting = srv.ok("POST", "/share/create", {"noteId": "always", "text": "kept", "ttlDays": None},
                         token)["token"]
        srv.stop()
        srv.env.update({"LD_PRELOAD": LIBFAKETIME, "FAKETIME": "+1d", "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                        "FAKETIME_DONT_RESET": "1"})
        srv.start()
        try:
            self.expect_error(srv, "a day later", 410, EXPIRED, "POST", "/share/get", {"token": daily})
            self.check(srv.ok("POST", "/share/get", {"token": lasting})["text"] == "kept", "no limit still works")
            self.expect_error(srv, "no pictures for an expired link", 410, EXPIRED, "POST", "/share/file",
                              {"token": daily, "id": "pic_one1", "mime": "image/png", "data": PNG}, token)
            fresh = srv.ok("POST", "/share/create", {"noteId": "day", "text": "again", "ttlDays": 1}, token)
            self.check(fresh["token"] != daily, "a new link, not the expired one brought back")
            self.check(srv.ok("POST", "/share/get", {"token": fresh["token"]})["text"] == "again", "the new link")
        finally:
            srv.stop()
