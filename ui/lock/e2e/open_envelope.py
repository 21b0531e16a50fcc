#!/usr/bin/python3
"""Opens a locked note's envelope with its password, apart from the app's own
code: reads {"envelope": ..., "password": ...} as JSON on stdin and writes the
note's text to stdout (exit 2 when it does not open)."""
import base64
import binascii
import json
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

PREFIX = "tvlock1:"


def open_envelope(envelope: str, password: str) -> str:
    if not envelope.startswith(PREFIX):
        raise ValueError("not an envelope")
    salt_b64, iv_b64, data_b64 = envelope[len(PREFIX):].split(":")
    salt = base64.b64decode(salt_b64, validate=True)
    iv = base64.b64decode(iv_b64, validate=True)
    data = base64.b64decode(data_b64, validate=True)
    if len(salt) != 16 or len(iv) != 12:
        raise ValueError("wrong part sizes")
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=250_000)
    key = kdf.derive(password.encode("utf-8"))
    return AESGCM(key).decrypt(iv, data, None).decode("utf-8")


def main() -> int:
    job = json.load(sys.stdin)
    try:
        text = open_envelope(job["envelope"], job["password"])
    except (ValueError, InvalidTag, binascii.Error, UnicodeDecodeError) as err:
        print(f"does not open: {err!r}", file=sys.stderr)
        return 2
    sys.stdout.write(json.dumps({"text": text}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
