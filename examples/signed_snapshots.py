"""Parking snapshots outside the host's memory, safely.

Snapshot bytes are as powerful as program text: they hold the program, its state and its
limits. A host that stores them where others can write (a queue, a database, a client's
cookie) must make sure that what comes back is what it stored. Sign the bytes with a key
only the host knows, and refuse to load anything whose signature does not match.
"""
import hashlib
import hmac
import os

import corvane

KEY = os.urandom(32)  # in production: a secret from the host's key store, not per process


def seal(snapshot: corvane.CorvaneSnapshot) -> bytes:
    data = snapshot.dump()
    return hmac.new(KEY, data, hashlib.sha256).digest() + data


def unseal(blob: bytes) -> corvane.CorvaneSnapshot:
    tag, data = blob[:32], blob[32:]
    if not hmac.compare_digest(tag, hmac.new(KEY, data, hashlib.sha256).digest()):
        raise ValueError("snapshot signature mismatch: refusing to load")
    return corvane.CorvaneSnapshot.load(data)


if __name__ == "__main__":
    run = corvane.Corvane("const n = await askNumber(); n * 2", external_functions=["askNumber"])
    blob = seal(run.run()["snapshot"])  # store the blob anywhere

    print("resumed:", unseal(blob).resume(21)["output"])

    tampered = bytearray(blob)
    tampered[-1] ^= 1
    try:
        unseal(bytes(tampered))
    except ValueError as error:
        print("tampered:", error)
