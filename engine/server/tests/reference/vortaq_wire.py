#!/usr/bin/env python3
"""An independent codec of the remote protocol's messages, for the tests.

Written from the protocol's description alone, sharing no code with the
engine: the standard library only, with a small Blowfish of its own whose
initial tables are computed from the hexadecimal digits of pi.

Message: 27-byte header (signature MD5 16, total int32, compression byte,
code uint16, item size int32, all little-endian), items (int32 length +
bytes), zero padding to a multiple of 8. Compression: announced level L,
effective level E (peers from 4.11: 0 up to 16 bytes, 1 up to 1024, else L),
byte E when E == L else E + 10*L. Encryption: Blowfish-CBC, zero IV, key =
MD5 of the password, bytes 20 to the end in whole 8-byte blocks.

Command line (one case a line, fields separated by tabs; a password is
given as hex, "-" for a plain message; items as hex separated by commas,
"-" for none):
  encode   stdin: code, level, peer version, password, items
           stdout: the message as hex
  decode   stdin: password, message as hex
           stdout: code, compression byte, item size, items; or "error"
           and the reason
  golden   stdout: the golden exchanges (name first, then the encode
           fields and the message), as stored in tests/data
"""

import hashlib
import struct
import sys
import zlib

HEADER = 27
DEFAULT_SIGNATURE = "VORTAQ_SIG"
DEFAULT_PASSWORD = "brimwastoke"


# --- Blowfish --------------------------------------------------------------------

def _pi_hex_digits(count):
    """The first `count` hexadecimal digits of pi's fraction (Machin)."""
    bits = 4 * (count + 16)
    one = 1 << bits

    def arctan_inv(x):
        total, term, k, x2 = 0, one // x, 0, x * x
        while term:
            total += term // (2 * k + 1) if k % 2 == 0 else -(term // (2 * k + 1))
            term //= x2
            k += 1
        return total

    pi = 16 * arctan_inv(5) - 4 * arctan_inv(239)
    frac = pi - (3 << bits)
    digits = frac >> 64  # drop the guard digits
    return "%0*x" % (count, digits)


_TABLES = None


def _tables():
    global _TABLES
    if _TABLES is None:
        words = 18 + 4 * 256
        hexd = _pi_hex_digits(8 * words)
        vals = [int(hexd[8 * i:8 * i + 8], 16) for i in range(words)]
        _TABLES = (vals[:18], [vals[18 + 256 * b:18 + 256 * (b + 1)] for b in range(4)])
    return _TABLES


class Blowfish:
    def __init__(self, key):
        p0, s0 = _tables()
        self.p = list(p0)
        self.s = [list(box) for box in s0]
        for i in range(18):
            k = 0
            for j in range(4):
                k = (k << 8) | key[(4 * i + j) % len(key)]
            self.p[i] ^= k
        left = right = 0
        for i in range(0, 18, 2):
            left, right = self._encipher(left, right)
            self.p[i], self.p[i + 1] = left, right
        for box in range(4):
            for i in range(0, 256, 2):
                left, right = self._encipher(left, right)
                self.s[box][i], self.s[box][i + 1] = left, right

    def _f(self, x):
        s = self.s
        h = (s[0][x >> 24] + s[1][(x >> 16) & 255]) & 0xFFFFFFFF
        return ((h ^ s[2][(x >> 8) & 255]) + s[3][x & 255]) & 0xFFFFFFFF

    def _encipher(self, left, right):
        for i in range(16):
            left ^= self.p[i]
            right ^= self._f(left)
            left, right = right, left
        left, right = right, left
        right ^= self.p[16]
        left ^= self.p[17]
        return left, right

    def _decipher(self, left, right):
        for i in range(17, 1, -1):
            left ^= self.p[i]
            right ^= self._f(left)
            left, right = right, left
        left, right = right, left
        right ^= self.p[1]
        left ^= self.p[0]
        return left, right

    def encrypt_cbc(self, data):
        out, chain = bytearray(data), (0, 0)
        for off in range(0, len(data) - len(data) % 8, 8):
            l, r = struct.unpack(">II", data[off:off + 8])
            l, r = self._encipher(l ^ chain[0], r ^ chain[1])
            chain = (l, r)
            out[off:off + 8] = struct.pack(">II", l, r)
        return bytes(out)

    def decrypt_cbc(self, data):
        out, chain = bytearray(data), (0, 0)
        for off in range(0, len(data) - len(data) % 8, 8):
            c = struct.unpack(">II", data[off:off + 8])
            l, r = self._decipher(*c)
            out[off:off + 8] = struct.pack(">II", l ^ chain[0], r ^ chain[1])
            chain = c
        return bytes(out)


def cipher_for(password):
    return Blowfish(hashlib.md5(password.encode("latin-1")).digest())


# --- Messages --------------------------------------------------------------------

def effective_level(level, peer_version, item_size):
    if peer_version >= 41100 and level > 0:
        if item_size <= 16:
            return 0
        if item_size <= 1024:
            return 1
    return level


def encode(code, items, level=0, peer_version=42900, password=None, signature=DEFAULT_SIGNATURE):
    area = b"".join(struct.pack("<i", len(i)) + i for i in items)
    eff = effective_level(level, peer_version, len(area))
    if eff:
        area = zlib.compress(area, eff)
    byte = eff if eff == level else eff + 10 * level
    total = (HEADER + len(area) + 7) // 8 * 8
    head = hashlib.md5(signature.encode("latin-1")).digest()
    head += struct.pack("<iBHi", total, byte, code, len(area))
    msg = head + area + bytes(total - HEADER - len(area))
    if password is not None:
        msg = msg[:20] + cipher_for(password).encrypt_cbc(msg[20:])
    return msg


def decode(msg, password=None, signature=DEFAULT_SIGNATURE):
    if hashlib.md5(signature.encode("latin-1")).digest() != msg[:16]:
        raise ValueError("signature")
    (total,) = struct.unpack("<i", msg[16:20])
    if total < HEADER or total > len(msg):
        raise ValueError("total")
    if password is not None:
        msg = msg[:20] + cipher_for(password).decrypt_cbc(msg[20:total])
    byte, code, size = struct.unpack("<BHi", msg[20:27])
    if size < 0 or size > total - HEADER:
        raise ValueError("item size")
    area = msg[HEADER:HEADER + size]
    used = byte if byte <= 9 else byte % 10
    if used:
        area = zlib.decompress(area)
    items, pos = [], 0
    while pos < len(area):
        if pos + 4 > len(area):
            raise ValueError("item length")
        (n,) = struct.unpack("<i", area[pos:pos + 4])
        if n < 0 or pos + 4 + n > len(area):
            raise ValueError("item")
        items.append(area[pos + 4:pos + 4 + n])
        pos += 4 + n
    return {"code": code, "compression": byte, "item_size": len(area),
            "total": total, "items": items}


# --- Golden exchanges ------------------------------------------------------------

def _golden_cases():
    text = b"Ordem de servico 123 - troca de tela"
    big = bytes((i * 7 + i // 13) % 251 for i in range(5000))
    return [
        {"name": "ping", "code": 1, "items": [], "level": 0, "peer_version": 42900, "password": None},
        {"name": "ping enciphered", "code": 1, "items": [], "level": 0, "peer_version": 42900,
         "password": DEFAULT_PASSWORD},
        {"name": "thirteen bytes of items enciphered", "code": 80, "items": [b"senha1234"],
         "level": 0, "peer_version": 42900, "password": DEFAULT_PASSWORD},
        {"name": "connect", "code": 0,
         "items": [struct.pack("<q", 42900), b"\x01", b"BALCAO1234", struct.pack("<i", 7)],
         "level": 6, "peer_version": 0, "password": None},
        {"name": "level 6, 40 bytes", "code": 60, "items": [text], "level": 6,
         "peer_version": 42900, "password": None},
        {"name": "level 6, 10 bytes", "code": 60, "items": [b"abcdef"], "level": 6,
         "peer_version": 42900, "password": None},
        {"name": "level 6, 5000 bytes", "code": 680, "items": [big[:4996]], "level": 6,
         "peer_version": 42900, "password": None},
        {"name": "level 6, 5000 bytes enciphered", "code": 680, "items": [big[:4996]], "level": 6,
         "peer_version": 42900, "password": "outra senha"},
        {"name": "level 3 to an old peer", "code": 90, "items": [b"0123456789AB"], "level": 3,
         "peer_version": 41000, "password": None},
        {"name": "level 3, 16 bytes", "code": 90, "items": [b"0123456789AB"], "level": 3,
         "peer_version": 42900, "password": None},
        {"name": "level 3, 17 bytes", "code": 90, "items": [b"0123456789ABC"], "level": 3,
         "peer_version": 42900, "password": None},
    ] + _blob_cases() + [
        {"name": "error reply", "code": 11294,
         "items": [b"ann", b"loja", b"", b"", b"", b"", b"", b"", struct.pack("<i", 0),
                   struct.pack("<i", 0)],
         "level": 1, "peer_version": 42900, "password": DEFAULT_PASSWORD},
    ]


def _blob_cases():
    """A remote cursor's BLOB requests and their replies, as a client and a
    server exchange them for the table (Codigo integer, Obs memo) with its
    unique index on Codigo: cursor handle 21, records of 40 bytes (the
    25-byte prefix, Codigo flag and value, Obs flag, first block or handle,
    signature, and one byte more that the table's record size holds, 0
    here), bookmarks of 5 bytes (the key: a presence byte and the
    number). Field numbers travel in 2 bytes, flags in 1, handles, sizes and
    counts in 4."""
    def le16(v):
        return struct.pack("<H", v)

    def le32(v):
        return struct.pack("<i", v)

    def record(codigo, obs_flag, obs_block, obs_signature):
        return (bytes(25) + b"\x01" + le32(codigo) + bytes([obs_flag]) + le32(obs_block)
                + le32(obs_signature) + b"\x00")

    cursor = le32(21)
    stored = record(7, 1, 3, 9)       # as read: the chain starts at block 3
    held = record(7, 1, -5, 9)        # the server's BLOB -5 in the field
    fresh = record(8, 0, 0, 0)        # a new record, its memo not yet set
    opened = record(8, 0, -6, 0)      # the server's empty BLOB -6 for writing
    written = record(8, 1, -6, 0)     # after five bytes were put
    plain = {"level": 0, "peer_version": 42900, "password": None}
    cases = [
        ("open BLOB request", 640, [cursor, le16(2), stored, b"\x01", b"\x00", b"\x00"]),
        ("open BLOB reply", 0, [held, le32(4), b"abcd"]),
        ("free BLOB request", 650, [cursor, le16(2), held, b"\x00", b"\x00"]),
        ("free BLOB reply", 0, []),
        ("free all BLOBs request", 660, [cursor, b"\x01"]),
        ("free all BLOBs reply", 0, []),
        ("open BLOB for writing request", 640, [cursor, le16(2), fresh, b"\x02", b"\x00", b"\x00"]),
        ("open BLOB for writing reply", 0, [opened, le32(0)]),
        ("append with a BLOB request", 270,
         [cursor, bytes(5), b"\x01", b"\x01", written, b"\x01",
          le32(1), le32(-6), b"\x00", le32(5), b"texto"]),
    ]
    return [dict(plain, name=n, code=c, items=i) for n, c, i in cases]


def _items_text(items):
    return ",".join(i.hex() for i in items) if items else "-"


def _items_of(text):
    return [] if text == "-" else [bytes.fromhex(i) for i in text.split(",")]


def _password_of(text):
    return None if text == "-" else bytes.fromhex(text).decode("latin-1")


def golden():
    lines = []
    for case in _golden_cases():
        msg = encode(case["code"], case["items"], case["level"], case["peer_version"], case["password"])
        pw = "-" if case["password"] is None else case["password"].encode("latin-1").hex()
        lines.append("\t".join([case["name"], str(case["code"]), str(case["level"]),
                                str(case["peer_version"]), pw, _items_text(case["items"]), msg.hex()]))
    return lines


def main(argv):
    mode = argv[1] if len(argv) > 1 else ""
    if mode == "golden":
        print("\n".join(golden()))
        return 0
    if mode not in ("encode", "decode"):
        sys.stderr.write(__doc__)
        return 2
    for line in sys.stdin:
        f = line.rstrip("\n").split("\t")
        if mode == "encode":
            msg = encode(int(f[0]), _items_of(f[4]), int(f[1]), int(f[2]), _password_of(f[3]))
            print(msg.hex())
            continue
        try:
            d = decode(bytes.fromhex(f[1]), _password_of(f[0]))
        except (ValueError, zlib.error, struct.error) as e:
            print("error\t%s" % e)
            continue
        print("\t".join([str(d["code"]), str(d["compression"]), str(d["item_size"]),
                         _items_text(d["items"])]))
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
