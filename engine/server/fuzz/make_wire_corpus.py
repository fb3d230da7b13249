#!/usr/bin/env python3
"""Writes the seed corpus of the server wire fuzzer (corpus/server_wire).

Each input is a sequence of records, as wire_fuzz.h lays them out:
  byte 0     control: bit 0 open a fresh connection before the frame,
             bit 1 wait for the server's reply after it, bit 2 put the
             last directory handle the server gave into the first item
  bytes 1-3  the frame's length (24-bit, little-endian)
  then       the frame's bytes, sent as they are.

The frames come from the reference codec (tests/reference/vortaq_wire.py):
whole sessions of the user ann (handshake, login, session and directory
requests, pings, logout), plain and enciphered with the default wire
password, and frames whose sizes, compression bytes, item lengths and
codes sit on their bounds. Run it from anywhere; it rewrites the folder.
"""

import hashlib
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "reference"))
import vortaq_wire as wire  # noqa: E402

OUT = os.path.join(HERE, "corpus", "server_wire")
VERSION = 42900
PASSWORD = wire.DEFAULT_PASSWORD
NEW, WAIT, HANDLE = 1, 2, 4

PING, CONNECT, RECONNECT, LOGIN, LOGOUT = 1, 0, 10, 20, 30
SESSIONPARAMS, DELALLMEMTABLES = 40, 41
GETTABLENAMES, OPENDATADIR, CLOSEDATADIR = 50, 60, 70
ADDPASSWORD, DELPASSWORD, DELALLPASSWORDS = 80, 90, 100
STARTTRANS, COMMITTRANS, ROLLBACKTRANS = 110, 120, 130
BACKUP, BACKUPINFO, RESTORE = 131, 132, 133
TABLEEXISTS, TABLESIZE = 450, 451
CALLBACKRESPONSE, MODIFYUSERPASSWORD = 780, 840
GETDBNAMES, GETPROCNAMES, GETDBUSER = 900, 901, 990
GETSERVERNAME, GETSERVERDESC, GETDATETIME, GETUTCDATETIME = 1090, 1100, 1240, 1250


def i32(v):
    return struct.pack("<i", v)


def i64(v):
    return struct.pack("<q", v)


def boolean(v):
    return b"\x01" if v else b"\x00"


def text(s):
    return s.encode("latin-1")[:255]


def record(frame, control=0):
    assert len(frame) < 1 << 24
    return bytes([control]) + struct.pack("<I", len(frame))[:3] + frame


def login_block(user, password, key=PASSWORD):
    u, p = text(user), text(password)
    block = bytes([len(u)]) + u + bytes([len(p)]) + p
    block += bytes(-len(block) % 8)
    return wire.cipher_for(key).encrypt_cbc(block)


class Session:
    """The frames of one connection; after the connect, enciphered when
    the session asked for it."""

    def __init__(self, encrypted=False, level=0):
        self.encrypted = encrypted
        self.level = level
        self.records = []

    def frame(self, code, items, first=False, level=None):
        password = PASSWORD if self.encrypted and not first else None
        return wire.encode(code, items, self.level if level is None else level, VERSION, password)

    def send(self, code, items=(), control=None, level=None):
        if control is None:
            control = 0 if code in (PING, LOGOUT) else WAIT  # no answer to wait for
        self.records.append(record(self.frame(code, list(items), level=level), control))
        return self

    def connect(self, version=VERSION, process="FUZZ1", thread=7):
        items = [i64(version), boolean(self.encrypted), text(process), i32(thread)]
        self.records.append(record(self.frame(CONNECT, items, first=True, level=0), NEW | WAIT))
        return self

    def login(self, user="ann", password="segredo"):
        block = login_block(user, password)
        return self.send(LOGIN, [i32(len(block)), block])

    def data(self):
        return b"".join(self.records)


def handle_item():
    # Replaced by the target with the last directory handle it was given.
    return i32(0)


def shop_session(encrypted=False, level=0):
    s = Session(encrypted, level).connect().login()
    s.send(PING)
    s.send(SESSIONPARAMS, [boolean(False), boolean(True), b"\x05", struct.pack("<H", 100), b"\x00",
                           struct.pack("<H", 10)])
    for code in (GETSERVERNAME, GETSERVERDESC, GETDATETIME, GETUTCDATETIME, GETDBNAMES, GETPROCNAMES):
        s.send(code)
    s.send(GETDBUSER, [text("Loja"), text("ann")])
    s.send(ADDPASSWORD, [text("senha1234")])
    s.send(DELPASSWORD, [text("senha1234")])
    s.send(DELALLPASSWORDS)
    s.send(OPENDATADIR, [text("Loja"), boolean(False)])
    return s


def directory_session():
    s = shop_session()
    h = WAIT | HANDLE
    s.send(GETTABLENAMES, [handle_item()], h)
    s.send(TABLEEXISTS, [handle_item(), text("Clientes")], h)
    s.send(STARTTRANS, [handle_item(), i32(1), text("Ordens")], h)
    s.send(COMMITTRANS, [handle_item(), boolean(True), boolean(False)], h)
    s.send(STARTTRANS, [handle_item(), i32(0)], h)
    s.send(ROLLBACKTRANS, [handle_item()], h)
    s.send(BACKUP, [handle_item(), text("fuzz.bkp"), text("copia"), b"\x06", i32(1), text("Clientes"),
                    boolean(False), boolean(False)], h)
    s.send(BACKUPINFO, [handle_item(), text("fuzz.bkp")], h)
    s.send(RESTORE, [handle_item(), text("fuzz.bkp"), i32(1), text("Clientes"), boolean(False),
                     boolean(False)], h)
    s.send(CLOSEDATADIR, [handle_item()], h)
    s.send(LOGOUT, control=0)
    return s


def memory_session():
    s = Session().connect().login()
    s.send(OPENDATADIR, [text("Memory"), boolean(True)])
    s.send(GETTABLENAMES, [handle_item()], WAIT | HANDLE)
    s.send(DELALLMEMTABLES, [text("FUZZ1")])
    s.send(CLOSEDATADIR, [handle_item()], WAIT | HANDLE)
    return s


def frame_with(code=PING, items=(), total=None, byte=None, size=None, area=None, pad=True):
    """A plain frame whose header fields may lie about its contents."""
    if area is None:
        area = b"".join(i32(len(i)) + i for i in items)
    length = wire.HEADER + len(area)
    if pad:
        length = (length + 7) // 8 * 8
    head = hashlib.md5(wire.DEFAULT_SIGNATURE.encode()).digest()
    head += struct.pack("<iBHi", length if total is None else total, 0 if byte is None else byte,
                        code, len(area) if size is None else size)
    return (head + area).ljust(length, b"\x00")


def after_login(*frames):
    s = Session().connect().login()
    for f in frames:
        s.records.append(record(f, WAIT))
    s.send(PING)
    s.send(GETSERVERNAME)
    return s.data()


def before_connect(*frames):
    return b"".join(record(f, (NEW if n == 0 else 0) | WAIT) for n, f in enumerate(frames))


def bounds():
    cases = {}
    cases["header_only"] = before_connect(frame_with(PING, pad=False))
    cases["total_below_header"] = before_connect(frame_with(total=26))
    cases["total_negative"] = before_connect(frame_with(total=-8))
    cases["total_prelogin_huge"] = before_connect(frame_with(total=0x7FFFFFF8))
    cases["total_past_frame"] = after_login(frame_with(GETSERVERNAME, total=1 << 20))
    cases["item_size_past_total"] = after_login(frame_with(GETDBUSER, [b"Loja", b"ann"], size=4096))
    cases["item_size_negative"] = after_login(frame_with(GETDBUSER, [b"Loja", b"ann"], size=-1))
    cases["item_length_negative"] = after_login(frame_with(GETDBUSER, area=i32(-1) + b"Loja"))
    cases["item_length_past_area"] = after_login(frame_with(GETDBUSER, area=i32(0x7FFFFFFF) + b"Loja"))
    cases["item_length_cut"] = after_login(frame_with(GETDBUSER, area=b"\x04\x00"))
    cases["text_over_255"] = after_login(frame_with(GETDBUSER, [b"L" * 300, b"a" * 256]))
    names = i32(0x7FFFFFFF)
    cases["names_count_huge"] = after_login(frame_with(STARTTRANS, area=i32(4) + i32(0) + i32(4) + names))
    for byte in (1, 9, 10, 16, 69, 99, 255):
        area = zlib.compress(i32(8) + b"ABCDEFGH" * 1, 6)
        cases["compression_byte_%d" % byte] = after_login(frame_with(GETSERVERNAME, area=area, byte=byte))
    cases["compressed_garbage"] = after_login(frame_with(GETSERVERNAME, area=b"\x78\x9c" + b"\xff" * 30, byte=6))
    bomb = zlib.compress(i32(64 << 20) + bytes(64 << 20), 9)
    cases["compressed_bomb"] = after_login(frame_with(GETTABLENAMES, area=bomb, byte=9))
    cases["compressed_level_6"] = Session(level=6).connect().login().send(
        GETDBUSER, [text("Loja"), text("ann" * 20)]).send(GETDBNAMES).data()
    for code in (2, 29, 31, 779, 781, 0x7FFF, 0xFFFF):
        cases["code_%d" % code] = after_login(frame_with(code, [i32(0), b"x" * 40]))
    cases["code_callbackresponse"] = after_login(frame_with(CALLBACKRESPONSE, [i32(0)]))
    for size in (0, 2, 7, 520, 528):
        block = login_block("ann", "segredo").ljust(size, b"\x00")[:size]
        s = Session().connect()
        s.send(LOGIN, [i32(size), block]).send(PING)
        cases["login_block_%d" % size] = s.data()
    s = Session().connect()
    s.send(LOGIN, [i32(8), login_block("ann", "segredo")[:8]])
    cases["login_block_lengths_lie"] = s.data()
    cases["login_wrong_password"] = Session().connect().login("ann", "errada").send(PING).data()
    cases["login_twice"] = Session().connect().login().login().send(PING).data()
    cases["login_before_connect"] = before_connect(
        wire.encode(LOGIN, [i32(16), login_block("ann", "segredo")], 0, VERSION))
    cases["connect_twice"] = Session().connect().connect().data()
    cases["connect_old_version"] = Session().connect(version=30000).send(PING).data()
    cases["connect_no_items"] = before_connect(frame_with(CONNECT))
    cases["reconnect_unknown"] = before_connect(
        wire.encode(RECONNECT, [i64(VERSION), i32(12345), boolean(False), text("FUZZ1"), i32(7)], 0, VERSION))
    cases["directory_unknown_handle"] = after_login(frame_with(GETTABLENAMES, [i32(0x12345678)]))
    cases["database_unknown"] = after_login(frame_with(OPENDATADIR, [b"Nenhuma", b"\x00"]))
    cases["backup_outside"] = Session().connect().login().send(OPENDATADIR, [text("Loja"), boolean(False)]).send(
        BACKUP, [handle_item(), text("../../fora.bkp"), text("x"), b"\x06", i32(0), boolean(False),
                 boolean(False)], WAIT | HANDLE).data()
    cases["modify_password_other"] = after_login(frame_with(MODIFYUSERPASSWORD, [b"Admin", b"nova"]))
    cases["wrong_signature"] = before_connect(b"\x00" * 16 + frame_with(PING)[16:])
    cases["half_frame_then_close"] = before_connect(frame_with(PING)[:13])
    cases["many_connections"] = b"".join(Session().connect(thread=n).login().data() for n in range(8))
    return cases


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        os.remove(os.path.join(OUT, name))
    inputs = {
        "session_plain": shop_session().send(LOGOUT, control=0).data(),
        "session_enciphered": shop_session(encrypted=True).send(LOGOUT, control=0).data(),
        "session_compressed": shop_session(level=6).data(),
        "session_directory": directory_session().data(),
        "session_memory": memory_session().data(),
    }
    inputs.update(bounds())
    for name, data in sorted(inputs.items()):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
