#!/usr/bin/env python3
"""Reads one BLOB chain of a table's BLOB file from its documented layout
alone and inflates it with zlib.

    python3 inflate_blob_chain.py <file.blb> <block size> <first block> <out>

BLOB file: a 512-byte header, then blocks of <block size> bytes numbered
from 1, each an 18-byte header (previous block 4, next block 4, bytes used
2, signature 4, total stored length 4; little-endian) and its data area. The
first block of a chain carries the total stored length; the stored bytes
fill the data areas in chain order. A compressed field stores a zlib
stream (RFC 1950) of the value. Prints "stored <n>" and writes the inflated
value to <out>; exits with 1 when the chain breaks its layout.
"""
import struct
import sys
import zlib

HEADER = struct.Struct("<iiHii")


def main():
    path, block_size, first, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    with open(path, "rb") as f:
        data = f.read()
    area = block_size - HEADER.size
    blocks = (len(data) - 512) // block_size

    def block(n):
        if n < 1 or n > blocks:
            sys.exit("block %d outside the file" % n)
        at = 512 + (n - 1) * block_size
        return HEADER.unpack_from(data, at), data[at + HEADER.size:at + block_size]

    (prev, nxt, used, signature, total), body = block(first)
    if prev != 0 or total < 0:
        sys.exit("bad first block")
    stored = bytearray()
    seen = {first}
    while True:
        take = min(area, total - len(stored), used)
        stored += body[:take]
        if len(stored) == total:
            break
        if nxt == 0 or nxt in seen:
            sys.exit("chain ends or loops before its total length")
        seen.add(nxt)
        (prev, nxt, used, _, _), body = block(nxt)
    print("stored %d signature %d" % (total, signature))
    with open(out, "wb") as f:
        f.write(zlib.decompress(bytes(stored)))


main()
