#!/usr/bin/env python3
"""Decodes a backup file, written from the backup file's layout alone, and
writes every table file it holds into <folder> under its stored name.

Header: 16-byte signature, 8-byte engine version, 8-byte date-time (double),
a counted description, a 4-byte table count and that many counted names.
Then per table: the counted data file name, a 4-byte BLOB field count, an
8-byte size and the file as a copy stream; the index file's counted name,
size and stream; with BLOB fields the BLOB file's the same way. A copy
stream is either the file's bytes exactly, or the 16-byte marker (the MD5
digest of "VORTAQ_COMP"), a level byte and chunks (4-byte length and one
zlib stream each) until the recorded size is reached. Integers are
little-endian. Prints one line per table file: "<name> <size> <form>".

    python3 decode_backup.py <backup> <folder>
"""
import hashlib
import os
import struct
import sys
import zlib

MARKER = hashlib.md5(b"VORTAQ_COMP").digest()


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, count):
        if self.at + count > len(self.data):
            raise SystemExit("backup cut short at %d" % self.at)
        part = self.data[self.at : self.at + count]
        self.at += count
        return part

    def unpack(self, form):
        return struct.unpack("<" + form, self.take(struct.calcsize("<" + form)))[0]

    def text(self):
        return self.take(self.unpack("B")).decode("cp1252")

    def stream(self, size):
        if self.data[self.at : self.at + 16] != MARKER:
            return self.take(size), "plain"
        self.take(16)
        level = self.unpack("B")
        out = bytearray()
        while len(out) < size:
            length = self.unpack("i")
            part = zlib.decompress(self.take(length))
            assert 0 < len(part) <= 65536
            out += part
        assert len(out) == size
        return bytes(out), "level%d" % level


def main():
    source, folder = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        r = Reader(f.read())
    r.take(16)
    assert r.unpack("q") == 42900
    r.unpack("d")
    r.text()
    names = [r.text() for _ in range(r.unpack("i"))]
    for _ in names:
        data_name = r.text()
        blob_fields = r.unpack("i")
        content, form = r.stream(r.unpack("q"))
        write(folder, data_name, content, form)
        index_name = r.text()
        content, form = r.stream(r.unpack("q"))
        write(folder, index_name, content, form)
        if blob_fields > 0:
            blob_name = r.text()
            content, form = r.stream(r.unpack("q"))
            write(folder, blob_name, content, form)
    if r.at != len(r.data):
        raise SystemExit("%d bytes after the last table" % (len(r.data) - r.at))


def write(folder, name, content, form):
    assert os.path.basename(name) == name
    with open(os.path.join(folder, name), "wb") as f:
        f.write(content)
    print(name, len(content), form)


main()
