#!/usr/bin/python3
"""Bounded load test of quelvo-server: the real binary on 127.0.0.1.

Usage: load_test.py BINARY

1. 100 devices (50 profiles of 1,000 notes) sync once a second: the server's
   resident memory stays within 40 MB.
2. 500 idle keep-alive connections and 40 clients sending one byte a second
   do not keep anyone else waiting; the slow ones are cut off.
Stops by itself within about two minutes; every connection is to loopback.
"""
import http.client
import json
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from http_test import CLIENT_ID, Keys, Server, check, note, results  # noqa: E402

DEVICES = 100
NOTES = 1000
RSS_LIMIT_MB = 40


def status_field(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


def memory_phase(srv, keys):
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
    check(not errors, "100 devices sync without errors", str(errors[:5]))
    check(rss <= RSS_LIMIT_MB, f"resident memory with 100 devices within {RSS_LIMIT_MB} MB", f"{rss:.1f} MB")
    anon = status_field(srv.proc.pid, "RssAnon:") / 1024
    print(f"  resident memory after 100 devices at 1/s for 15 s: {rss:.1f} MB ({anon:.1f} MB not file-backed)",
          flush=True)
    return tokens[0][1]


def connections_phase(srv, token):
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
    check(len(idle) == 500, "500 keep-alive connections opened and answered", str(len(idle)))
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
        if not check(st == 200, f"request {i} answered beside slow and idle clients", str(st)):
            break
    check(worst < 5, "fresh requests are not kept waiting", f"slowest {worst:.2f} s")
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
    check(answered[0] == 500 and took < 20, "500 idle keep-alive clients all answered within 20 s",
          f"{answered[0]} in {took:.1f} s")
    check(threads_now < 40, "idle and slow connections hold no threads", f"{threads_now} threads")
    # Slow clients are cut off once their head takes longer than allowed.
    deadline = started + 25
    while slow and time.time() < deadline:
        time.sleep(0.5)
    stop.set()
    dribbler.join()
    check(not slow, "clients sending a byte a second are cut off", f"{len(slow)} still open")
    for c in idle:
        c.close()
    for s in slow:
        s.close()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    workdir = tempfile.mkdtemp(prefix="quelvo-load-")
    keys = Keys("k1")
    jwks = os.path.join(workdir, "jwks.json")
    with open(jwks, "w") as f:
        json.dump({"keys": [keys.jwk()]}, f)
    env = {"GOOGLE_CLIENT_ID": CLIENT_ID, "GOOGLE_KEYS": jwks, "OPEN_SIGNUP": "true", "LIMIT_FAILED_ATTEMPTS": "1000"}
    srv = Server(binary, workdir, "load", None, env).start()
    print("load test on SQLite", flush=True)
    # Whatever happens, the test ends: a server that hangs is stopped.
    watchdog = threading.Timer(180, srv.kill9)
    watchdog.daemon = True
    watchdog.start()
    try:
        token = memory_phase(srv, keys)
        connections_phase(srv, token)
    except Exception as e:  # noqa: BLE001 - reported as a failed check
        check(False, "no exception", repr(e))
    finally:
        watchdog.cancel()
        srv.stop()
    failed = [r for r in results if not r[2]]
    print(f"\nload: {len(results) - len(failed)}/{len(results)} checks passed")
    for _, name, _, detail in failed:
        print(f"  FAILED {name} {detail[:300]}")
    if not failed:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
