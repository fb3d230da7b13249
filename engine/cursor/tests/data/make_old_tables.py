#!/usr/bin/env python3
"""Writes tables of the old file formats (versions 0 to 5) for the upgrade
tests, straight from the layout tables of those formats:

  data file   127-byte header; field definitions of 265 bytes (versions
              0-2) or 768 bytes (3-5); records with a 9-byte prefix
  index file  header of 2560 (0-2) or 4096 bytes (3-5) with 76- or
              120-byte index entries from offset 14; 4096-byte pages
  BLOB file   512-byte header, blocks with the 18-byte block header;
              versions 0-4 store block references as byte positions

Run it from this folder: python3 make_old_tables.py. It writes the files
under old_tables/ and prints what each table holds.

Every table has the same fields and records:

  1 Codigo  integer, auto-increment (sub-type 29)
  2 Nome    string of 20, Required
  3 Valor   BCD, 2 decimals; Minimum "0,5"
  4 Quando  timestamp, Default "NOW"
  5 Dia     date, Default "25/12/2020" (the table's locale is pt-BR)
  6 Preco   float, Default "1,5"
  7 recordhash  string of 10 (a name reserved today)
  8 Obs     BLOB, memo (sub-type 22)
  9 Foto    BLOB, graphic (sub-type 26)

Six records, record 4 deleted (the head of the free chain); Codigo i,
Nome "NOME i", Valor i * 1.25, Dia day 43000 + i, Obs i * 150 letters,
Foto 3 bytes for the odd records, empty otherwise. The primary index is on
Codigo (unique), the secondary index PorNome on Nome.

Variants: antigo0 .. antigo5 (one per version, BLOB blocks of 512 bytes,
but antigo4 of 300 bytes, a size the current format rounds up to 304);
antigo5 also holds a chain of two full-text parameter pages (old pages 3
then 1) with 400 stop words and the no-primary-index flag clear; antigo3p
is version 3 with the no-primary-index flag set; antigo4x is version 4,
encrypted with the password "segredo", its header texts and every other
unit scrambled.
"""

import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "old_tables")

HEADER_SEEDS = (0x4B, 0xB4)
DATA_SEEDS = (0x5A, 0xC3)
PASSWORD = "segredo"


def scramble(data, seeds):
    """The legacy byte scramble: a 16-bit state, high byte seed 2, low byte
    seed 1; each byte XORed with both, then low + 1 and high - 1."""
    low, high = seeds
    out = bytearray(data)
    for i in range(len(out)):
        out[i] ^= low ^ high
        low = (low + 1) & 0xFF
        high = (high - 1) & 0xFF
    return bytes(out)


def short_text(text, capacity):
    raw = text.encode("cp1252")[:capacity]
    return bytes([len(raw)]) + raw + b"\0" * (capacity - len(raw))


def put(buf, offset, data):
    buf[offset:offset + len(data)] = data


# Field types and sizes of the old record slots (flag byte included).
STRING, DATE, BLOB, INTEGER, FLOAT, BCD, TIMESTAMP = 1, 2, 3, 6, 7, 8, 11

FIELDS = [
    # name, type, sub-type, length, decimals, required, minimum, default
    ("Codigo", INTEGER, 29, 0, 0, 0, "", ""),
    ("Nome", STRING, 0, 20, 0, 1, "", ""),
    ("Valor", BCD, 0, 0, 2, 0, "0,5", ""),
    ("Quando", TIMESTAMP, 0, 0, 0, 0, "", "NOW"),
    ("Dia", DATE, 0, 0, 0, 0, "", "25/12/2020"),
    ("Preco", FLOAT, 0, 0, 0, 0, "", "1,5"),
    ("recordhash", STRING, 0, 10, 0, 0, "", ""),
    ("Obs", BLOB, 22, 0, 0, 0, "", ""),
    ("Foto", BLOB, 26, 0, 0, 0, "", ""),
]

RECORDS = 6
DELETED = 4


def slot_size(ftype, length, version):
    if ftype == STRING:
        return length + 2
    if ftype in (DATE, INTEGER):
        return 5
    if ftype in (FLOAT, TIMESTAMP):
        return 9
    if ftype == BCD:
        return 9 if version < 5 else 35
    if ftype == BLOB:
        return 5 if version <= 3 else 9
    raise ValueError(ftype)


def old_offsets(version):
    offsets, at = [], 9
    for f in FIELDS:
        offsets.append(at)
        at += slot_size(f[1], f[3], version)
    return offsets, at


# Version 5 already stores these texts in the locale-independent form.
MODERN_TEXTS = {"0,5": "0.5", "NOW": "CURRENT_TIMESTAMP", "25/12/2020": "2020-12-25",
                "1,5": "1.5"}


def field_definition(version, number, field, offset):
    name, ftype, sub, length, decimals, required, minimum, default = field
    if version >= 5:
        minimum = MODERN_TEXTS.get(minimum, minimum)
        default = MODERN_TEXTS.get(default, default)
    wide = version >= 3
    d = bytearray(768 if wide else 265)
    put(d, 0, struct.pack("<H", number))
    put(d, 2, short_text(name, 30))
    put(d, 33, short_text("campo " + name, 50))
    d[84], d[85], d[86], d[87] = ftype, sub, length, decimals
    if wide:
        d[89] = decimals  # decimals of the stored BCD value
        put(d, 90, struct.pack("<H", offset))
        d[92] = required
        d[93] = 2 if (version >= 4 and name == "Nome") else 0  # CharCase upper
        put(d, 94, short_text(minimum, 50))
        put(d, 145, short_text("", 50))
        put(d, 196, short_text(default, 50))
    else:
        put(d, 88, struct.pack("<H", offset))
        d[90] = required
        put(d, 92, short_text(minimum, 50))
        put(d, 143, short_text("", 50))
        put(d, 194, short_text(default, 50))
    return bytes(d)


def bcd_bytes(cents):
    """34-byte packed decimal of cents / 100 with 2 places."""
    digits = str(cents)
    out = bytearray(34)
    out[0] = len(digits)
    out[1] = 2
    for i, ch in enumerate(digits):
        value = int(ch)
        if i % 2 == 0:
            out[2 + i // 2] |= value << 4
        else:
            out[2 + i // 2] |= value
    return bytes(out)


def memo_text(i):
    return bytes((ord("a") + (k + i) % 26) for k in range(i * 150))


def photo_bytes(i):
    return bytes([i, 0xFF, 0x10]) if i % 2 == 1 else b""


class BlobWriter:
    """Blocks of one old BLOB file; references as positions before version
    5, as block numbers after."""

    def __init__(self, version, block_size):
        self.version = version
        self.size = block_size
        self.blocks = []  # [prev, next, length, signature, total, data]

    def ref(self, block):
        if block == 0:
            return 0
        if self.version >= 5:
            return block
        return 512 + (block - 1) * self.size

    def add(self, data, signature):
        area = self.size - 18
        count = max(1, -(-len(data) // area))
        first = len(self.blocks) + 1
        for k in range(count):
            number = first + k
            piece = data[k * area:(k + 1) * area]
            self.blocks.append([
                number - 1 if k > 0 else 0,
                number + 1 if k + 1 < count else 0,
                len(piece),
                signature if k == 0 else 0,
                len(data) if k == 0 else 0,
                piece,
            ])
        return first

    def file_bytes(self, stamp, scrambled):
        header = bytearray(512)
        put(header, 0, struct.pack("<i", stamp))
        put(header, 25, struct.pack("<i", 0))  # no free blocks
        put(header, 29, struct.pack("<i", self.ref(len(self.blocks) + 1)))
        out = bytearray(scramble(bytes(header), DATA_SEEDS) if scrambled else bytes(header))
        for prev, nxt, length, signature, total, data in self.blocks:
            block = bytearray(self.size)
            put(block, 0, struct.pack("<iiHii", self.ref(prev), self.ref(nxt), length, signature,
                                      total))
            put(block, 18, data)
            out += scramble(bytes(block), DATA_SEEDS) if scrambled else bytes(block)
        return bytes(out)


def text_param_stream():
    words = ["PALAVRA%03d" % n for n in range(1, 401)]
    items = [struct.pack("<i", len(words))]
    for w in words:
        items.append(struct.pack("<i", len(w)))
        items.append(w.encode("cp1252"))
    space = bytearray(32)
    for ch in b" ,.;:!?":
        space[ch >> 3] |= 1 << (ch & 7)
    include = bytearray(32)
    for ch in b"0123456789":
        include[ch >> 3] |= 1 << (ch & 7)
    items += [struct.pack("<i", 32), bytes(space), struct.pack("<i", 32), bytes(include)]
    return items


def text_param_pages(order):
    """The stream over pages of 4096 bytes: type 4, each item whole on one
    page; the pages linked in the given order through offset 7."""
    area = 4096 - 13
    pages, current = [], bytearray()
    for item in text_param_stream():
        if len(current) + len(item) > area:
            pages.append(current)
            current = bytearray()
        current += item
    pages.append(current)
    assert len(pages) == len(order), len(pages)
    out = {}
    for k, data in enumerate(pages):
        page = bytearray(4096)
        page[0] = 4
        nxt = order[k + 1] if k + 1 < len(order) else 0
        put(page, 7, struct.pack("<i", nxt))
        put(page, 13, data)
        out[order[k]] = bytes(page)
    return out


def index_entry(version, name, key_size, unique, fields):
    wide = version >= 3
    e = bytearray(120 if wide else 76)
    put(e, 0, short_text(name, 30))
    if wide:
        put(e, 31, struct.pack("<H", key_size))
        e[33], e[34], e[35], e[36], e[37] = 0, 0, unique, 0, len(fields)
        key_at = 54
    else:
        e[31] = key_size
        e[32], e[33], e[34], e[35] = 0, 0, unique, len(fields)
        key_at = 36
    for k, f in enumerate(fields):
        put(e, key_at + 2 * k, struct.pack("<H", f))
    return bytes(e)


def write_table(name, version, block_size=512, encrypted=False, no_primary=False,
                text_pages=False):
    offsets, length = old_offsets(version)
    blobs = BlobWriter(version, block_size)
    blob_fields = [k for k, f in enumerate(FIELDS) if f[1] == BLOB]
    signature = 0
    records = bytearray()
    for i in range(1, RECORDS + 1):
        r = bytearray(length)
        deleted = i == DELETED
        r[0] = 1 if deleted else 0
        put(r, 1, struct.pack("<i", 0))  # the free chain ends here
        put(r, 5, struct.pack("<i", i))
        values = {
            0: struct.pack("<i", i),
            1: ("NOME %d" % i).encode("cp1252").ljust(21, b"\0"),
            3: struct.pack("<d", 43000.5 + i),
            4: struct.pack("<i", 43000 + i),
            5: struct.pack("<d", i + 0.5),
            6: ("h%d" % i).encode("cp1252").ljust(11, b"\0"),
        }
        cents = i * 125
        values[2] = struct.pack("<q", cents * 10 + 2) if version < 5 else bcd_bytes(cents)
        for k, v in values.items():
            r[offsets[k]] = 1
            put(r, offsets[k] + 1, v)
        for k in blob_fields:
            data = memo_text(i) if FIELDS[k][0] == "Obs" else photo_bytes(i)
            if not data:
                continue
            signature += 1
            first = blobs.add(data, signature if version >= 4 else 0)
            r[offsets[k]] = 1
            put(r, offsets[k] + 1, struct.pack("<i", blobs.ref(first)))
            if version >= 4:
                put(r, offsets[k] + 5, struct.pack("<i", signature))
        records += scramble(bytes(r), DATA_SEEDS) if encrypted else bytes(r)

    header = bytearray(127)
    put(header, 0, struct.pack("<i", 17))  # UpdateStamp
    put(header, 4, struct.pack("<i", block_size))
    header[8] = version
    put(header, 9, struct.pack("<i", DELETED))  # NextFreeRecord
    put(header, 13, struct.pack("<i", RECORDS + 1))  # NextEndingRecord
    put(header, 17, struct.pack("<i", RECORDS))  # last ID
    put(header, 21, struct.pack("<H", length))
    put(header, 23, struct.pack("<H", len(FIELDS)))
    put(header, 25, struct.pack("<H", len(blob_fields)))
    put(header, 27, struct.pack("<d", 44000.25))
    description = short_text("tabela antiga v%d" % version, 50)
    password = short_text(PASSWORD if encrypted else "", 15)
    if encrypted:
        description = scramble(description, HEADER_SEEDS)
        password = scramble(password, HEADER_SEEDS)
    put(header, 35, description)
    header[86] = 1 if encrypted else 0
    put(header, 87, password)
    put(header, 103, struct.pack("<H", 1046))  # language: Portuguese (Brazil)
    put(header, 105, struct.pack("<H", 0))  # sort id
    put(header, 107, struct.pack("<HH", 1, 2))
    put(header, 112, struct.pack("<i", signature))  # LastBlobSignature

    definitions = bytearray()
    for k, f in enumerate(FIELDS):
        d = field_definition(version, k + 1, f, offsets[k])
        definitions += scramble(d, DATA_SEEDS) if encrypted else d

    header_size = 4096 if version >= 3 else 2560
    index = bytearray(header_size)
    put(index, 0, struct.pack("<i", 23))
    index[13] = 1  # one secondary index
    entry_size = 120 if version >= 3 else 76
    if not no_primary:
        put(index, 14, index_entry(version, "", 5, 1, [1]))
    put(index, 14 + entry_size, index_entry(version, "PorNome", 22 + 4, 0, [2]))
    pages = {}
    if version >= 3:
        put(index, 3854, index_entry(version, "Sys Text", 68, 0, [8] if version == 5 else []))
        if text_pages:
            pages = text_param_pages([3, 1])
            put(index, 3950, struct.pack("<i", 3))
        index[3978] = 1 if no_primary else 0
    index_bytes = bytearray(scramble(bytes(index), DATA_SEEDS) if encrypted else bytes(index))
    if pages:
        last = max(pages)
        index_bytes += b"\0" * ((last + 1) * 4096 - len(index_bytes))
        for number, page in pages.items():
            put(index_bytes, number * 4096, scramble(page, DATA_SEEDS) if encrypted else page)

    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, name + ".dat"), "wb") as f:
        f.write(bytes(header) + bytes(definitions) + bytes(records))
    with open(os.path.join(OUT, name + ".idx"), "wb") as f:
        f.write(bytes(index_bytes))
    with open(os.path.join(OUT, name + ".blb"), "wb") as f:
        f.write(blobs.file_bytes(29, encrypted))
    print("%s: version %d, record length %d, %d BLOB blocks of %d bytes%s" %
          (name, version, length, len(blobs.blocks), block_size,
           ", encrypted" if encrypted else ""))


def main():
    for version in range(0, 6):
        write_table("antigo%d" % version, version, block_size=300 if version == 4 else 512,
                    text_pages=version == 5)
    write_table("antigo3p", 3, no_primary=True)
    write_table("antigo4x", 4, encrypted=True)


if __name__ == "__main__":
    main()
