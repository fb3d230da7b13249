#!/usr/bin/env python3
"""A reference packer and unpacker of index pages, written from the page
layout alone (13-byte header, in-memory entries of KeySize + 10 bytes, the
packed forms of branch, uncompressed and compressed leaf pages).

One page per line, blank-separated:

    keysize unique compression nostats pagesize entries page

keysize, unique (0/1), compression (0 none, 1 duplicate bytes, 2 trailing
bytes, 3 both), nostats (0/1) and pagesize are numbers; entries is the
hexadecimal text of the in-memory entries ("-" for none), page that of the
whole stored page (pagesize bytes, zeros after the last entry).

    python3 index_page_reference.py check <file>
        For every page: packing the entries gives the page, unpacking the
        page gives the entries, and on a compressed leaf the counts kept in
        the entries and the page's CompressedSize are those computed from
        the keys. Prints "ok <pages>"; reports the first difference and
        exits with 1 otherwise.

    python3 index_page_reference.py generate <seed> <count>
        Prints count random valid pages.
"""
import random
import struct
import sys

HEADER = 13
NONE, DUPLICATE, TRAILING, FULL = 0, 1, 2, 3
MAX_COUNT = 254


class Keys:
    def __init__(self, size, unique, compression, nostats):
        self.size, self.unique = size, unique
        self.compression, self.nostats = compression, nostats

    def uses_l(self):
        return self.compression in (DUPLICATE, FULL)

    def uses_t(self):
        return self.compression in (TRAILING, FULL)

    def compressed_leaf(self, page_type):
        return page_type in (2, 3) and self.compression in (DUPLICATE, TRAILING, FULL)


def branch(page_type):
    return page_type in (0, 1)


def leading(keys, key, previous):
    n = 0
    while n < min(keys.size, MAX_COUNT) and key[n] == previous[n]:
        n += 1
    return n


def trailing(keys, key, l):
    """Zero bytes at the end of the key; before the 4-byte suffix of a
    non-unique key."""
    if keys.unique:
        end, span = keys.size, keys.size - l
    else:
        if keys.size - l < 5:
            return 0
        end, span = keys.size - 4, keys.size - l - 4
    n = 0
    while n < min(span, MAX_COUNT) and key[end - 1 - n] == 0:
        n += 1
    return n


def split_suffix(keys, l):
    return not keys.unique and keys.size - l >= 5


def packed_entry(keys, page_type, key, number, lower, l, t):
    if branch(page_type):
        out = key + struct.pack("<i", number)
        if not keys.nostats:
            out += struct.pack("<i", lower)
        return out
    if not keys.compressed_leaf(page_type):
        return key + struct.pack("<i", number)
    if not keys.uses_l():
        l = 0
    if not keys.uses_t():
        t = 0
    out = b""
    if keys.uses_l():
        out += bytes([l])
    if keys.uses_t():
        out += bytes([t])
    if split_suffix(keys, l):
        out += key[l : keys.size - t - 4] + key[keys.size - 4 :]
    else:
        out += key[l : keys.size - t]
    return out + struct.pack("<i", number)


def entry_fields(keys, entry):
    k = keys.size
    key = entry[:k]
    number, lower = struct.unpack_from("<ii", entry, k)
    return key, number, lower, entry[k + 8], entry[k + 9]


def make_entry(keys, key, number, lower, l, t):
    return key + struct.pack("<ii", number, lower) + bytes([l, t])


def pack(keys, header, entries):
    """header: (type, count, left, right, compressed); entries: list of
    in-memory entries."""
    page_type = header[0]
    body = b""
    for i, e in enumerate(entries):
        key, number, lower, l, t = entry_fields(keys, e)
        body += packed_entry(keys, page_type, key, number, lower, 0 if i == 0 else l, t)
    return struct.pack("<BHiiH", *header) + body


def unpack(keys, page, area_size):
    page_type, count, left, right, compressed = struct.unpack_from("<BHiiH", page, 0)
    k, at, end, entries = keys.size, HEADER, HEADER + area_size, []
    for i in range(count):
        if branch(page_type) or not keys.compressed_leaf(page_type):
            width = k + (8 if branch(page_type) and not keys.nostats else 4)
            assert at + width <= end, "entry beyond the page"
            key = page[at : at + k]
            number = struct.unpack_from("<i", page, at + k)[0]
            lower = struct.unpack_from("<i", page, at + k + 4)[0] if width == k + 8 else 0
            entries.append(make_entry(keys, key, number, lower, 0, 0))
            at += width
            continue
        l = t = 0
        if keys.uses_l():
            l = page[at]
            at += 1
        if keys.uses_t():
            t = page[at]
            at += 1
        if i == 0:
            l = 0
        assert l <= k and t <= k and l + t <= k, "count beyond the key"
        previous = entries[-1][:k] if entries else b""
        if split_suffix(keys, l):
            middle = k - l - t - 4
            assert middle >= 0, "trailing count beyond the suffix"
            key = previous[:l] + page[at : at + middle] + bytes(t) + page[at + middle : at + middle + 4]
            at += middle + 4
        else:
            middle = k - l - t
            key = previous[:l] + page[at : at + middle] + bytes(t)
            at += middle
        number = struct.unpack_from("<i", page, at)[0]
        at += 4
        assert at <= end, "entry beyond the page"
        entries.append(make_entry(keys, key, number, 0, l, t))
    return (page_type, count, left, right, compressed), entries


def expected_counts(keys, page_type, entries):
    """The entries with the counts and the page's CompressedSize computed
    from the keys alone."""
    if not keys.compressed_leaf(page_type):
        return entries, 0
    out, size, previous = [], 0, None
    for e in entries:
        key, number, lower, _, _ = entry_fields(keys, e)
        l = leading(keys, key, previous) if keys.uses_l() and previous is not None else 0
        t = trailing(keys, key, l) if keys.uses_t() else 0
        size += len(packed_entry(keys, page_type, key, number, 0, l, t))
        out.append(make_entry(keys, key, number, 0, l, t))
        previous = key
    return out, size


def check(path):
    pages = 0
    with open(path) as f:
        for line_number, line in enumerate(f, 1):
            fields = line.split()
            if not fields:
                continue
            ksize, unique, compression, nostats, page_size = map(int, fields[:5])
            keys = Keys(ksize, unique == 1, compression, nostats == 1)
            raw = b"" if fields[5] == "-" else bytes.fromhex(fields[5])
            page = bytes.fromhex(fields[6])
            where = "line %d" % line_number
            if len(page) != page_size:
                fail(where, "page of %d bytes" % len(page))
            header = struct.unpack_from("<BHiiH", page, 0)
            if header[0] == 4:
                pages += 1
                continue
            width = ksize + 10
            entries = [raw[i : i + width] for i in range(0, len(raw), width)]
            if header[1] != len(entries):
                fail(where, "NumberOfKeys %d for %d entries" % (header[1], len(entries)))
            want, size = expected_counts(keys, header[0], entries)
            if keys.compressed_leaf(header[0]):
                if want != entries:
                    fail(where, "counts differ from those of the keys")
                if header[4] != size:
                    fail(where, "CompressedSize %d, computed %d" % (header[4], size))
            elif header[4] != 0:
                fail(where, "CompressedSize %d on a page without compression" % header[4])
            packed = pack(keys, header, entries)
            packed += bytes(page_size - len(packed))
            if packed != page:
                at = next(i for i in range(page_size) if packed[i] != page[i])
                fail(where, "packed pages differ from byte %d" % at)
            _, unpacked = unpack(keys, page, page_size - HEADER)
            if unpacked != entries:
                fail(where, "unpacked entries differ")
            pages += 1
    print("ok %d" % pages)


def fail(where, what):
    print("%s: %s" % (where, what))
    sys.exit(1)


def random_key(rng, keys, previous):
    """A key after previous (or any key): a shared run of bytes, one higher
    byte, then a few letters and zeros; a non-unique key ends with a record
    ID in the integer key form."""
    body = keys.size if keys.unique else keys.size - 4
    if previous is None or body == 0:
        used = rng.randint(0, body)
        key = bytearray(rng.choice(b"ABC") if i < used else 0 for i in range(body))
    else:
        key = bytearray(previous[:body])
        at = rng.randint(0, body - 1)
        while at >= 0 and key[at] == 255:
            at -= 1
        if at < 0:
            return None
        key[at] += 1
        tail = rng.randint(at + 1, body)
        for i in range(at + 1, body):
            key[i] = rng.choice(b"ABCDEFGH") if i < tail else 0
    if not keys.unique:
        key += struct.pack(">I", rng.getrandbits(32) ^ 0x80000000)
    return bytes(key)


def generate(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        page_size = rng.choice([512, 1024, 4096])
        area = page_size - HEADER
        unique = rng.random() < 0.5
        ksize = rng.choice([1, 2, 5, 8, 20, 64, 260, 300]) if unique else rng.choice([4, 5, 8, 9, 24, 68, 264])
        keys = Keys(ksize, unique, rng.randint(0, 3), rng.random() < 0.3)
        page_type = rng.choice([0, 1, 2, 2, 3, 3, 4])
        left, right = rng.randint(0, 10**6), rng.randint(0, 10**6)
        if page_type == 4:
            page = struct.pack("<BHiiH", 4, rng.randint(0, 3), left, right, 0)
            page += bytes(rng.getrandbits(8) for _ in range(area))
            print(ksize, int(unique), keys.compression, int(keys.nostats), page_size, "-", page.hex())
            continue
        entries, used, previous = [], 0, None
        wanted = rng.choice([0, 1, 2, 5, 1000])
        while len(entries) < wanted:
            key = random_key(rng, keys, previous)
            if key is None:
                break
            number = rng.getrandbits(31)
            lower = rng.getrandbits(20) if branch(page_type) and not keys.nostats else 0
            l = t = 0
            if keys.compressed_leaf(page_type):
                l = leading(keys, key, previous) if keys.uses_l() and previous is not None else 0
                t = trailing(keys, key, l) if keys.uses_t() else 0
            size = used + len(packed_entry(keys, page_type, key, number, lower, l, t))
            if size > area:
                break
            entries.append(make_entry(keys, key, number, lower, l, t))
            used, previous = size, key
        compressed = used if keys.compressed_leaf(page_type) else 0
        page = pack(keys, (page_type, len(entries), left, right, compressed), entries)
        page += bytes(page_size - len(page))
        print(ksize, int(unique), keys.compression, int(keys.nostats), page_size,
              b"".join(entries).hex() or "-", page.hex())


if __name__ == "__main__":
    if sys.argv[1] == "check":
        check(sys.argv[2])
    else:
        generate(int(sys.argv[2]), int(sys.argv[3]))
