"""The HTTP face: bad input, CORS, and hostile bodies and headers."""
import json
import socket
import threading

from harness import HttpCase, MSG, note, snapshot


class Http(HttpCase):
    def test_bad_input(self):
        srv = self.main()
        t = self._new_profile(srv)
        srv.ok("POST", "/sync", {"notes": [note("keep", 10)], "collections": [{"id": "kc", "updated": 1}]}, t)
        srv.ok("POST", "/files/put", {"id": "kf", "mime": "image/png", "data": "AAAA"}, t)
        srv.ok("POST", "/profile/sync", {"prefs": {"k": {"v": 1, "t": 1}}}, t)
        before, _ = snapshot(srv, t)
        deep = "[" * 100 + "]" * 100
        cases = [
            ("malformed JSON", "/sync", '{"notes": [', 400, MSG["json"]),
            ("not JSON", "/sync", "hello", 400, MSG["json"]),
            ("invalid UTF-8", "/sync", b'{"notes":[{"id":"\xff","updated":1}]}', 400, MSG["json"]),
            ("too deep", "/sync", '{"notes":[{"id":"d","updated":1,"meta":' + deep + '}]}', 400, MSG["json"]),
            ("array body", "/sync", "[]", 400, MSG["request"]),
            ("notes not a list", "/sync", '{"notes":"x"}', 400, MSG["request"]),
            ("since not a number", "/sync", '{"since":"abc"}', 400, MSG["request"]),
            ("session a number", "/sync", '{"session":5}', 400, MSG["request"]),
            ("session too long", "/sync", json.dumps({"session": "s" * 65}), 400, MSG["request"]),
            ("session with a control character", "/sync", '{"session":"a\\u0001b"}', 400, MSG["request"]),
            ("localOnly numbers", "/sync", '{"localOnly":[1]}', 400, MSG["request"]),
            ("counts a string", "/sync", '{"counts":"yes"}', 400, MSG["request"]),
            ("prefs a list", "/profile/sync", '{"prefs":[]}', 400, MSG["request"]),
            ("file id a list", "/files/put", '{"id":[],"mime":"image/png","data":"AA=="}', 400, MSG["request"]),
            ("confirm a string", "/profile/delete", '{"confirm":"true"}', 400, MSG["request"]),
        ]
        for name, path, raw, status, message in cases:
            self.expect_error(srv, name, status, message, "POST", path, token=t,
                              raw=raw if isinstance(raw, bytes) else raw.encode())
        self.expect_error(srv, "unknown path", 404, MSG["request"], "POST", "/nope", {}, t)
        self.expect_error(srv, "unknown path without token", 404, MSG["request"], "GET", "/admin/secret")
        self.expect_error(srv, "wrong method", 404, MSG["request"], "GET", "/sync", token=t)
        st, data, _ = srv.call("POST", "/pair/claim", raw=b"x" * 300000)
        self.check(st == 413 and data and data.get("error") == MSG["request"], "oversized body refused", f"{st} {data}")
        st, data, _ = srv.call("POST", "/sync", token=t, raw=b" " * (70 << 20))
        self.check(st == 413 and data and data.get("error"), "body over the server limit refused", f"{st}")
        after, _ = snapshot(srv, t)
        self.check(before == after, "store unchanged by bad input")
        self.check(srv.ok("POST", "/profile/sync", {}, t)["prefs"] == {"k": {"v": 1, "t": 1}}, "prefs unchanged")

    def test_cors(self):
        srv = self.main()
        pre = {"Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "authorization,content-type"}
        for origin in ("http://127.0.0.1:5173", "http://localhost:4173", "quelvo://app"):
            st, _, h = srv.call("OPTIONS", "/sync", headers=dict(pre, Origin=origin))
            self.check(st == 204 and h.get("access-control-allow-origin") == origin, f"preflight {origin}", f"{st} {h}")
            allowed = h.get("access-control-allow-headers", "").lower()
            self.check("authorization" in allowed and "content-type" in allowed, f"headers allowed for {origin}")
            self.check("POST" in h.get("access-control-allow-methods", ""), f"POST allowed for {origin}")
        st, _, h = srv.call("OPTIONS", "/sync", headers=dict(pre, Origin="https://evil.example.com"))
        self.check(st == 403 and "access-control-allow-origin" not in h, "foreign origin refused", f"{st}")
        st, _, h = srv.call("OPTIONS", "/sync", headers=dict(pre, Origin="http://127.0.0.1.evil.com:80"))
        self.check("access-control-allow-origin" not in h, "look-alike origin refused")
        st, _, h = srv.call("GET", "/version", headers={"Origin": "http://localhost:5173"})
        self.check(h.get("access-control-allow-origin") == "http://localhost:5173", "answers carry the origin")
        st, _, h = srv.call("POST", "/sync", {}, "bad", headers={"Origin": "quelvo://app"})
        self.check(st == 401 and h.get("access-control-allow-origin") == "quelvo://app", "errors readable cross-origin")

    def test_http_limits(self):
        srv = self.main()
        t = self._new_profile(srv)
        before = self._hwm(srv)

        def send_then_read(head, body_chunks, timeout=20):
            s = socket.create_connection(("127.0.0.1", srv.port))
            result = {}

            def reader():
                try:
                    result["answer"] = self._read_answer(s, timeout)
                except OSError as e:
                    result["answer"] = (0, repr(e))
            th = threading.Thread(target=reader)
            th.start()
            try:
                s.sendall(head)
                for c in body_chunks:
                    s.sendall(c)
            except OSError:
                pass  # the server stopped reading: what matters is its answer
            th.join(timeout + 5)
            s.close()
            return result.get("answer", (0, "no answer"))

        mib = b"x" * (1 << 20)
        chunk = b"100000\r\n" + mib + b"\r\n"
        st, _ = send_then_read(b"GET /version HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
                               (chunk for _ in range(64)))
        self.check(st == 413, "chunked body over the limit refused without a key", str(st))
        many = b"".join(b"X-H%d: v\r\n" % i for i in range(20000))
        st, _ = send_then_read(b"GET /version HTTP/1.1\r\nHost: x\r\n" + many + b"\r\n", [])
        self.check(st == 431, "20,000 headers refused", str(st))
        st, _ = send_then_read(b"GET /version HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 200000 + b"\r\n\r\n", [])
        self.check(st == 431, "one 200 KB header refused", str(st))
        # the key is checked before the body: the answer comes while the body is still unsent
        for name, framing in (("declared length", b"Content-Length: 16777216\r\n"),
                              ("chunked", b"Transfer-Encoding: chunked\r\n")):
            st, _ = send_then_read(b"POST /sync HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer wrong-key\r\n" + framing +
                                   b"\r\n", [], timeout=10)
            self.check(st == 401, f"wrong key refused before the body ({name})", str(st))
        st, _ = send_then_read(b"POST /sync HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
                               [], timeout=10)
        self.check(st == 400, "length and chunked together refused", str(st))
        grown = self._hwm(srv) - before
        self.check(grown < 24, "hostile bodies and headers cost little memory", f"peak grew by {grown} MiB")
        # with a good key a chunked body may grow to the body limit, and no further
        st, _ = send_then_read(b"POST /sync HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + t.encode() +
                               b"\r\nTransfer-Encoding: chunked\r\n\r\n", (chunk for _ in range(80)))
        self.check(st == 413, "chunked /sync body over the limit refused", str(st))
        # a chunked body within the limits works, and so does Expect: 100-continue
        body = json.dumps({"notes": [note("chunky", 3, "in pieces")]}).encode()
        pieces = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 7]), body[i:i + 7]) for i in range(0, len(body), 7))
        st, _ = send_then_read(b"POST /sync HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + t.encode() +
                               b"\r\nTransfer-Encoding: chunked\r\n\r\n", [pieces + b"0\r\n\r\n"])
        self.check(st == 200, "chunked body accepted", str(st))
        s = socket.create_connection(("127.0.0.1", srv.port))
        s.sendall(b"POST /sync HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + t.encode() +
                  b"\r\nExpect: 100-continue\r\nContent-Length: %d\r\n\r\n" % len(body))
        st, _ = self._read_answer(s, 10)
        s.sendall(body)
        st2, _ = self._read_answer(s, 10)
        s.close()
        self.check((st, st2) == (100, 200), "100-continue, then the answer", f"{st} {st2}")
        data = srv.ok("POST", "/sync", {"since": 0}, t)
        self.check(any(n["id"] == "chunky" and n["text"] == "in pieces" for n in data["notes"]), "chunked note stored")

    def _read_answer(self, sock, timeout):
        sock.settimeout(timeout)
        data = b""
        while b"\r\n\r\n" not in data:
            part = sock.recv(65536)
            if not part:
                break
            data += part
        head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
        status = int(head.split(" ")[1]) if head.startswith("HTTP/") else 0
        return status, head

    def _hwm(self, srv):
        with open(f"/proc/{srv.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) // 1024
        return 0
