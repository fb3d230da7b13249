#!/usr/bin/env python3
"""Writes md5_vectors.txt and blowfish_cbc_vectors.txt from outside references.

md5_vectors.txt: one line per buffer, "<length> <seed> <digest hex>", the
buffer being the first <length> bytes of the SplitMix64 stream from <seed>
(each 64-bit output taken least significant byte first); digests by hashlib.

blowfish_cbc_vectors.txt: one line per buffer, "<key> <iv> <plain> <cipher>"
in hexadecimal, 16-byte keys and whole 8-byte blocks, enciphered by
`openssl enc -bf-cbc -nopad` with the legacy provider.

    cd engine/library/tests/data && python3 gen_digest_cipher_vectors.py
"""
import hashlib
import random
import subprocess

MASK = (1 << 64) - 1


def splitmix64_bytes(seed, length):
    state = seed & MASK
    out = bytearray()
    while len(out) < length:
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        z ^= z >> 31
        out += z.to_bytes(8, "little")
    return bytes(out[:length])


def md5_vectors():
    lengths = [0, 1, 3, 8, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129,
               1000, 4096, 65537]
    lines = []
    for i, length in enumerate(lengths):
        seed = 1000 + i
        data = splitmix64_bytes(seed, length)
        lines.append("%d %d %s" % (length, seed, hashlib.md5(data).hexdigest().upper()))
    return lines


def openssl_bf_cbc(key, iv, plain):
    result = subprocess.run(
        ["openssl", "enc", "-bf-cbc", "-nopad", "-K", key.hex(), "-iv", iv.hex(),
         "-provider", "legacy", "-provider", "default"],
        input=plain, capture_output=True, check=True)
    return result.stdout


def blowfish_vectors():
    rng = random.Random(20240611)
    lines = []
    for blocks in [1, 1, 2, 3, 5, 8, 16, 64, 512]:
        key = bytes(rng.randrange(256) for _ in range(16))
        iv = bytes(rng.randrange(256) for _ in range(8))
        plain = bytes(rng.randrange(256) for _ in range(8 * blocks))
        cipher = openssl_bf_cbc(key, iv, plain)
        assert len(cipher) == len(plain)
        lines.append(" ".join(x.hex().upper() for x in (key, iv, plain, cipher)))
    return lines


def main():
    with open("md5_vectors.txt", "w") as f:
        f.write("\n".join(md5_vectors()) + "\n")
    with open("blowfish_cbc_vectors.txt", "w") as f:
        f.write("\n".join(blowfish_vectors()) + "\n")


if __name__ == "__main__":
    main()
