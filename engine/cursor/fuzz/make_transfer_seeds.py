#!/usr/bin/env python3
"""Writes the seed corpus of the transfer fuzzers (see transfer_fuzz.h) from
the documented layouts alone: table streams for load_stream and delimited
text for import_text.

    python3 make_transfer_seeds.py <corpus folder>

A table stream: the MD5 digest of the signature text "VORTAQ_SIG", the
version 42900 (8 bytes), the field count (2 bytes), per field its type (1),
size (2), decimals (1) and name (length byte + characters); then per record,
in the copy and change modes, number (4), ID (4), hash (16) and status (1),
and per field a presence byte and the value (a BLOB: 4-byte length, bytes).
"""
import hashlib
import os
import struct
import sys

SIGNATURE = hashlib.md5(b"VORTAQ_SIG").digest()
# The fuzz table: name, type, stored size, decimals.
FIELDS = [("Id", 6, 4, 0), ("Nome", 1, 21, 0), ("Valor", 8, 34, 2), ("Quando", 2, 4, 0),
          ("Hora", 10, 4, 0), ("Momento", 11, 8, 0), ("Ativo", 4, 2, 0), ("Peso", 7, 8, 0),
          ("Obs", 3, 8, 0)]


def header(fields=FIELDS):
    out = SIGNATURE + struct.pack("<qH", 42900, len(fields))
    for name, kind, size, decimals in fields:
        out += struct.pack("<BHB", kind, size, decimals) + bytes([len(name)]) + name.encode()
    return out


def bcd(text):
    """A packed decimal: precision, sign and places, 32 bytes of figures."""
    negative = text.startswith("-")
    digits = text.lstrip("-").replace(".", "")
    places = len(text.split(".")[1]) if "." in text else 0
    nibbles = [int(d) for d in digits] + [0] * (64 - len(digits))
    figures = bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, 64, 2))
    return bytes([len(digits), (0x80 if negative else 0) | places]) + figures


def values(ident, nome, obs):
    out = b"\x01" + struct.pack("<i", ident)
    out += b"\x01" + nome.encode().ljust(21, b"\0")
    out += b"\x01" + bcd("12.50")
    out += b"\x01" + struct.pack("<i", 730119)            # a day number
    out += b"\x01" + struct.pack("<i", 30600000)          # 08:30
    out += b"\x01" + struct.pack("<d", 730119 * 86400000.0 + 30600000)
    out += b"\x01" + struct.pack("<H", 1)
    out += b"\x00"                                        # Peso blank
    out += (b"\x01" + struct.pack("<I", len(obs)) + obs) if obs is not None else b"\x00"
    return out


def record_header(number, ident, status):
    return struct.pack("<ii", number, ident) + hashlib.md5(str(ident).encode()).digest() + \
        bytes([status])


def main():
    folder = sys.argv[1]
    streams = os.path.join(folder, "load_stream")
    texts = os.path.join(folder, "import_text")
    os.makedirs(streams, exist_ok=True)
    os.makedirs(texts, exist_ok=True)
    seeds = {
        # raw: mode 0, a whole stream of two records
        "data_two_records": b"\x00" + header() + values(7, "ANA", b"obs") +
                            values(8, "BIA", None),
        # after a valid header: mode 1, records with headers
        "copy_records": b"\x0a" + record_header(2, 50, 0) + values(9, "CAIO", b"x" * 300) +
                        record_header(5, 51, 0) + values(10, "DORA", b""),
        # after a valid header: mode 2, a modify, a delete, an insert, a dropped one
        "changes": b"\x08" + record_header(1, 1, 3) + values(1, "MUDOU", None) +
                   record_header(2, 2, 1) + values(2, "", None) +
                   record_header(0, 0, 3) + values(20, "NOVO", b"n") +
                   record_header(0, 0, 1) + values(21, "FORA", None),
        # after the signature: mode 0, a two-field stream of an old writer
        "old_version": b"\x06" + struct.pack("<qH", 40100, 2) +
                       bytes([6, 4, 0, 2]) + b"ID" + bytes([1, 11, 0, 4]) + b"nome" +
                       b"\x01" + struct.pack("<i", 30) + b"\x01" + b"OLD".ljust(11, b"\0"),
        # cut inside a record header
        "cut_record_header": b"\x01" + header() + record_header(1, 1, 0)[:10],
        # no fields, then bytes
        "no_fields": b"\x00" + SIGNATURE + struct.pack("<qH", 42900, 0) + b"\x01\x02",
    }
    for name, data in seeds.items():
        with open(os.path.join(streams, name), "wb") as f:
            f.write(data)
    # Ids from 11 up: the table holds 1 to 3 before each input.
    line = b'11;"ANA";12,5;31/12/1999;08:30:00;31/12/1999 08:30:05;True;1,5;obs\r\n'
    texts_seeds = {
        "lines": b"\x01" + line + b'14;"O ""X""";;;;;False;;\r\n15;Z',
        "header": b"\x05" + b"Nome;Id;Peso\r\nANA;7;2,5\r\nBIA;8\r\n",
        "skip_column": b"\x09" + b"11;ignored;0,5\r\n12;;1\r\n",
        "tabs": b"\x02" + b"11\tA\r\n12\tB",
        "errors": b"\x01" + b"1;A\r\nx\r\n2;B;C;D;E;F;G;H;I;J\r\n\"open\r\n",
    }
    for name, data in texts_seeds.items():
        with open(os.path.join(texts, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
