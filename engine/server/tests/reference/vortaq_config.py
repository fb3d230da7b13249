#!/usr/bin/env python3
"""An independent codec of the server configuration file (".scf"), for the
tests; the standard library and the Blowfish of vortaq_wire.py only.

File: the version as 8 bytes little-endian (42900), then a zlib stream at
level 9 enciphered with Blowfish-CBC (zero IV, key = MD5 of the password)
over its whole 8-byte blocks, the last size mod 8 bytes left plain.

Command line:
  decode PASSWORD FILE   prints the configuration, one line a field
  encode PASSWORD FILE   writes the sample configuration (sample())
The dump has one line per field: "name: value", texts as they are, numbers
in decimal, date-times as the hex of their 8 bytes, lists joined by "|".
"""

import hashlib
import struct
import sys
import zlib

from vortaq_wire import Blowfish


def _cipher(password):
    return Blowfish(hashlib.md5(password.encode("latin-1")).digest())


class Body:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("body ends early")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def int(self, width):
        return int.from_bytes(self.take(width), "little", signed=(width == 4))

    def text(self):
        n = self.int(4)
        if n > 255:
            raise ValueError("text too long")
        return self.take(n).decode("latin-1")

    def date(self):
        return self.take(8).hex()


def decode(password, raw):
    version = struct.unpack("<q", raw[:8])[0]
    body = zlib.decompress(_cipher(password).decrypt_cbc(raw[8:]))
    b, out = Body(body), []
    out.append("version: %d" % version)
    out.append("authorized: " + "|".join(b.text() for _ in range(b.int(4))))
    out.append("blocked: " + "|".join(b.text() for _ in range(b.int(4))))
    out.append("settings: %d %d %d %d %d %d" % (b.int(1), b.int(2), b.int(2), b.int(2), b.int(2), b.int(2)))
    out.append("temporary: " + b.text())
    for _ in range(b.int(4)):
        out.append("user: " + "|".join([b.text(), b.text(), b.text(), b.text(), str(b.int(1)), str(b.int(2))]))
    for _ in range(b.int(4)):
        name, desc, path = b.text(), b.text(), b.text()
        entries = ["%s=%d" % (b.text(), b.int(4) & 0xFFFFFFFF) for _ in range(b.int(4))]
        out.append("database: " + "|".join([name, desc, path] + entries))
    for _ in range(b.int(4)):
        name, desc = b.text(), b.text()
        entries = ["%s=%d" % (b.text(), b.int(4) & 0xFFFFFFFF) for _ in range(b.int(4))]
        out.append("procedure: " + "|".join([name, desc] + entries))
    for _ in range(b.int(4)):
        name, desc, run = b.text(), b.text(), b.int(1)
        dates = [b.date() for _ in range(4)]
        interval = b.take(4)
        days = "".join(str(b.int(1)) for _ in range(7))
        dom, dow = b.int(1), b.int(1)
        months = "".join(str(b.int(1)) for _ in range(12))
        last = b.date()
        out.append("event: " + "|".join([name, desc, str(run)] + dates +
                                        [interval.hex(), days, str(dom), str(dow), months, last]))
    if b.pos != len(body):
        raise ValueError("bytes after the last event")
    return out


def _text(s):
    b = s.encode("latin-1")
    return struct.pack("<i", len(b)) + b


def sample():
    """The sample configuration, built field by field."""
    b = struct.pack("<i", 1) + _text("192.168.0.*")
    b += struct.pack("<i", 1) + _text("192.168.0.13")
    b += struct.pack("<BHHHHH", 1, 12, 90, 20, 3600, 4) + _text("C:\\tmp\\srv")
    b += struct.pack("<i", 2)
    b += _text("Bia") + _text("") + _text("s3nha") + _text("caixa") + b"\x00" + struct.pack("<H", 3)
    b += _text("Admin") + _text("Server Administrator") + _text("Outra") + _text("adm") + b"\x01" + \
        struct.pack("<H", 100)
    b += struct.pack("<i", 1) + _text("Loja") + _text("a loja") + _text("c:\\dados")
    b += struct.pack("<i", 2) + _text("*") + struct.pack("<i", 1) + _text("bia") + struct.pack("<i", 2047)
    b += struct.pack("<i", 1) + _text("fecha") + _text("fecha o caixa")
    b += struct.pack("<i", 1) + _text("caixa*") + struct.pack("<i", 1)
    b += struct.pack("<i", 1) + _text("noite") + _text("backup") + b"\x03"
    b += struct.pack("<dddd", 46000.0, 46100.0, 0.25, 0.75)
    b += struct.pack("<H", 2) + b"\x01\x01"
    b += bytes([1, 1, 0, 0, 0, 1, 0]) + bytes([33, 2]) + bytes([1] + [0] * 10 + [1])
    b += struct.pack("<d", 46001.5)
    return b


def encode(password, body):
    sealed = zlib.compress(body, 9)
    return struct.pack("<q", 42900) + _cipher(password).encrypt_cbc(sealed)


def main(argv):
    if len(argv) != 4 or argv[1] not in ("decode", "encode"):
        sys.stderr.write(__doc__)
        return 2
    if argv[1] == "decode":
        with open(argv[3], "rb") as f:
            print("\n".join(decode(argv[2], f.read())))
        return 0
    with open(argv[3], "wb") as f:
        f.write(encode(argv[2], sample()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
