#!/usr/bin/env python3
"""Reads the data and index files of a table from their documented layouts
alone (little-endian, packed records), checks what the layouts fix and
prints every header field.

    python3 check_table_files.py <file.dat> <file.idx> <folder>

Data file: a 512-byte header, 768 bytes per field definition, then records
of RecordLength bytes, each a 25-byte prefix (status, next free or original
number, record ID, MD5 hash) and the fields, a flag byte before each value.
Index file: a 512-byte header, 32 index definitions of 768 bytes, then pages
of IndexPageSize bytes from offset 0x6200, each a 13-byte page header and
its data area. The full-text parameters are a stream on a chain of pages of
type 4 starting at the data-root page of slot 31: a count of stop words,
each a length and its characters, then 32 and the space-character set, then
32 and the include-character set; an integer or a run of characters that
does not fit in the rest of a page starts the next page.

The field area of record n (bytes 25 up to RecordLength) is written to
<folder>/record_<n>.bin, so that its MD5 digest can be taken by another
program. Exits with 1 and a message when a file breaks its layout.
"""
import datetime
import hashlib
import struct
import sys

DATA_HEADER = struct.Struct("<iIB16siiiiiHHHiiid101sB16sIHHB314s")
DATA_NAMES = ("UpdateStamp Generation VersionNum FileSignature NextFreeRecord "
              "NextEndingRecord LastRecordID LastAutoIncID RecordCount RecordLength "
              "FieldCount BlobFieldCount BlobBlockSize LastBlobSignature IndexPageSize "
              "LastUpdated Description Encrypted Digest LocaleID UserMajorVersion "
              "UserMinorVersion IsDirty EmptySpace2").split()
INDEX_HEADER = struct.Struct("<i4sB16siiB32i32iB221s")
PAGE_HEADER = struct.Struct("<BHiiH")
SIGNATURE = hashlib.md5(b"VORTAQ_SIG").digest()
# Stored value sizes by data type (string and bytes types depend on Length).
FIXED_SIZES = {2: 4, 3: 8, 4: 2, 5: 2, 6: 4, 7: 8, 8: 34, 10: 4, 11: 8, 12: 2, 18: 8}


def fail(message):
    print(message)
    sys.exit(1)


def short_text(raw):
    if raw[0] > len(raw) - 1:
        fail("short text longer than its room")
    return raw[1:1 + raw[0]].decode("cp1252")


def data_size(data_type, sub_type, length):
    if data_type == 1:
        return length * 2 + 1 if sub_type == 32 else length + 1
    if data_type in (9, 15):
        return length
    if data_type not in FIXED_SIZES:
        fail("unknown data type %d" % data_type)
    return FIXED_SIZES[data_type]


data_path, index_path, folder = sys.argv[1], sys.argv[2], sys.argv[3]
with open(data_path, "rb") as f:
    data = f.read()
with open(index_path, "rb") as f:
    index = f.read()

# --- Data file ---------------------------------------------------------------
if len(data) < 512:
    fail("data header cut short")
h = dict(zip(DATA_NAMES, DATA_HEADER.unpack_from(data, 0)))
if h["VersionNum"] != 6:
    fail("data version %d" % h["VersionNum"])
if h["FileSignature"] != SIGNATURE:
    fail("data signature")
if h["EmptySpace2"] != bytes(314):
    fail("data reserved bytes not zero")
if h["Generation"] == 0:
    fail("no generation drawn for new files")
if h["Encrypted"] == 0 and h["Digest"] != bytes(16):
    fail("digest of a plain table")
now = (datetime.datetime.now() - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
if abs(h["LastUpdated"] + 693594 - now) > 600 / 86400:
    fail("LastUpdated %r is not the local time of the write" % h["LastUpdated"])
for key in DATA_NAMES:
    if key in ("Generation", "EmptySpace2", "FileSignature", "LastUpdated", "IsDirty"):
        continue
    value = h[key]
    if key == "Description":
        value = '"%s"' % short_text(value)
    elif key == "Digest":
        value = value.hex().upper()
    print("data", key, value)

count, length = h["FieldCount"], h["RecordLength"]
offset, blobs, fields = 25, 0, []
for i in range(count):
    d = data[512 + 768 * i:512 + 768 * (i + 1)]
    field_num, = struct.unpack_from("<H", d, 0)
    name = short_text(d[2:63])
    data_type, sub_type = d[164], d[165]
    declared, = struct.unpack_from("<H", d, 166)
    size, = struct.unpack_from("<H", d, 169)
    field_offset, = struct.unpack_from("<H", d, 172)
    if struct.unpack_from("<I", d, 481)[0] != 0:
        fail("expression tree reference stored for %s" % name)
    if d[692:] != bytes(76):
        fail("definition tail of %s not zero" % name)
    if size != data_size(data_type, sub_type, declared):
        fail("size %d of %s" % (size, name))
    if field_offset != offset:
        fail("field %s at %d, expected %d" % (name, field_offset, offset))
    offset += size + 1
    blobs += data_type == 3
    fields.append((field_num, name, data_type, size, field_offset))
    print("field %d %s type %d/%d length %d size %d offset %d default \"%s\"" %
          (field_num, name, data_type, sub_type, declared, size, field_offset,
           short_text(d[378:479])))
if length != (offset + 7) // 8 * 8 or length > 65528:
    fail("RecordLength %d for fields ending at %d" % (length, offset))
if h["BlobFieldCount"] != blobs:
    fail("BlobFieldCount")
first = 512 + 768 * count
records = h["NextEndingRecord"] - 1
if len(data) != first + records * length:
    fail("data file size %d" % len(data))
free_chain = []
number = h["NextFreeRecord"]
while number != 0:
    if number in free_chain or not 1 <= number <= records:
        fail("free chain")
    free_chain.append(number)
    r = data[first + (number - 1) * length:first + number * length]
    if r[0] != 1:
        fail("record %d on the free chain is not free" % number)
    number, = struct.unpack_from("<i", r, 1)
print("free chain", " ".join(str(n) for n in free_chain) or "empty")
for n in range(1, records + 1):
    r = data[first + (n - 1) * length:first + n * length]
    status, link, record_id = struct.unpack_from("<Bii", r, 0)
    print("record %d status %d link %d id %d hash %s" %
          (n, status, link, record_id, r[9:25].hex().upper()))
    with open("%s/record_%d.bin" % (folder, n), "wb") as out:
        out.write(r[25:])

# --- Index file ----------------------------------------------------------------
if len(index) < 0x6200:
    fail("index header cut short")
values = INDEX_HEADER.unpack_from(index, 0)
stamp, reserved1, version, signature, next_free, next_ending, index_count = values[:7]
roots, data_roots = values[7:39], values[39:71]
reserved2 = values[72]
if version != 6 or signature != SIGNATURE:
    fail("index version or signature")
if reserved1 != bytes(4) or reserved2 != bytes(221):
    fail("index reserved bytes not zero")
if index_count > 30:
    fail("IndexCount %d" % index_count)
page_size = h["IndexPageSize"]
pages = next_ending - 1
if len(index) != 0x6200 + pages * page_size:
    fail("index file size %d" % len(index))
print("index NextFreePage", next_free)
print("index NextEndingPage", next_ending)
print("index IndexCount", index_count)
print("index RootPages", " ".join(str(r) for r in roots))
print("index DataRootPages", " ".join(str(r) for r in data_roots))
for slot in range(32):
    d = index[512 + 768 * slot:512 + 768 * (slot + 1)]
    if index_count < slot < 31:
        if d != bytes(768):
            fail("unused slot %d not zero" % slot)
        continue
    key_size, = struct.unpack_from("<H", d, 61)
    unique, compression, field_count = d[128], d[129], d[130]
    keys = struct.unpack_from("<128H", d, 259)
    used = keys[:keys.index(0)] if 0 in keys else keys
    print("slot %d \"%s\" key %d unique %d compression %d count %d fields %s statistics %d" %
          (slot, short_text(d[0:61]), key_size, unique, compression, field_count,
           ",".join(str(k) for k in used), 1 - d[515]))


def page(number):
    if not 1 <= number <= pages:
        fail("page %d outside the file" % number)
    start = 0x6200 + (number - 1) * page_size
    return PAGE_HEADER.unpack_from(index, start), index[start + 13:start + page_size]


class Stream:
    def __init__(self, first_page):
        self.visited = []
        self.load(first_page)

    def load(self, number):
        if number in self.visited:
            fail("text parameter chain loops")
        self.visited.append(number)
        (kind, _, _, right, _), self.area = page(number)
        if kind != 4:
            fail("text parameter page %d of type %d" % (number, kind))
        self.right, self.position = right, 0

    def take(self, count):
        if self.position + count > len(self.area):
            if self.right == 0:
                fail("text parameter chain ends early")
            self.load(self.right)
        chunk = self.area[self.position:self.position + count]
        self.position += count
        return chunk

    def integer(self):
        return struct.unpack("<i", self.take(4))[0]


if data_roots[31] != 0:
    stream = Stream(data_roots[31])
    words = [stream.take(stream.integer()).decode("cp1252") for _ in range(stream.integer())]
    if stream.integer() != 32:
        fail("space set length")
    space = stream.take(32)
    if stream.integer() != 32:
        fail("include set length")
    include = stream.take(32)
    print("text pages", " ".join(str(n) for n in stream.visited))
    print("text stop words", len(words), " ".join(words))
    print("text space", space.hex().upper())
    print("text include", include.hex().upper())
else:
    print("text pages none")
