"""Earlier texts of notes: kept by /sync and on request, bounded in count and
age, never kept for an encrypted profile, and only ever the caller's own."""
import os

from harness import HttpCase, MSG, note

LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
KEYBAG = {"v": 1, "salt": "c2FsdA==", "iter": 1000, "wrapped": "x:y", "check": "x:z"}


class Versions(HttpCase):
    def fresh_email(self):
        self.ctx.profiles += 1
        return f"fresh{self.ctx.profiles}@example.com"

    def texts(self, srv, token, nid):
        return [v["preview"] for v in srv.ok("POST", "/versions", {"id": nid}, token)["versions"]]

    def test_edits_synced_from_two_devices(self):
        srv = self.main()
        email = self.fresh_email()
        desk = self.sign_in(srv, email, "Desk")["token"]
        phone = self.sign_in(srv, email, "Phone")["token"]
        srv.ok("POST", "/sync", {"notes": [note("ver-1", 10, "one")]}, desk)
        # three edits, each synced, alternating between the devices
        for i, (text, dev) in enumerate([("two", desk), ("three", phone), ("four", desk)]):
            srv.ok("POST", "/sync", {"notes": [note("ver-1", 20 + i, text)]}, dev)
        listed = srv.ok("POST", "/versions", {"id": "ver-1"}, phone)["versions"]
        self.check([v["preview"] for v in listed] == ["three", "two", "one"], "replaced texts, newest first", listed)
        self.check(all(set(v) == {"id", "saved", "len", "title", "preview"} for v in listed), "list fields", listed)
        self.check(listed[2]["len"] == 3 and listed[2]["title"] == "T ver-1", "length and title", listed[2])
        first = srv.ok("POST", "/versions/get", {"id": listed[2]["id"], "noteId": "ver-1"}, desk)
        self.check(first["text"] == "one" and first["title"] == "T ver-1" and first["saved"] == listed[2]["saved"],
                   "a version is read whole", first)
        # Putting the first back: the present text is kept, then the restored text is synced.
        srv.ok("POST", "/versions/save", {"noteId": "ver-1", "title": "T ver-1", "text": "four"}, phone)
        srv.ok("POST", "/sync", {"notes": [note("ver-1", 30, first["text"])]}, phone)
        self.check(self.texts(srv, desk, "ver-1") == ["four", "three", "two", "one"],
                   "the replaced text is kept once", self.texts(srv, desk, "ver-1"))
        got = {n["id"]: n for n in srv.ok("POST", "/sync", {"since": 0}, desk)["notes"]}
        self.check(got["ver-1"]["text"] == "one", "the other device gets the restored text")
        srv.ok("POST", "/sync", {"notes": [note("ver-1", 30, "one")]}, desk)  # sent again unchanged
        srv.ok("POST", "/sync", {"notes": [note("ver-1", 31, "one", title="New title")]}, desk)
        self.check(len(self.texts(srv, desk, "ver-1")) == 4, "no version when the text stays")
        cases = [
            ("list without a note", "/versions", {}, 400, "Не вказано нотатку"),
            ("get without a version", "/versions/get", {"noteId": "ver-1"}, 400, "Не вказано версію"),
            ("unknown version", "/versions/get", {"id": "nope", "noteId": "ver-1"}, 404, "Версію не знайдено"),
            ("save without text", "/versions/save", {"noteId": "ver-1", "title": "x"}, 400, MSG["request"]),
            ("text over the note limit", "/versions/save", {"noteId": "ver-1", "text": "x" * 41000}, 413,
             MSG["request"]),
        ]
        for name, path, body, status, message in cases:
            self.expect_error(srv, name, status, message, "POST", path, body, desk)
        self.check(len(self.texts(srv, desk, "ver-1")) == 4, "refused saves keep nothing")

    def test_fifty_per_note_and_ninety_days(self):
        srv = self.server("versions-clock", 1)
        token = self.sign_in(srv, self.fresh_email())["token"]
        for i in range(53):
            srv.ok("POST", "/sync", {"notes": [note("busy", 10 + i, f"v{i}")]}, token)
        texts = self.texts(srv, token, "busy")
        self.check(len(texts) == 50 and texts[0] == "v51" and texts[-1] == "v2", "the newest fifty", texts)
        vid = srv.ok("POST", "/versions", {"id": "busy"}, token)["versions"][0]["id"]

        def restart(offset):
            srv.stop()
            srv.env.update({"LD_PRELOAD": LIBFAKETIME, "FAKETIME": offset, "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                            "FAKETIME_DONT_RESET": "1"})
            srv.start()

        restart("+89d")
        self.check(len(self.texts(srv, token, "busy")) == 50, "kept after 89 days")
        restart("+91d")
        self.check(self.texts(srv, token, "busy") == [], "gone after 90 days")
        self.expect_error(srv, "an aged-out version", 404, "Версію не знайдено", "POST", "/versions/get",
                          {"id": vid, "noteId": "busy"}, token)
        srv.ok("POST", "/sync", {"notes": [note("busy", 100, "later")]}, token)
        self.check(self.texts(srv, token, "busy") == ["v52"], "history goes on after the clock moved")

    def test_only_the_callers_profile(self):
        srv = self.main()
        mine = self.sign_in(srv, self.fresh_email())["token"]
        theirs = self.sign_in(srv, self.fresh_email())["token"]
        srv.ok("POST", "/sync", {"notes": [note("iso-v", 1, "secret")]}, mine)
        srv.ok("POST", "/sync", {"notes": [note("iso-v", 2, "secret, edited")]}, mine)
        vid = srv.ok("POST", "/versions", {"id": "iso-v"}, mine)["versions"][0]["id"]
        self.check(self.texts(srv, theirs, "iso-v") == [], "another profile lists nothing for my note")
        self.expect_error(srv, "another profile reads my version", 404, "Версію не знайдено", "POST",
                          "/versions/get", {"id": vid, "noteId": "iso-v"}, theirs)
        srv.ok("POST", "/versions/save", {"noteId": "iso-v", "title": "", "text": "theirs"}, theirs)
        self.check(self.texts(srv, mine, "iso-v") == ["secret"], "their save is not in my history")
        body = {"id": vid, "noteId": "iso-v", "text": "x"}
        for path in ("/versions", "/versions/get", "/versions/save"):
            for name, token in (("no key", None), ("wrong key", "not-a-key")):
                self.expect_error(srv, f"{path} with {name}", 401, MSG["key"], "POST", path, body, token)
        self.check(self.texts(srv, mine, "iso-v") == ["secret"], "refused calls change nothing")

    def test_encrypted_profile_keeps_none(self):
        srv = self.main()
        token = self.sign_in(srv, self.fresh_email())["token"]
        srv.ok("POST", "/sync", {"notes": [note("enc-v", 1, "plain")]}, token)
        srv.ok("POST", "/sync", {"notes": [note("enc-v", 2, "plain, edited")]}, token)
        self.check(self.texts(srv, token, "enc-v") == ["plain"], "a plain profile keeps texts")
        srv.ok("POST", "/e2e/enable", {"keybag": KEYBAG}, token)
        self.check(self.texts(srv, token, "enc-v") == [], "no readable history once encrypted")
        self.expect_error(srv, "saving under encryption", 409, MSG["request"], "POST", "/versions/save",
                          {"noteId": "enc-v", "text": "plain text"}, token)
        srv.ok("POST", "/sync", {"notes": [{"id": "enc-v", "eid": "e1", "updated": 3, "enc": "iv:ct"}]}, token)
        srv.ok("POST", "/sync", {"notes": [{"id": "enc-v", "eid": "e2", "updated": 4, "enc": "iv:ct2",
                                            "supersedes": ["e1"]}]}, token)
        srv.ok("POST", "/e2e/purge", {}, token)
        self.check(self.texts(srv, token, "enc-v") == [], "entries keep no history")
