#!/usr/bin/env python3
"""Damaged table files for the tests of the header checks and repairs, built
from the documented layouts of the data, index and BLOB files alone (never by
the engine), each with what the engine must report about it.

    python3 make_header_fixtures.py write [folder]
        (re)writes one folder per case under folder (default: header_fixtures
        beside this script): clientes.dat, clientes.idx, clientes.blb when the
        table has BLOB fields, and expected.txt.
    python3 make_header_fixtures.py seeds <folder>
        writes the cases as inputs of the header fuzzer (see
        engine/core/fuzz/header_fuzz.h for the input's form).
    python3 make_header_fixtures.py inspect <folder>
        prints the header values of the table files in folder, one
        "<file> <name> <value>" line each, for the tests to compare.

expected.txt has five sections: [check] the result of each file's header
check at open ("ok" or the engine error code); [verify] and [repair] the
report lines of a verification and of a repair, data, index and BLOB file in
this order, each file's lines after a "== <file>" line; [repaired] lines that
"inspect" must print once the repaired headers are written; [check after
repair] the header checks of the written files. Every expectation below is
written out by hand from the documented behaviour.

Layouts (little-endian, packed): the data file is a 512-byte header, 768
bytes per field definition and the records; the index file a 512-byte
header, 32 index definitions of 768 bytes and the pages from 0x6200; the
BLOB file a 512-byte header and the blocks. Every file begins with a 32-bit
change stamp, 4 reserved bytes, the version 6 and the MD5 digest of the
signature text.
"""
import hashlib
import os
import struct
import sys

SIGNATURE = hashlib.md5(b"VORTAQ_SIG").digest()

DATA_HEADER = struct.Struct("<i4sB16siiiiiHHHiiid101sB16sIHHB314s")
FIELD = struct.Struct("<H61s101sBBHBHBHBB101s101s101sBBIB101sHH101s76s")
INDEX_HEADER = struct.Struct("<i4sB16siiB32i32iB221s")
INDEX_DEF = struct.Struct("<61sHBB61sBBBBB128s128HBBB250s")
BLOB_HEADER = struct.Struct("<i4sB16siiB478s")
assert DATA_HEADER.size == 512 and FIELD.size == 768
assert INDEX_HEADER.size == 512 and INDEX_DEF.size == 768 and BLOB_HEADER.size == 512

STRING, DATE, BLOB, INTEGER, BCD = 1, 2, 3, 6, 8
MEMO, WIDE = 22, 32
RECORD_ID, RECORD_HASH = 0xFFFF, 0xFFFE


def short(text, room, length=None):
    """A short text: a length byte, then room bytes. A length above the room
    is what a damaged record holds."""
    raw = text.encode("cp1252")
    assert len(raw) <= room
    return bytes([len(raw) if length is None else length]) + raw.ljust(room, b"\0")


def data_size(f):
    kind, length = f["type"], f["length"]
    if kind == STRING:
        return (length * 2 if f["sub"] == WIDE else length) + 1
    if kind in (DATE, INTEGER, 10):
        return 4
    if kind in (BLOB, 7, 11, 18):
        return 8
    if kind in (4, 5, 12):
        return 2
    if kind == BCD:
        return 34
    return length


def field(num, name, kind, length=0, sub=0, decimals=0, default="", minimum="",
          maximum="", name_length=None):
    return dict(num=num, name=name, type=kind, length=length, sub=sub,
                decimals=decimals, default=default, minimum=minimum,
                maximum=maximum, name_length=name_length, offset=None)


def lay_out(fields):
    """Offsets as a sound table has them: each slot after the one before."""
    offset = 25
    for f in fields:
        if f["offset"] is None:
            f["offset"] = offset
        offset += data_size(f) + 1
    return (offset + 7) // 8 * 8


def pack_field(f):
    return FIELD.pack(
        f["num"], short(f["name"], 60, f["name_length"]), short("", 100), f["type"],
        f["sub"], f["length"], f["decimals"], data_size(f), f["decimals"], f["offset"],
        0, 0, short(f["minimum"], 100), short(f["maximum"], 100), short(f["default"], 100),
        0, 0, 0, 0, short("", 100), 0, 0, short("", 100), bytes(76))


def index(name, fields, key_size, unique=1, descending=None, no_stats=0,
          compression=3, count=None, name_length=None):
    return dict(name=name, fields=list(fields), key_size=key_size, unique=unique,
                descending=list(descending or []), no_stats=no_stats,
                compression=compression, count=len(fields) if count is None else count,
                name_length=name_length)


AUTO_PRIMARY = index("", [RECORD_ID], 5)


def pack_index(d):
    keys = (d["fields"] + [0] * 128)[:128]
    flags = bytes((d["descending"] + [0] * 128)[:128])
    return INDEX_DEF.pack(
        short(d["name"], 60, d["name_length"]), d["key_size"], 0, 0, short("", 60), 0, 0,
        d["unique"], d["compression"], d["count"], flags, *keys, d["no_stats"], 0, 0,
        bytes(250))


class Table:
    """A sound customer table: a code, a name, a balance and a memo, three
    records (the second one free), a primary, two secondary and the full-text
    index on three pages, and two BLOB blocks."""

    def __init__(self):
        self.fields = [field(1, "Codigo", INTEGER), field(2, "Nome", STRING, 30),
                       field(3, "Saldo", BCD, decimals=2), field(4, "Obs", BLOB, sub=MEMO)]
        self.data = dict(NextFreeRecord=2, NextEndingRecord=4, RecordLength=None,
                         BlobFieldCount=None, BlobBlockSize=512, IndexPageSize=1024,
                         LocaleID=1046)
        self.records = 3
        self.tail = b""  # bytes after the last whole record
        self.indexes = [AUTO_PRIMARY, index("PorNome", [2], 36, unique=0),
                        index("PorSaldo", [3, RECORD_ID], 14)]
        self.text = index("Sys Text", [2, 4], 68, unique=0, no_stats=1)
        self.index = dict(NextFreePage=3, NextEndingPage=4, pages=3, roots={0: 1, 1: 2},
                          data_roots={})
        self.blob = dict(NextFreeBlock=0, NextEndingBlock=3, blocks=2, tail=b"")

    def has_blobs(self):
        return any(f["type"] == BLOB for f in self.fields)

    def data_file(self):
        laid = lay_out(self.fields)
        d = self.data
        length = laid if d["RecordLength"] is None else d["RecordLength"]
        record_bytes = getattr(self, "record_bytes", None) or laid
        blobs = sum(f["type"] == BLOB for f in self.fields)
        header = DATA_HEADER.pack(
            7, bytes(4), 6, SIGNATURE, d["NextFreeRecord"], d["NextEndingRecord"],
            self.records, 0, max(self.records - 1, 0), length,
            len(self.fields) if d.get("FieldCount") is None else d["FieldCount"],
            blobs if d["BlobFieldCount"] is None else d["BlobFieldCount"],
            d["BlobBlockSize"], 2, d["IndexPageSize"], 45000.5, short("Clientes", 100), 0,
            bytes(16), d["LocaleID"], 1, 0, 0, bytes(314))
        definitions = b"".join(pack_field(f) for f in self.fields)
        records = b""
        for n in range(1, self.records + 1):
            # Record 2 is free and ends the free chain.
            prefix = struct.pack("<BIi16s", 1 if n == 2 else 0, 0 if n == 2 else n, n,
                                 hashlib.md5(b"record %d" % n).digest())
            records += prefix.ljust(record_bytes, b"\0")
        return header + definitions + records + self.tail

    def index_file(self):
        x = self.index
        slots = (self.indexes + [None] * 31)[:31] + [self.text]
        roots = [x["roots"].get(i, 0) for i in range(32)]
        data_roots = [x["data_roots"].get(i, 0) for i in range(32)]
        header = INDEX_HEADER.pack(5, bytes(4), 6, SIGNATURE, x["NextFreePage"],
                                   x["NextEndingPage"], len(self.indexes) - 1, *roots,
                                   *data_roots, 0, bytes(221))
        definitions = b"".join(bytes(768) if d is None else pack_index(d) for d in slots)
        return header + definitions + bytes(self.data["IndexPageSize"] * x["pages"])

    def blob_file(self):
        b = self.blob
        header = BLOB_HEADER.pack(3, bytes(4), 6, SIGNATURE, b["NextFreeBlock"],
                                  b["NextEndingBlock"], 0, bytes(478))
        # Blocks of the header's size, or of 512 bytes when that size is
        # one no file can have.
        size = self.data["BlobBlockSize"]
        block = size if 18 < size <= 65536 else 512
        return header + bytes(block * b["blocks"]) + b["tail"]


LONG_NAME = "Observacao" + "_x" * 25  # 60 characters in its room
assert len(LONG_NAME) == 60


def case_sound():
    t = Table()
    return t, dict(
        about="a sound table: nothing to report; a repair still empties the free chain",
        check=["data ok", "index ok", "blob ok"],
        verify={}, repair={},
        repaired=["data NextFreeRecord 0", "data NextEndingRecord 4", "data RecordLength 112",
                  "data VersionNum 6", "index IndexCount 2", "blob NextEndingBlock 3"],
        after=["data ok", "index ok", "blob ok"])


def case_partial_record():
    t = Table()
    t.tail = bytes(40)
    t.data["NextEndingRecord"] = 5
    return t, dict(
        about="the data file ends 40 bytes into a fourth record and counts five records",
        check=["data 8961", "index ok", "blob ok"],
        verify={"data": ["Physical records not aligned on even record size boundaries",
                         "Physical record count not correct"]},
        repair={"data": ["Physical records not aligned on even record size boundaries"
                         ", error fixed",
                         "Physical record count not correct, error fixed"]},
        repaired=["data size %d" % (512 + 768 * 4 + 3 * 112), "data NextEndingRecord 4",
                  "data NextFreeRecord 0"],
        after=["data ok", "index ok", "blob ok"])


def case_locale():
    t = Table()
    t.data["LocaleID"] = 9999
    return t, dict(
        about="a locale that is not installed: the check refuses it, verification reports it,"
              " a repair gives the table the default locale",
        check=["data 15878", "index ok", "blob ok"],
        verify={"data": ["Invalid locale ID of 9999 in table header"]},
        repair={"data": ["Invalid locale ID of 9999 in table header, error fixed"]},
        repaired=["data LocaleID 0", "data NextFreeRecord 0"],
        after=["data ok", "index ok", "blob ok"])


def case_field_count():
    t = Table()
    t.data["FieldCount"] = 0
    return t, dict(
        about="a field count of 0 over four intact definitions: verification reads no "
              "definitions, a repair counts the four that stand there",
        check=["data 8961", "index 8961", "blob ok"],
        # Without definitions the records start at 512 and the keys name
        # unknown fields; the verification walks each list on.
        verify={"data": ["Invalid field count of 0 in table header",
                         "Invalid physical record length in table header",
                         "Physical records not aligned on even record size boundaries",
                         "Physical record count not correct",
                         "Invalid BLOB field count in table header"],
                "index": ["Invalid field number 2 in index PorNome",
                          "Invalid key size of 0 for index PorNome",
                          "Invalid field number 3 in index PorSaldo",
                          "Invalid key size of 14 for index PorSaldo",
                          "Invalid field number 2 in index Sys Text",
                          "Invalid field number 4 in index Sys Text"]},
        repair={"data": ["Invalid field count of 0 in table header, error fixed"]},
        repaired=["data size %d" % (512 + 768 * 4 + 3 * 112), "data FieldCount 4",
                  "data RecordLength 112", "data NextEndingRecord 4", "data BlobFieldCount 1",
                  'data field 4 name "Obs"'],
        after=["data ok", "index ok", "blob ok"])


def case_field_names():
    t = Table()
    t.fields = [field(1, "Codigo", INTEGER), field(2, "", STRING, 30),
                field(3, "1Valor", BCD, decimals=2), field(4, "CODIGO", BLOB, sub=MEMO),
                field(5, LONG_NAME, INTEGER, name_length=70)]
    t.data["NextFreeRecord"] = 0
    t.records, t.data["NextEndingRecord"] = 0, 1
    return t, dict(
        about="a blank name, a name that begins with a digit, two names that differ only "
              "in case, a name whose length byte says 70",
        check=["data 8961", "index ok", "blob ok"],
        verify={"data": [
            "Invalid field name (duplicate) for field Codigo in table header",
            "Invalid field name (blank) for field # 2 in table header",
            "Invalid field name (first character) for field 1Valor in table header",
            "Invalid field name (duplicate) for field CODIGO in table header",
            "Invalid field name (too long) for field %s in table header" % LONG_NAME]},
        # Once field 1 is renamed, field 4 duplicates nothing any more.
        repair={"data": [
            "Invalid field name (duplicate) for field Codigo in table header, error fixed",
            "Invalid field name (blank) for field # 2 in table header, error fixed",
            "Invalid field name (first character) for field 1Valor in table header"
            ", error fixed",
            "Invalid field name (too long) for field %s in table header, error fixed"
            % LONG_NAME]},
        repaired=['data field 1 name "Fld1_Codigo"', 'data field 2 name "Repaired_Fld2"',
                  'data field 3 name "_1Valor"', 'data field 4 name "CODIGO"',
                  'data field 5 name "%s"' % LONG_NAME],
        after=["data ok", "index ok", "blob ok"])


def case_field_types():
    t = Table()
    t.fields = [field(1, "Codigo", INTEGER, length=4, decimals=2, default="abc"),
                field(2, "Nome", STRING, 600), field(3, "Apelido", STRING, 300, sub=WIDE),
                field(4, "Vazio", STRING, 0), field(5, "Tipo", 0),
                field(6, "Nascido", DATE, minimum="2020-13-45", maximum="hoje",
                      default="CURRENT_DATE")]
    # Offsets and record length as a repair leaves them.
    for f, offset in zip(t.fields, (25, 30, 544, 1058, 1060, 1061)):
        f["offset"] = offset
    t.data.update(RecordLength=1072, NextFreeRecord=0, NextEndingRecord=1)
    t.records = 0
    t.indexes = [AUTO_PRIMARY]
    t.text = index("Sys Text", [], 68, no_stats=1)
    t.index.update(NextFreePage=0, NextEndingPage=1, pages=0, roots={})
    return t, dict(
        about="lengths, texts and decimals a field's type refuses, an unknown type",
        check=["data 8961", "index ok"],
        verify={"data": [
            "Invalid field length for field Codigo in table header",
            "Invalid default value for field Codigo in table header",
            "Invalid field decimals for field Codigo in table header",
            "Invalid field length for field Nome in table header (600)",
            "Invalid field length for field Apelido in table header (300)",
            "Invalid field offset for field Apelido in table header",
            "Invalid field length for field Vazio in table header (0)",
            "Invalid field offset for field Vazio in table header",
            "Invalid field data type (Unknown) for field Tipo in table header",
            "Invalid field offset for field Tipo in table header",
            "Invalid minimum value for field Nascido in table header",
            "Invalid maximum value for field Nascido in table header",
            "Invalid field offset for field Nascido in table header",
            "Invalid physical record length in table header"]},
        repair={"data": [
            "Invalid field length for field Codigo in table header, error fixed",
            "Invalid default value for field Codigo in table header, error fixed",
            "Invalid field decimals for field Codigo in table header, error fixed",
            "Invalid field length for field Nome in table header (600), error fixed",
            "Invalid field length for field Apelido in table header (300), error fixed",
            "Invalid field length for field Vazio in table header (0), error cannot be fixed",
            "Invalid field data type (Unknown) for field Tipo in table header"
            ", error cannot be fixed",
            "Invalid minimum value for field Nascido in table header, error fixed",
            "Invalid maximum value for field Nascido in table header, error fixed"]},
        repaired=['data field 1 length 0 decimals 0 offset 25 default ""',
                  'data field 2 length 512 decimals 0 offset 30 default ""',
                  'data field 3 length 256 decimals 0 offset 544 default ""',
                  'data field 6 minimum "" maximum "" default "CURRENT_DATE"',
                  "data RecordLength 1072"],
        after=["data 8961", "index ok"])


def case_counts():
    t = Table()
    t.fields[1]["num"] = 7
    t.fields[2]["offset"] = 70
    t.data.update(RecordLength=120, BlobFieldCount=0, NextFreeRecord=9)
    t.record_bytes = 112
    return t, dict(
        about="a wrong field number and offset, record length, BLOB count and free "
              "pointer; the index names field 2, which only a repair brings back",
        check=["data 8961", "index 8961", "blob ok"],
        verify={"data": ["Invalid field number for field Nome in table header",
                         "Invalid field offset for field Saldo in table header",
                         "Invalid physical record length in table header",
                         "Invalid next free record pointer",
                         "Invalid BLOB field count in table header"],
                "index": ["Invalid field number 2 in index PorNome",
                          "Invalid key size of 0 for index PorNome",
                          "Invalid field number 2 in index Sys Text"]},
        repair={"data": ["Invalid field number for field Nome in table header, error fixed",
                         "Invalid field offset for field Saldo in table header, error fixed",
                         "Invalid physical record length in table header, error fixed",
                         "Invalid next free record pointer, error fixed",
                         "Invalid BLOB field count in table header, error fixed"]},
        repaired=["data field 2 num 2",
                  'data field 3 length 0 decimals 2 offset 62 default ""', "data RecordLength 112",
                  "data BlobFieldCount 1", "data NextFreeRecord 0"],
        after=["data ok", "index ok", "blob ok"])


def case_index_gap():
    t = Table()
    t.indexes[1] = index("PorNome", [3, 0, 1], 18, unique=0, descending=[0, 0, 1])
    return t, dict(
        about="a secondary index whose key fields read 3, 0, 1 (the last one descending)",
        check=["data ok", "index 8961", "blob ok"],
        verify={"index": ["Invalid field number 0 in index PorNome"]},
        repair={"index": ["Invalid field number 0 in index PorNome"
                          ", error fixed and field removed from index",
                          "Invalid key field count of 3 for index PorNome, error fixed"]},
        repaired=['index slot 1 name "PorNome" keysize 18 unique 0 count 2 fields 3,1 '
                  'descending 0,1'],
        after=["data ok", "index ok", "blob ok"])


def case_index_names():
    t = Table()
    t.indexes = [index("Primaria", [RECORD_ID], 5), index("1PorNome", [2], 36, unique=0),
                 index("PorSaldo", [3, RECORD_ID], 14), index(" porsaldo", [1], 9, unique=0),
                 index(LONG_NAME, [1, RECORD_HASH], 22, name_length=65)]
    t.index.update(NextFreePage=9, roots={0: 1, 1: 2, 2: 7})
    return t, dict(
        about="a named primary index, a name that begins with a digit, two names that "
              "differ in case and a blank, a name whose length byte says 65, and page "
              "pointers outside the file",
        check=["data ok", "index 8961", "blob ok"],
        verify={"index": ["Invalid free index page pointer",
                          "Invalid primary index definition",
                          "Invalid index name for index 1PorNome",
                          "Duplicate index name for index PorSaldo",
                          "Invalid root page pointer for index PorSaldo",
                          "Invalid index name for index  porsaldo",
                          "Duplicate index name for index  porsaldo",
                          "Invalid index name (too long) for index " + LONG_NAME]},
        # The blank before a name fails as the open's check reads the name;
        # once slot 2 is renamed, slot 3 duplicates nothing any more; the
        # page pointers are left for the rebuild.
        repair={"index": ["Invalid free index page pointer, error fixed",
                          "Invalid primary index definition, error fixed",
                          "Invalid index name for index 1PorNome, error fixed",
                          "Duplicate index name for index PorSaldo, error fixed",
                          "Invalid root page pointer for index _PorSaldo, error fixed",
                          "Invalid index name for index  porsaldo, error fixed",
                          "Invalid index name (too long) for index %s, error fixed"
                          % LONG_NAME]},
        repaired=["index NextFreePage 9",
                  'index slot 0 name "" keysize 5 unique 1 count 1 fields -1 descending 0',
                  'index slot 1 name "_1PorNome" keysize 36 unique 0 count 1 fields 2 '
                  'descending 0',
                  'index slot 2 name "_PorSaldo" keysize 14 unique 1 count 2 fields 3,-1 '
                  'descending 0,0',
                  'index slot 3 name "_ porsaldo" keysize 9 unique 0 count 1 fields 1 '
                  'descending 0',
                  "index root 2 7"],
        after=["data ok", "index 8961", "blob ok"])


def case_index_keys():
    t = Table()
    t.data["IndexPageSize"] = 64
    t.indexes = [index("", [1], 5), index("PorNome", [2], 36, unique=0),
                 index("PorSaldo", [3, RECORD_ID], 20, count=3),
                 index("PorCodigo", [1, 77], 5)]
    t.text = index("Texto", [2, 9], 60, unique=0)
    t.index.update(roots={0: 1, 1: 2, 2: 3})
    return t, dict(
        about="64-byte pages (keys of at most 17 bytes), a wrong key size and key field "
              "count, an unknown key field, a full-text definition out of shape",
        check=["data ok", "index 8961", "blob ok"],
        verify={"index": ["Invalid key size of 32 for index PorNome",
                          "Invalid key size of 20 for index PorSaldo",
                          "Invalid key field count of 3 for index PorSaldo",
                          "Invalid field number 77 in index PorCodigo",
                          "Invalid index definition for index Texto",
                          "Invalid field number 9 in index Texto"]},
        repair={"index": ["Invalid key size of 32 for index PorNome, error fixed and index removed",
                          "Invalid key size of 20 for index PorSaldo, error fixed",
                          "Invalid key field count of 3 for index PorSaldo, error fixed",
                          "Invalid field number 77 in index PorCodigo"
                          ", error fixed and field removed from index",
                          "Invalid key field count of 2 for index PorCodigo, error fixed",
                          "Invalid index definition for index Texto, error fixed",
                          "Invalid field number 9 in index Sys Text"
                          ", error fixed and field removed from index",
                          "Invalid key field count of 2 for index Sys Text, error fixed"]},
        repaired=["index IndexCount 2",
                  'index slot 1 name "PorSaldo" keysize 14 unique 1 count 2 fields 3,-1 '
                  'descending 0,0',
                  'index slot 2 name "PorCodigo" keysize 5 unique 1 count 1 fields 1 '
                  'descending 0',
                  'index slot 31 name "Sys Text" keysize 68 unique 0 count 1 fields 2 '
                  'descending 0',
                  "index root 1 3", "index root 2 0"],
        after=["data ok", "index ok", "blob ok"])


def case_blob_partial():
    t = Table()
    t.blob.update(blocks=2, tail=bytes(256), NextEndingBlock=5, NextFreeBlock=2)
    return t, dict(
        about="a BLOB file of two and a half blocks that counts four",
        check=["data ok", "index ok", "blob ok"],
        verify={"blob": ["BLOB blocks not aligned on even block size boundaries",
                         "Physical BLOB block count not correct"]},
        repair={"blob": ["BLOB blocks not aligned on even block size boundaries"
                         ", error fixed",
                         "Physical BLOB block count not correct, error fixed"]},
        repaired=["blob size %d" % (512 + 2 * 512), "blob NextEndingBlock 3",
                  "blob NextFreeBlock 2"],
        after=["data ok", "index ok", "blob ok"])


def case_hostile():
    t = Table()
    t.data.update(RecordLength=0, BlobBlockSize=0, IndexPageSize=4,
                  NextEndingRecord=2000000000, NextFreeRecord=-5)
    t.record_bytes = 112
    return t, dict(
        about="a record length, BLOB block size and page size of nothing, counts far "
              "beyond the file",
        check=["data 8961", "index 8961", "blob ok"],
        verify={"data": ["Invalid physical record length in table header",
                         "Physical record count not correct",
                         "Invalid next free record pointer"],
                "index": ["Invalid key size of 5 for index ",
                          "Invalid key size of 32 for index PorNome",
                          "Invalid key size of 14 for index PorSaldo"],
                "blob": ["Invalid BLOB block size in table header (0)"]},
        repair={"data": ["Invalid physical record length in table header, error fixed",
                         "Physical record count not correct, error fixed",
                         "Invalid next free record pointer, error fixed"],
                "index": ["Invalid key size of 5 for index , error fixed and index removed",
                          "Invalid key size of 32 for index PorNome"
                          ", error fixed and index removed",
                          "Invalid key size of 14 for index PorSaldo"
                          ", error fixed and index removed"],
                "blob": ["Invalid BLOB block size in table header (0), error cannot be fixed"]},
        repaired=["data RecordLength 112", "data NextEndingRecord 4", "data NextFreeRecord 0",
                  "index IndexCount 0",
                  'index slot 0 name "" keysize 5 unique 1 count 1 fields -1 descending 0'],
        after=["data 8961", "index 8961", "blob ok"])


def case_blob_block_18():
    t = Table()
    t.data["BlobBlockSize"] = 18
    t.blob.update(NextFreeBlock=9, blocks=2)
    return t, dict(
        about="BLOB blocks of 18 bytes (no room for data) and a free pointer outside the file",
        check=["data 8961", "index ok", "blob 8961"],
        verify={"blob": ["Invalid BLOB block size in table header (18)",
                         "Invalid free BLOB block pointer in header"]},
        repair={"blob": ["Invalid BLOB block size in table header (18), error cannot be fixed",
                         "Invalid free BLOB block pointer in header, error fixed"]},
        repaired=["blob NextFreeBlock 0"],
        after=["data 8961", "index ok", "blob ok"])


CASES = {
    "sound": case_sound,
    "partial_record": case_partial_record,
    "locale": case_locale,
    "field_count": case_field_count,
    "field_names": case_field_names,
    "field_types": case_field_types,
    "counts": case_counts,
    "index_gap": case_index_gap,
    "index_names": case_index_names,
    "index_keys": case_index_keys,
    "blob_partial": case_blob_partial,
    "hostile": case_hostile,
    "blob_block_18": case_blob_block_18,
}


def expected_text(t, e):
    files = ["data", "index"] + (["blob"] if t.has_blobs() else [])
    out = ["# " + e["about"], "[check]"] + e["check"]
    for section in ("verify", "repair"):
        out.append("[%s]" % section)
        for f in files:
            out.append("== " + f)
            out += e[section].get(f, [])
    out += ["[repaired]"] + e["repaired"] + ["[check after repair]"] + e["after"]
    return "\n".join(out) + "\n"


def write(folder):
    for name, make in CASES.items():
        t, e = make()
        where = os.path.join(folder, name)
        os.makedirs(where, exist_ok=True)
        for old in os.listdir(where):
            os.remove(os.path.join(where, old))
        files = {"clientes.dat": t.data_file(), "clientes.idx": t.index_file()}
        if t.has_blobs():
            files["clientes.blb"] = t.blob_file()
        files["expected.txt"] = expected_text(t, e).encode("cp1252")
        for file_name, content in files.items():
            with open(os.path.join(where, file_name), "wb") as out:
                out.write(content)


def seeds(folder):
    """Fuzzer inputs: the three sizes of the files' tails, then the headers and
    definitions of the data, index and BLOB file, as header_fuzz.h reads them."""
    os.makedirs(folder, exist_ok=True)
    for name, make in CASES.items():
        t, _ = make()
        data, idx = t.data_file(), t.index_file()
        blob = t.blob_file() if t.has_blobs() else b""
        data_head = 512 + 768 * len(t.fields)
        slots = len(t.indexes)
        index_head = idx[:512 + 768 * slots] + idx[512 + 768 * 31:512 + 768 * 32]
        tails = (len(data) - data_head, len(idx) - 0x6200, max(len(blob) - 512, 0))
        head = struct.pack("<HHHB", *(min(n, 0xFFFF) for n in tails), 1 if blob else 0)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(head + data[:data_head] + index_head + blob[:512])


def inspect(folder):
    def text(raw):
        return raw[1:1 + min(raw[0], len(raw) - 1)].decode("cp1252")

    with open(os.path.join(folder, "clientes.dat"), "rb") as f:
        data = f.read()
    h = DATA_HEADER.unpack_from(data, 0)
    print("data size %d" % len(data))
    for label, value in (("VersionNum", h[2]), ("NextFreeRecord", h[4]),
                         ("NextEndingRecord", h[5]), ("RecordLength", h[9]),
                         ("FieldCount", h[10]), ("BlobFieldCount", h[11]),
                         ("LocaleID", h[19])):
        print("data %s %d" % (label, value))
    for i in range(h[10]):
        d = FIELD.unpack_from(data, 512 + 768 * i)
        print("data field %d num %d" % (i + 1, d[0]))
        print('data field %d name "%s"' % (i + 1, text(d[1])))
        print('data field %d length %d decimals %d offset %d default "%s"'
              % (i + 1, d[5], d[6], d[9], text(d[14])))
        print('data field %d minimum "%s" maximum "%s" default "%s"'
              % (i + 1, text(d[12]), text(d[13]), text(d[14])))
    with open(os.path.join(folder, "clientes.idx"), "rb") as f:
        idx = f.read()
    x = INDEX_HEADER.unpack_from(idx, 0)
    print("index size %d" % len(idx))
    for label, value in (("VersionNum", x[2]), ("NextFreePage", x[4]),
                         ("NextEndingPage", x[5]), ("IndexCount", x[6])):
        print("index %s %d" % (label, value))
    for slot in list(range(x[6] + 1)) + [31]:
        d = INDEX_DEF.unpack_from(idx, 512 + 768 * slot)
        count = min(d[9], 128)
        keys = [k - 0x10000 if k >= 0x8000 else k for k in d[11:11 + 128]]
        print('index slot %d name "%s" keysize %d unique %d count %d fields %s descending %s'
              % (slot, text(d[0]), d[1], d[7], count,
                 ",".join(str(k) for k in keys[:count]),
                 ",".join(str(b) for b in d[10][:count])))
        print("index root %d %d" % (slot, x[7 + slot]))
    blob_path = os.path.join(folder, "clientes.blb")
    if os.path.exists(blob_path):
        with open(blob_path, "rb") as f:
            blob = f.read()
        b = BLOB_HEADER.unpack_from(blob, 0)
        print("blob size %d" % len(blob))
        for label, value in (("VersionNum", b[2]), ("NextFreeBlock", b[4]),
                             ("NextEndingBlock", b[5])):
            print("blob %s %d" % (label, value))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    if len(sys.argv) >= 2 and sys.argv[1] == "write":
        write(sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "header_fixtures"))
    elif len(sys.argv) == 3 and sys.argv[1] == "seeds":
        seeds(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "inspect":
        inspect(sys.argv[2])
    else:
        print(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main()
