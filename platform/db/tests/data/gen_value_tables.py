#!/usr/bin/env python3
"""Writes the tables the value tests read, computed independently of our
code with Python's datetime and decimal modules:

  time_stamps.txt   date-time text, day number (toordinal), milliseconds of
                    the day, and the double day count from 1899-12-30
  bcd_packing.txt   decimal text, decimals, and the 34 bytes of the packed
                    decimal (precision 32) in hex
  curr_rounding.txt a double as its 16 hex digits and the currency value
                    (ten-thousandths, rounded half to even)

Run from this folder: python3 gen_value_tables.py
"""
import datetime
import decimal
import random
import struct

random.seed(38)
EPOCH = datetime.date(1899, 12, 30).toordinal()


def time_stamps():
    moments = [
        datetime.datetime(1, 1, 1),
        datetime.datetime(1899, 12, 29, 6, 0),
        datetime.datetime(1899, 12, 30),
        datetime.datetime(1899, 12, 30, 12, 0),
        datetime.datetime(1900, 2, 28, 23, 59, 59, 999000),
        datetime.datetime(1900, 3, 1),
        datetime.datetime(2000, 2, 29, 13, 45, 30, 250000),
        datetime.datetime(2024, 3, 5, 21, 5, 7),
        datetime.datetime(9999, 12, 31, 23, 59, 59, 999000),
    ]
    for _ in range(40):
        day = random.randint(1, datetime.date(9999, 12, 31).toordinal())
        ms = random.randint(0, 86399999)
        d = datetime.date.fromordinal(day)
        moments.append(datetime.datetime(d.year, d.month, d.day) +
                       datetime.timedelta(milliseconds=ms))
    with open("time_stamps.txt", "w") as f:
        f.write("# yyyy-mm-dd hh:mm:ss.zzz day ms days_from_1899_12_30\n")
        for m in moments:
            day = m.date().toordinal()
            ms = ((m.hour * 60 + m.minute) * 60 + m.second) * 1000 + m.microsecond // 1000
            # The date-time value's integer part is the date; its fraction
            # the time of day, also before 1899-12-30 (-1.25 is 29/12 06:00).
            f.write("%04d-%02d-%02d %02d:%02d:%02d.%03d %d %d %d\n" % (
                m.year, m.month, m.day, m.hour, m.minute, m.second, m.microsecond // 1000,
                day, ms, day - EPOCH))


def pack_bcd(text, places):
    d = decimal.Decimal(text).quantize(decimal.Decimal(1).scaleb(-places),
                                       rounding=decimal.ROUND_HALF_UP)
    # A rounding that leaves the currency range cannot be read back: refused.
    if not (-2**63 <= d * 10000 <= 2**63 - 1):
        return "refused"
    sign, digits, _ = d.as_tuple()
    figures = "".join(map(str, digits)).rjust(32, "0")[-32:]
    out = bytearray(34)
    out[0] = 32
    out[1] = places | (0x80 if sign and any(digits) else 0)
    for i in range(16):
        out[2 + i] = (int(figures[2 * i]) << 4) | int(figures[2 * i + 1])
    return out.hex()


def bcd_packing():
    values = ["0", "1", "-1", "0.0001", "-0.0001", "123.45", "-123.45", "99999999999999.9999",
              "922337203685477.5807", "-922337203685477.5808", "0.5", "1234567.8912"]
    for _ in range(40):
        values.append(str(decimal.Decimal(random.randint(-10**15, 10**15)) / 10000))
    with open("bcd_packing.txt", "w") as f:
        f.write("# value places bcd-hex, or 'refused' when the rounding leaves the currency range\n")
        for v in values:
            for places in (4, 2, 0):
                f.write("%s %d %s\n" % (v, places, pack_bcd(v, places)))


def curr_rounding():
    doubles = [0.0, 0.5, 1.00005, 1.00015, 2.675, -2.675, 0.00005, -0.00005, 0.00015,
               123456789.12345, 1e-5, 3.14159265358979, -1e14 - 0.12345, 922337203685477.0]
    for _ in range(60):
        doubles.append(random.uniform(-1e12, 1e12))
        doubles.append(round(random.uniform(-1000, 1000), 5))
    with open("curr_rounding.txt", "w") as f:
        f.write("# double-as-hex currency-ten-thousandths (exact binary value, half to even)\n")
        for x in doubles:
            exact = decimal.Decimal(x)
            c = int((exact * 10000).quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_EVEN))
            f.write("%s %d\n" % (struct.pack(">d", x).hex(), c))


time_stamps()
bcd_packing()
curr_rounding()
