#!/usr/bin/env python3
"""Writes engine_cipher_vectors.txt: what the engine's built-in cipher must
give for a buffer enciphered with a password.

One line per case: "<password hex> <plain hex> <cipher hex>". The key is the
MD5 digest of the password's bytes (hashlib), the IV eight zero bytes; the
whole 8-byte blocks from the start are enciphered by `openssl enc -bf-cbc
-nopad` (legacy provider) and the last (length mod 8) bytes stay as they
are. An empty hex field is written as "-".

    cd engine/core/tests/data && python3 gen_engine_cipher_vectors.py
"""
import hashlib
import random
import subprocess


def openssl_bf_cbc(key, plain):
    if not plain:
        return b""
    result = subprocess.run(
        ["openssl", "enc", "-bf-cbc", "-nopad", "-K", key.hex(), "-iv", "00" * 8,
         "-provider", "legacy", "-provider", "default"],
        input=plain, capture_output=True, check=True)
    return result.stdout


def hexfield(data):
    return data.hex().upper() if data else "-"


def main():
    rng = random.Random(20240920)
    cases = [
        (b"", 0), (b"", 16), (b"secret", 7), (b"secret", 8), (b"secret", 20),
        (b"Ordens de Servi\xe7o", 24), (b"brimwastoke", 104), (b"x" * 64, 33),
        (b"senha 123", 4096), (b"\x00\xff", 1000),
    ]
    lines = []
    for password, length in cases:
        plain = bytes(rng.randrange(256) for _ in range(length))
        whole = length // 8 * 8
        key = hashlib.md5(password).digest()
        cipher = openssl_bf_cbc(key, plain[:whole]) + plain[whole:]
        assert len(cipher) == length
        lines.append("%s %s %s" % (hexfield(password), hexfield(plain), hexfield(cipher)))
    with open("engine_cipher_vectors.txt", "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
