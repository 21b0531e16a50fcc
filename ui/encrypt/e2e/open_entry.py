#!/usr/bin/python3
"""Opens one note-log entry of an encrypted profile apart from the app's own
code, from nothing but the passphrase and the key bag as the server keeps
it. Reads {"passphrase", "keybag", "entry"} as JSON on stdin and writes the
note record to stdout (exit 2 when it does not open)."""
import base64
import binascii
import json
import sys
import unicodedata

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC


def open_sealed(key: bytes, sealed: str, aad) -> bytes:
    iv_b64, data_b64 = sealed.split(":")
    iv = base64.b64decode(iv_b64, validate=True)
    data = base64.b64decode(data_b64, validate=True)
    return AESGCM(key).decrypt(iv, data, aad.encode("utf-8") if aad is not None else None)


def open_entry(passphrase: str, keybag: dict, entry: dict) -> dict:
    salt = base64.b64decode(keybag["salt"], validate=True)
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=keybag["iter"])
    wrap = kdf.derive(unicodedata.normalize("NFKC", passphrase).encode("utf-8"))
    data_key = open_sealed(wrap, keybag["wrapped"], None)
    if len(data_key) != 32:
        raise ValueError("data key of the wrong size")
    # the check label proves the data key, whatever text the build chose
    open_sealed(data_key, keybag["check"], None)
    env = entry["enc"]
    if not env.startswith("tve1:"):
        raise ValueError("not an envelope")
    record = json.loads(open_sealed(data_key, env[len("tve1:"):], entry["id"]).decode("utf-8"))
    if record.get("id") != entry["id"]:
        raise ValueError("id mismatch")
    return record


def main() -> int:
    job = json.load(sys.stdin)
    try:
        record = open_entry(job["passphrase"], job["keybag"], job["entry"])
    except (ValueError, KeyError, InvalidTag, binascii.Error, UnicodeDecodeError) as err:
        print(f"does not open: {err!r}", file=sys.stderr)
        return 2
    sys.stdout.write(json.dumps(record))
    return 0


if __name__ == "__main__":
    sys.exit(main())
