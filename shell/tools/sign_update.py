#!/usr/bin/env python3
"""Release tooling for signed updates, built on the openssl command line.

  sign_update.py keygen DIR        -> DIR/update.key (PEM, keep secret),
                                      DIR/update.pub.setting (the value for
                                      -DQUELVO_UPDATER_PUBKEY)
  sign_update.py sign KEY FILE     -> prints the manifest `signature` of FILE

The key id is kept in DIR/update.keyid next to the key.
"""
import base64
import hashlib
import os
import subprocess
import sys
import time


def run(*args, data=None):
    return subprocess.run(args, input=data, check=True, capture_output=True).stdout


def raw_public_key(key_path):
    der = run("openssl", "pkey", "-in", key_path, "-pubout", "-outform", "DER")
    return der[-32:]


def ed25519_sign(key_path, message):
    # pkeyutl reads the message from a file for raw (pure) Ed25519 signing.
    tmp = key_path + ".msg"
    with open(tmp, "wb") as f:
        f.write(message)
    try:
        return run("openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key_path, "-in", tmp)
    finally:
        os.remove(tmp)


def keygen(directory):
    os.makedirs(directory, exist_ok=True)
    key = os.path.join(directory, "update.key")
    run("openssl", "genpkey", "-algorithm", "ed25519", "-out", key)
    os.chmod(key, 0o600)
    key_id = os.urandom(8)
    with open(os.path.join(directory, "update.keyid"), "wb") as f:
        f.write(key_id)
    record = b"Ed" + key_id + raw_public_key(key)
    text = "untrusted comment: minisign public key %s\n%s\n" % (
        key_id.hex().upper(), base64.b64encode(record).decode())
    setting = base64.b64encode(text.encode()).decode()
    with open(os.path.join(directory, "update.pub.setting"), "w") as f:
        f.write(setting + "\n")
    return setting


def sign(key_path, data, prehashed=True, trusted_comment=None):
    with open(os.path.join(os.path.dirname(key_path), "update.keyid"), "rb") as f:
        key_id = f.read()
    if trusted_comment is None:
        trusted_comment = "timestamp:%d" % int(time.time())
    message = hashlib.blake2b(data, digest_size=64).digest() if prehashed else data
    sig = ed25519_sign(key_path, message)
    record = (b"ED" if prehashed else b"Ed") + key_id + sig
    global_sig = ed25519_sign(key_path, sig + trusted_comment.encode())
    text = "untrusted comment: signature from quelvo update key\n%s\ntrusted comment: %s\n%s\n" % (
        base64.b64encode(record).decode(), trusted_comment, base64.b64encode(global_sig).decode())
    return base64.b64encode(text.encode()).decode()


def main(argv):
    if len(argv) == 3 and argv[1] == "keygen":
        print(keygen(argv[2]))
    elif len(argv) == 4 and argv[1] == "sign":
        with open(argv[3], "rb") as f:
            print(sign(argv[2], f.read()))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
