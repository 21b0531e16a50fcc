"""/sync: who wins, sessions, copies in one request, per-record refusal, quota and paging."""
import json
import threading
import time

from harness import HttpCase, ADMIN, note, snapshot


class Sync(HttpCase):
    def test_sync_rules(self):
        srv = self.main()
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
            self.check(got[nid]["text"] == expect, name, str(got[nid]["text"]))
        data = srv.ok("POST", "/sync", {"since": 0}, t)
        r1 = next(n for n in data["notes"] if n["id"] == "r1")
        self.check(r1["ystate"] == ystate, "ystate untouched")
        self.check(data["collections"][0]["name"] == "Folder", "folder stored whole")
        # records written by a request are not sent back to it
        echo = srv.ok("POST", "/sync", {"since": 0, "notes": [note("r3", 300)]}, t)
        self.check(all(n["id"] != "r3" for n in echo["notes"]), "own write not echoed")
        self.check(any(n["id"] == "r1" for n in echo["notes"]), "other records still answered")
        # tombstones delete what they cover, and counts reflect it
        srv.ok("POST", "/sync", {"tombstones": [{"id": "r2", "kind": "note", "at": 250},
                                                {"id": "r1", "kind": "note", "at": 50}]}, t)
        data = srv.ok("POST", "/sync", {"since": 0, "counts": True, "localOnly": ["r3"]}, t)
        ids = {n["id"] for n in data["notes"]}
        self.check("r2" not in ids and "r1" in ids, "tombstone deletes only older notes", str(ids))
        self.check({x["id"] for x in data["tombstones"]} >= {"r2", "r1"}, "tombstones are answered")
        self.check(data["counts"]["notes"] == len(ids) - 1 and data["counts"]["collections"] == 1,
                   "counts leave out local-only notes", str(data["counts"]))
        # a note older than its tombstone is not brought back
        srv.ok("POST", "/sync", {"notes": [note("r2", 240)]}, t)
        data = srv.ok("POST", "/sync", {"since": 0}, t)
        self.check(all(n["id"] != "r2" for n in data["notes"]), "deleted note stays deleted")
        # now: strictly increasing
        n1 = srv.ok("POST", "/sync", {"notes": [note("r4", 1)]}, t)["now"]
        n2 = srv.ok("POST", "/sync", {"notes": [note("r5", 1)]}, t)["now"]
        self.check(n2 > n1 and abs(n2 - time.time() * 1000) < 60000, "now increases and is server time")

    def test_sessions(self):
        srv = self.main()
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
            self.check(seen == (echoed,) * 3, f"{name}: echoed={echoed}", str(seen))
        # another device with the same session name is another writer
        other = srv.ok("POST", "/pair/claim", {"code": srv.ok("POST", "/pair/create", {}, t)["code"], "name": "o"})
        d = srv.ok("POST", "/sync", {"since": base, "session": "tab-A"}, other["token"])
        self.check(any(n["id"] == "sa" for n in d["notes"]), "same session name on another device is echoed")

    def test_duplicates(self):
        srv = self.main()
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
            self.check(n["text"] == want, f"note {name}", n["text"])
            self.check(f["name"] == want, f"folder {name}", f["name"])
        # a large batch (grouped writes, with a remainder) stores every note once
        many = [note(f"m{i}", 10 + i % 7, f"t{i}") for i in range(1037)] + [note("m5", 999, "last")]
        r = srv.ok("POST", "/sync", {"notes": many, "counts": True}, t)
        data = srv.ok("POST", "/sync", {"since": 0, "counts": True}, t)
        got = {n["id"]: n["text"] for n in data["notes"] if n["id"].startswith("m")}
        self.check(len(got) == 1037 and got["m5"] == "last" and got["m1036"] == "t1036", "large batch stored whole",
                   f"{len(got)} {r.get('refused')}")

    def test_refused(self):
        srv = self.main()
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
            if not self.check(st == 200 and isinstance(data, dict), f"{name}: batch accepted", f"{st} {data}"):
                continue
            got = [(r["id"], r["kind"], r["reason"]) for r in data["refused"]]
            self.check(got == ([want] if want else []), f"{name}: refused by id", str(data["refused"]))
            if want and want[2] == "size":
                self.check(data["skipped"] == 1, f"{name}: counted as skipped")
        data = srv.ok("POST", "/sync", {"since": 0}, t)
        ids = {n["id"] for n in data["notes"]}
        self.check(ids == {"good", "s4"}, "only the good notes are stored", str(ids))
        self.check({c["id"] for c in data["collections"]} == {"gc"}, "only the good folder is stored")
        s4 = next(n for n in data["notes"] if n["id"] == "s4")
        self.check(s4["text"] == "\U0001F600", "a proper surrogate pair is stored as its character")
        # PostgreSQL would cut these at NUL and keep one note for three.
        st, data, _ = srv.call("POST", "/sync", token=t, raw=(
            '{"notes":[{"id":"n\\u0000a","updated":1},{"id":"n\\u0000b","updated":1},{"id":"n","updated":1}]}').encode())
        self.check(st == 200 and len(data["refused"]) == 2, "ids with NUL refused", str(data))
        again = srv.ok("POST", "/sync", {"since": 0}, t)
        self.check(sum(1 for n in again["notes"] if n["id"].startswith("n")) == 1, "one note, not a merge of three")

    def test_quota(self):
        srv = self.main()
        t = self._new_profile(srv)
        big = note("big", 10, "x" * 50000)
        small = note("small", 10, "ok")
        data = srv.ok("POST", "/sync", {"notes": [big, small]}, t)
        self.check(data["skipped"] == 1 and data["quota"] is False, "large note skipped", str(data["skipped"]))
        ids = {n["id"] for n in srv.ok("POST", "/sync", {"since": 0}, t)["notes"]}
        self.check(ids == {"small"}, "small note stored, large one not", str(ids))
        # fill the profile up to its 1M limit with 30K notes
        # each note is about 35K with its text state, under the 40K note limit
        filler = [note(f"fill{i}", 10, "y" * 15000) for i in range(27)]
        data = srv.ok("POST", "/sync", {"notes": filler}, t)
        self.check(data["quota"] is False and data["skipped"] == 0, "under the limit", str(data))
        more = [note(f"more{i}", 10, "z" * 15000) for i in range(5)]
        before, _ = snapshot(srv, t)
        data = srv.ok("POST", "/sync", {"notes": more, "tombstones": [{"id": "fill0", "kind": "note", "at": 20}]}, t)
        self.check(data["quota"] is True, "quota set when the limit would be exceeded")
        ids = {n["id"] for n in srv.ok("POST", "/sync", {"since": 0}, t)["notes"]}
        self.check(not any(i.startswith("more") for i in ids), "nothing of a refused upload stored")
        self.check("fill0" not in ids, "tombstones still applied under quota")
        # replacing notes with same-sized copies is not growth
        data = srv.ok("POST", "/sync", {"notes": [note(f"fill{i}", 11, "w" * 15000) for i in range(1, 27)]}, t)
        self.check(data["quota"] is False, "resending the same notes does not hit the limit")

    def test_paging(self):
        srv = self.main()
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
        self.check(len(acked) > 30, "writers made progress", str(len(acked)))
        missing = acked - seen
        self.check(not missing, "no acknowledged record missed by since/now paging", f"{len(missing)} missing")
