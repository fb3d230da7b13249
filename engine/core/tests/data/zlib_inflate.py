#!/usr/bin/env python3
"""Inflates the files <folder>/in0 .. in<count-1> with Python's zlib and
prints, one line each, the length and the upper-case MD5 of the result.

    python3 zlib_inflate.py <folder> <count>
"""
import hashlib
import sys
import zlib

folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open("%s/in%d" % (folder, i), "rb") as f:
        data = zlib.decompress(f.read())
    print(len(data), hashlib.md5(data).hexdigest().upper())
