"""Bounded load tests of quelvo-server: the real binary on 127.0.0.1.

1. 100 devices (50 profiles of 1,000 notes) sync once a second: the server's
   resident memory stays within 40 MB.
2. 500 idle keep-alive connections and 40 clients sending one byte a second
   do not keep anyone else waiting; the slow ones are cut off.
Each runs on a fresh server of its own, so that neither inherits the other's
memory or connections, and stops by itself within about two minutes; every
connection is to loopback. The binary comes from QUELVO_SERVER.
"""
import http.client
import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "endpoints"))
from harness import CLIENT_ID, HttpCase, Server, note  # noqa: E402

DEVICES = 100
NOTES = 1000
RSS_LIMIT_MB = 40


def status_field(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


class Load(HttpCase):
    def setUp(self):
        jwks = os.path.join(self.ctx.workdir, "jwks.json")
        env = {"GOOGLE_CLIENT_ID": CLIENT_ID, "GOOGLE_KEYS": jwks, "OPEN_SIGNUP": "true",
               "LIMIT_FAILED_ATTEMPTS": "1000"}
        self.srv = Server(self.ctx.binary, self.ctx.workdir, self._testMethodName, None, env).start()
        # Whatever happens, the test ends: a server that hangs is stopped.
        self.watchdog = threading.Timer(180, self.srv.kill9)
        self.watchdog.daemon = True
        self.watchdog.start()

    def tearDown(self):
        self.watchdog.cancel()
        self.srv.stop()

    def test_memory(self):
        self.memory_phase(self.srv, self.keys)

    def test_connections(self):
        token = self.srv.ok("POST", "/auth/google", {"idToken": self.keys.token("load@example.com"),
                                                     "name": "d"})["token"]
        # Fresh requests fetch a whole profile, as a device's first sync does.
        self.srv.ok("POST", "/sync", {"notes": [note(f"n0-{i}", 1000 + i, "a" * 400) for i in range(NOTES)]}, token)
        self.connections_phase(self.srv, token)

    def memory_phase(self, srv, keys):
        tokens = []
        for p in range(DEVICES // 2):
            email = f"load{p}@example.com"
            for d in range(2):
                tokens.append((p, srv.ok("POST", "/auth/google", {"idToken": keys.token(email), "name": f"d{d}"})["token"]))
            notes = [note(f"n{p}-{i}", 1000 + i, "a" * 400) for i in range(NOTES)]
            srv.ok("POST", "/sync", {"notes": notes}, tokens[-1][1])
        errors = []
        stop = time.time() + 15

        def device(i, profile, token):
            conn = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=30)
            since, k = 0, 0
            time.sleep(i / DEVICES)  # spread over the second, as real clocks would be
            while time.time() < stop:
                t0 = time.time()
                body = json.dumps({"since": since, "session": f"s{i}",
                                   "notes": [note(f"n{profile}-{(k * 37 + i) % NOTES}", int(t0 * 1000), "b" * 400)]})
                k += 1
                try:
                    conn.request("POST", "/sync", body=body, headers={"authorization": "Bearer " + token,
                                                                       "content-type": "application/json"})
                    r = conn.getresponse()
                    data = r.read()
                    if r.status != 200:
                        errors.append(r.status)
                    else:
                        since = json.loads(data)["now"]
                except (OSError, http.client.HTTPException) as e:
                    errors.append(repr(e))
                    conn.close()
                    conn = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=30)
                time.sleep(max(0.0, 1 - (time.time() - t0)))
            conn.close()

        threads = [threading.Thread(target=device, args=(i, p, t)) for i, (p, t) in enumerate(tokens)]
        [t.start() for t in threads]
        [t.join() for t in threads]
        rss = status_field(srv.proc.pid, "VmRSS:") / 1024
        self.check(not errors, "100 devices sync without errors", str(errors[:5]))
        self.check(rss <= RSS_LIMIT_MB, f"resident memory with 100 devices within {RSS_LIMIT_MB} MB",
                   f"{rss:.1f} MB")
        anon = status_field(srv.proc.pid, "RssAnon:") / 1024
        print(f"  resident memory after 100 devices at 1/s for 15 s: {rss:.1f} MB ({anon:.1f} MB not file-backed)",
              flush=True)
        return tokens[0][1]

    def connections_phase(self, srv, token):
        idle = []
        budget = time.time() + 30
        while len(idle) < 500 and time.time() < budget:
            c = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=5)
            try:
                c.request("GET", "/version")
                r = c.getresponse()
                r.read()
                idle.append(c)
            except (OSError, http.client.HTTPException):
                c.close()
        self.check(len(idle) == 500, "500 keep-alive connections opened and answered", str(len(idle)))
        slow = []
        for _ in range(40):
            s = socket.create_connection(("127.0.0.1", srv.port))
            slow.append(s)
        started = time.time()
        stop = threading.Event()
        cut = []

        def dribble():
            text = b"POST /sync HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.encode() + b"\r\n" + b"X: " * 100
            i = 0
            while not stop.is_set() and i < len(text):
                for s in list(slow):
                    try:
                        s.sendall(text[i:i + 1])
                    except OSError:
                        cut.append(time.time() - started)
                        slow.remove(s)
                        s.close()
                i += 1
                stop.wait(1)
        dribbler = threading.Thread(target=dribble)
        dribbler.start()
        time.sleep(2)
        threads_now = status_field(srv.proc.pid, "Threads:")
        worst = 0.0
        for i in range(20):
            t0 = time.time()
            try:
                st, _, _ = srv.call("POST", "/sync", {"since": 0}, token, timeout=10)
            except (OSError, http.client.HTTPException) as e:
                st = repr(e)
            worst = max(worst, time.time() - t0)
            if not self.check(st == 200, f"request {i} answered beside slow and idle clients", str(st)):
                break
        self.check(worst < 5, "fresh requests are not kept waiting", f"slowest {worst:.2f} s")
        t0 = time.time()
        answered = [0]
        lock = threading.Lock()

        def again(c):
            c.timeout = 20
            if c.sock:
                c.sock.settimeout(20)
            try:
                c.request("GET", "/version")
                r = c.getresponse()
                r.read()
                if r.status == 200:
                    with lock:
                        answered[0] += 1
            except (OSError, http.client.HTTPException):
                pass
        # Every idle connection asks again; each is answered well within 20 s.
        ts = [threading.Thread(target=again, args=(c,)) for c in idle]
        [t.start() for t in ts]
        [t.join(30) for t in ts]
        took = time.time() - t0
        self.check(answered[0] == 500 and took < 20, "500 idle keep-alive clients all answered within 20 s",
                   f"{answered[0]} in {took:.1f} s")
        self.check(threads_now < 40, "idle and slow connections hold no threads", f"{threads_now} threads")
        # Slow clients are cut off once their head takes longer than allowed.
        deadline = started + 25
        while slow and time.time() < deadline:
            time.sleep(0.5)
        stop.set()
        dribbler.join()
        self.check(not slow, "clients sending a byte a second are cut off", f"{len(slow)} still open")
        for c in idle:
            c.close()
        for s in slow:
            s.close()
