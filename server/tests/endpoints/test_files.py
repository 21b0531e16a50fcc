"""Files: round trip, refused types and sizes, and per-kind limits."""
import base64
import os

from harness import HttpCase, MSG


class Files(HttpCase):
    def test_files(self):
        srv = self.main()
        t = self._new_profile(srv)
        img = base64.b64encode(os.urandom(1000)).decode()
        srv.ok("POST", "/files/put", {"id": "img_1", "mime": "image/png", "data": img}, t)
        got = srv.ok("POST", "/files/get", {"id": "img_1"}, t)
        self.check(got["mime"] == "image/png" and got["data"] == img, "file round trip")
        srv.ok("POST", "/files/put", {"id": "enc-1", "mime": "application/x-quelvo-enc", "data": "aXY6Y3Q="}, t)
        # what the client sends: a sealed value, IV and ciphertext in base64 joined by a colon
        sealed = base64.b64encode(os.urandom(12)).decode() + ":" + base64.b64encode(os.urandom(40)).decode()
        srv.ok("POST", "/files/put", {"id": "enc-2", "mime": "application/x-quelvo-enc", "data": sealed}, t)
        got = srv.ok("POST", "/files/get", {"id": "enc-2"}, t)
        self.check(got["data"] == sealed, "sealed file round trip")
        cases = [
            ("bad base64", {"id": "f1", "mime": "image/png", "data": "***"}, 400, MSG["badfile"]),
            ("colon in a plain file", {"id": "f1", "mime": "image/png", "data": "AAAA:AAAA"}, 400, MSG["badfile"]),
            ("bad sealed value", {"id": "f1", "mime": "application/x-quelvo-enc", "data": "AAAA:**"}, 400, MSG["badfile"]),
            ("bad id", {"id": "../etc", "mime": "image/png", "data": "AA=="}, 400, MSG["badfile"]),
            ("no data", {"id": "f1", "mime": "image/png"}, 400, MSG["badfile"]),
            ("html refused", {"id": "f1", "mime": "text/html", "data": "AA=="}, 415, MSG["filetype"]),
            ("svg refused", {"id": "f1", "mime": "image/svg+xml", "data": "AA=="}, 415, MSG["filetype"]),
            ("too large", {"id": "f1", "mime": "image/png", "data": base64.b64encode(b"x" * 1100000).decode()},
             413, MSG["badfile"]),
        ]
        for name, body, status, message in cases:
            self.expect_error(srv, name, status, message, "POST", "/files/put", body, t)
        self.expect_error(srv, "missing file", 404, MSG["nofile"], "POST", "/files/get", {"id": "nope"}, t)
        chunk = base64.b64encode(os.urandom(99999)).decode()  # ~133K stored, no padding
        srv.ok("POST", "/files/put", {"id": "p1", "mime": "image/jpeg", "data": chunk}, t)
        self.expect_error(srv, "images over their limit", 413, MSG["images"], "POST", "/files/put",
                          {"id": "p2", "mime": "image/jpeg", "data": chunk + chunk[:4]}, t)
        srv.ok("POST", "/files/put", {"id": "p1", "mime": "image/jpeg", "data": chunk}, t)  # same size again: fine
        srv.ok("POST", "/files/put", {"id": "a1", "mime": "audio/webm", "data": chunk}, t)  # other kind: own limit
