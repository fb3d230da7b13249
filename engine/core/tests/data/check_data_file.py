#!/usr/bin/env python3
"""Reads a table's data file from the data file's layout alone: the 512-byte
header (little-endian, packed), 768 bytes per field definition, then records
of RecordLength bytes with a 25-byte prefix (status, next free or original
number, record ID, MD5 hash) and a flag byte before each field's value.

    python3 check_data_file.py <file.dat> <record number>

Prints every header field, each definition and the record's prefix and
values; exits with 1 and a message when the file breaks the layout.
"""
import datetime
import hashlib
import struct
import sys

HEADER = struct.Struct("<iIB16siiiiiHHHiiid101sB16sIHHB314s")
NAMES = ("UpdateStamp Generation VersionNum FileSignature NextFreeRecord "
         "NextEndingRecord LastRecordID LastAutoIncID RecordCount RecordLength "
         "FieldCount BlobFieldCount BlobBlockSize LastBlobSignature IndexPageSize "
         "LastUpdated Description Encrypted Digest LocaleID UserMajorVersion "
         "UserMinorVersion IsDirty EmptySpace2").split()


def fail(message):
    print(message)
    sys.exit(1)


def short_text(raw):
    if raw[0] > len(raw) - 1:
        fail("short text longer than its room")
    return raw[1:1 + raw[0]].decode("cp1252")


path, number = sys.argv[1], int(sys.argv[2])
with open(path, "rb") as f:
    data = f.read()
if HEADER.size != 512 or len(data) < 512:
    fail("no header")
h = dict(zip(NAMES, HEADER.unpack_from(data, 0)))

if h["VersionNum"] != 6:
    fail("version %d" % h["VersionNum"])
if h["FileSignature"] != hashlib.md5(b"VORTAQ_SIG").digest():
    fail("signature")
if h["EmptySpace2"] != bytes(314):
    fail("reserved bytes not zero")
if h["Generation"] == 0:
    fail("no generation drawn for a new file")
if h["Encrypted"] == 0 and h["Digest"] != bytes(16):
    fail("digest of a plain table")
now = (datetime.datetime.now() - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
if abs(h["LastUpdated"] + 693594 - now) > 300 / 86400:
    fail("LastUpdated %r is not the local time of the write" % h["LastUpdated"])

# Definitions.
count, length = h["FieldCount"], h["RecordLength"]
fields, expected_offset, blobs = [], 25, 0
for i in range(count):
    d = data[512 + 768 * i:512 + 768 * (i + 1)]
    field_num, = struct.unpack_from("<H", d, 0)
    name = short_text(d[2:63])
    data_type, sub_type = d[164], d[165]
    size, = struct.unpack_from("<H", d, 169)
    offset, = struct.unpack_from("<H", d, 172)
    expression, tokens = d[480], struct.unpack_from("<I", d, 481)[0]
    if tokens != 0:
        fail("expression tree reference stored for %s" % name)
    if not expression:
        if offset != expected_offset:
            fail("field %s at %d, expected %d" % (name, offset, expected_offset))
        expected_offset += size + 1
    blobs += data_type == 3
    fields.append((field_num, name, data_type, sub_type, size, offset))
if length % 8 or length > 65528 or length != (expected_offset + 7) // 8 * 8:
    fail("RecordLength %d" % length)
if h["BlobFieldCount"] != blobs:
    fail("BlobFieldCount")
first = 512 + 768 * count
if len(data) != first + (h["NextEndingRecord"] - 1) * length:
    fail("file size %d" % len(data))

for key in NAMES:
    if key in ("Generation", "EmptySpace2", "FileSignature", "LastUpdated"):
        continue
    value = h[key]
    if key == "Description":
        value = '"%s"' % short_text(value)
    elif key == "Digest":
        value = value.hex().upper()
    print(key, value)
for field_num, name, data_type, sub_type, size, offset in fields:
    print("field %d %s type %d/%d size %d offset %d" %
          (field_num, name, data_type, sub_type, size, offset))

# One record.
if not 1 <= number < h["NextEndingRecord"]:
    fail("no record %d" % number)
r = data[first + (number - 1) * length:first + number * length]
status, link, record_id = struct.unpack_from("<Bii", r, 0)
print("record %d status %d link %d id %d hash %s" %
      (number, status, link, record_id, r[9:25].hex().upper()))
for field_num, name, data_type, sub_type, size, offset in fields:
    flag, value = r[offset], r[offset + 1:offset + 1 + size]
    if flag == 0:
        text = "blank"
    elif data_type == 1:
        text = "'%s'" % value.split(b"\0")[0].decode("cp1252")
    elif data_type in (2, 6, 10):
        text = str(struct.unpack("<i", value)[0])
    elif data_type in (4, 5):
        text = str(struct.unpack("<h", value)[0])
    elif data_type in (7, 11):
        text = repr(struct.unpack("<d", value)[0])
    elif data_type == 3:
        text = "block %d signature %d" % struct.unpack("<ii", value)
    else:
        text = value.hex().upper()
    print(" %s %s" % (name, text))
if any(r[expected_offset:]):
    fail("padding not zero")
