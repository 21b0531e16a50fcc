"""Writes that arrive together, and acknowledged writes surviving kill -9."""
import http.client
import threading
import time

from harness import HttpCase, note


class Durability(HttpCase):
    def test_shared_commit(self):
        srv = self.main()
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
        self.check(all(st == 200 for k, v in results_by.items() if k != "bad" for st in v), "concurrent writers succeed",
                   str({k: set(v) for k, v in results_by.items()}))
        self.check(set(results_by["bad"]) == {409}, "plain notes for an encrypted profile refused", str(results_by["bad"]))
        for i, t in enumerate(plain):
            data = srv.ok("POST", "/sync", {"since": 0}, t)
            self.check(len(data["notes"]) == 15, f"profile {i}: every write stored", str(len(data["notes"])))
        data = srv.ok("POST", "/sync", {"since": 0}, enc)
        self.check(data["notes"] == [] and len(data["entries"]) == 15, "encrypted profile: entries only, no plain note",
                   f"{len(data['notes'])} {len(data['entries'])}")

    def test_restart(self):
        srv = self.main()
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
        self.check(len(acked) > 20, "burst made progress", str(len(acked)))
        lost = [k for k, v in acked.items() if stored.get(k) != v]
        self.check(not lost, "every acknowledged write survives kill -9", f"{len(lost)} lost")
