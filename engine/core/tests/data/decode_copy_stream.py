#!/usr/bin/env python3
"""Decodes a compressed copy stream, written from the stream's layout alone:
a 16-byte marker (the MD5 digest of "VORTAQ_COMP"), a level byte, then
chunks of a 4-byte little-endian length and one zlib stream each. Writes
the decoded bytes to <output> and prints "level <n> chunks <count>"; exits
with 1 when the stream is not a compressed copy.

    python3 decode_copy_stream.py <stream> <output>
"""
import hashlib
import struct
import sys
import zlib

source, target = sys.argv[1], sys.argv[2]
with open(source, "rb") as f:
    data = f.read()
if data[:16] != hashlib.md5(b"VORTAQ_COMP").digest():
    sys.exit(1)
level, at, chunks, out = data[16], 17, 0, bytearray()
while at < len(data):
    (length,) = struct.unpack_from("<i", data, at)
    part = zlib.decompress(data[at + 4 : at + 4 + length])
    assert 0 < len(part) <= 65536
    out += part
    at += 4 + length
    chunks += 1
with open(target, "wb") as f:
    f.write(out)
print("level %d chunks %d" % (level, chunks))
