"""Expiry and failure limits, each on a server of its own."""
import threading
import time

from harness import HttpCase, ALICE, MSG


class Limits(HttpCase):
    def test_limits(self):
        srv = self.server("limits", 1, {"LIMIT_FAILED_ATTEMPTS": "5", "PAIR_TTL": "1", "SIGNIN_TTL": "1",
                                        "LIMIT_PENDING_SIGNINS": "3"})
        t = srv.ok("POST", "/auth/google", {"idToken": self.keys.token(ALICE), "name": "x"})["token"]
        code = srv.ok("POST", "/pair/create", {}, t)["code"]
        start = srv.ok("POST", "/auth/device/start", {"name": "w"})
        time.sleep(2.1)
        self.expect_error(srv, "expired pairing code", 400, MSG["code"], "POST", "/pair/claim", {"code": code, "name": "x"})
        self.expect_error(srv, "expired sign-in request", 410, MSG["expired"], "POST", "/auth/device/poll",
                          {"deviceCode": start["deviceCode"]})
        self.expect_error(srv, "approve expired user code", 400, MSG["usercode"], "POST", "/auth/device/approve",
                          {"userCode": start["userCode"], "idToken": self.keys.token(ALICE)})
        for i in range(3):
            srv.ok("POST", "/auth/device/start", {"name": "w"})
        self.expect_error(srv, "too many unfinished sign-ins", 429, MSG["signins"], "POST", "/auth/device/start", {})
        # failed claims: after the limit even a good code is refused
        for i in range(4):
            srv.call("POST", "/pair/claim", {"code": f"BAD{i}", "name": "x"})
        good = srv.ok("POST", "/pair/create", {}, t)["code"]
        self.expect_error(srv, "claims limited", 429, MSG["failures"], "POST", "/pair/claim", {"code": good, "name": "x"})
        # failed keys: the master key is not even compared any more
        for i in range(5):
            srv.call("POST", "/sync", {}, f"guess{i}")
        self.expect_error(srv, "key guesses limited", 429, MSG["failures"], "POST", "/sync", {}, self.master)
        srv.ok("POST", "/sync", {}, t)  # a real device token still works
        # the counters live in the store: a restart does not reset them
        srv.stop()
        srv.start()
        self.expect_error(srv, "limits survive a restart", 429, MSG["failures"], "POST", "/sync", {}, self.master)
        # a server with neither master key nor Google sign-in
        bare = self.server("bare", 2, {"SYNC_TOKEN": "", "GOOGLE_CLIENT_ID": ""})
        self.expect_error(bare, "server not set up", 503, MSG["config"], "POST", "/sync", {}, "anything")
        self.check(bare.ok("GET", "/auth/config")["enabled"] is False, "sign-in reported off")

    def test_guess_race(self):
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
        self.check(compared == 20 and statuses.count(429) == 180, "200 concurrent guesses: exactly 20 compared",
                   f"401: {compared}, 429: {statuses.count(429)}, other: {len(statuses) - compared - statuses.count(429)}")
        srv.stop()
